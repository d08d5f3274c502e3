/*
 * Builds and runs a window that lists number ranges by name and adds or deletes them through
 * queued database jobs. Load, Add and Remove share one pattern: a job works on its own list
 * object, hands back a snapshot, and a second function puts that snapshot into m_groups and
 * redraws the rows. m_groups is therefore what the next add or delete starts from, and the rows
 * are only a picture of it, tied back by a key stored in each row. Init has to come before these
 * calls, since it gives the job queue its connection. Placement is done by hand in twips, at
 * construction and again on each resize and show.
 */
#include "frmCallPointGroups.h"
#include "widgets/ScreenFit.h"

#include "callpoints/clsCallPoints.h"
#include "database/DbJobQueue.h"
#include "platform/Prompts.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"
#include "widgets/PickList.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

namespace {

// The designed places, in twips.
constexpr int kListLeft = 0;
constexpr int kListTop = 360;
constexpr int kButtonSize = 315;
constexpr int kButtonLeft = 60;
constexpr int kWidth = 5490;
constexpr int kHeight = 5565;

// Holds the group's list key beside the row's visible text, so a row can be traced to its group
// without parsing that text.
constexpr int kKeyRole = Qt::UserRole;

// What a job hands back: the list whole as the job left it, and whether it did what it was for.
struct GroupsAnswer
{
    // Starts as false, so an answer counts as a failure until the job sets it.
    bool ok{false};
    QString error;
    // Filled after a failed add too, because the window takes over the list either way.
    RowSet::Snapshot rows;
};

} // namespace

frmCallPointGroups::frmCallPointGroups(Prompts &prompts, QWidget *parent)
    : QWidget(parent, Qt::Window), m_prompts{prompts}
{
    setObjectName(QStringLiteral("frmCallPointGroups"));
    setWindowTitle(QStringLiteral("Call Point Groups"));
    setFont(tahomaFont(8.25));
    m_jobs = new DbJobQueue(this);
    connect(m_jobs, &DbJobQueue::busyChanged, this, &frmCallPointGroups::busyChanged);

    Label1 = new QLabel(QStringLiteral("Call Point Groupings"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(tahomaFont(8.25, true));
    Label1->move(twipsToPixels(60), twipsToPixels(120));
    Label1->adjustSize();

    lvwItems = new QTreeWidget(this);
    lvwItems->setObjectName(QStringLiteral("lvwItems"));
    setUpPickList(lvwItems, QStringLiteral("Call Point Groups"));
    lvwItems->move(twipsToPixels(kListLeft), twipsToPixels(kListTop));
    // The selection stays as visible when the list loses the focus.
    QPalette palette = lvwItems->palette();
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    lvwItems->setPalette(palette);

    cmdAdd = new QPushButton(QStringLiteral("+"), this);
    cmdAdd->setObjectName(QStringLiteral("cmdAdd"));
    cmdAdd->setFixedSize(twipsToPixels(kButtonSize), twipsToPixels(kButtonSize));
    cmdRemove = new QPushButton(QStringLiteral("-"), this);
    cmdRemove->setObjectName(QStringLiteral("cmdRemove"));
    cmdRemove->setFixedSize(twipsToPixels(kButtonSize), twipsToPixels(kButtonSize));
    cmdAdd->move(twipsToPixels(kButtonLeft), 0);
    cmdRemove->move(twipsToPixels(kButtonLeft + kButtonSize), 0);
    connect(cmdAdd, &QPushButton::clicked, this, &frmCallPointGroups::Add);
    connect(cmdRemove, &QPushButton::clicked, this, &frmCallPointGroups::Remove);

    // Comes after the controls are made: a resize leads to ResizeControls, which uses the list and
    // both buttons without a null check.
    fitToScreen(this, QSize(twipsToPixels(kWidth), twipsToPixels(kHeight)));
}

frmCallPointGroups::~frmCallPointGroups() = default;

void frmCallPointGroups::Init(DbConnectionPtr conn)
{
    m_conn = std::move(conn);
    // Passes the member, as conn has been moved from and is empty by now.
    m_jobs->setConnection(m_conn);
}

bool frmCallPointGroups::isBusy() const
{
    return m_jobs->isBusy();
}

void frmCallPointGroups::busyChanged(bool busy)
{
    cmdAdd->setEnabled(!busy);
    cmdRemove->setEnabled(!busy);
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void frmCallPointGroups::Load()
{
    m_jobs->run(
        [](const DbConnectionPtr &conn) {
            // A list local to the job; m_groups is left to the window's own functions, so the two
            // never touch the same object.
            clsCallPointGroupItems groups;
            groups.Init(conn);
            GroupsAnswer answer;
            // A negative result means the read failed; zero or more counts as success, so an empty
            // table is not an error.
            answer.ok = groups.Load() >= 0;
            answer.error = groups.lastError();
            answer.rows = groups.snapshot();
            return answer;
        },
        [this](GroupsAnswer answer) {
            // On failure m_groups and the rows stay as they were before the load.
            if (!answer.ok) {
                showFailure(QStringLiteral("The call point groups could not be read"), answer.error);
                Q_EMIT Loaded(false);
                return;
            }
            m_groups.restore(std::move(answer.rows));
            // The rows are in place before Loaded(true) goes out, so a receiver can already use
            // keyOf.
            RefreshGroupList();
            Q_EMIT Loaded(true);
        });
}

void frmCallPointGroups::RefreshGroupList()
{
    // Deletes the row items, so the selection is lost and a row pointer kept from before is no
    // longer valid.
    lvwItems->clear();
    for (int i = 0; i < m_groups.Count(); ++i) {
        const clsCallPointGroupItem &group = m_groups.Items(i);
        auto *row = new QTreeWidgetItem(lvwItems, {group.listText()});
        row->setData(0, kKeyRole, group.listKey());
    }
}

QString frmCallPointGroups::keyOf(int row) const
{
    const QTreeWidgetItem *item = lvwItems->topLevelItem(row);
    return item ? item->data(0, kKeyRole).toString() : QString();
}

void frmCallPointGroups::Add()
{
    // The buttons are disabled during a job, but Add is public and can be called without them.
    if (isBusy())
        return;
    const auto name = m_prompts.input(QStringLiteral("Enter the name of this Group"), QStringLiteral("Name the Group"));
    // Trimming serves only the blank test; the name is passed on with its outer spaces.
    if (!name || name->trimmed().isEmpty())
        return;
    const auto start =
        m_prompts.input(QStringLiteral("Enter the Start Range Number"), QStringLiteral("Enter Start Range"));
    if (!start || start->trimmed().isEmpty() || !clsCallPoints::isNumeric(*start))
        return;
    const auto end = m_prompts.input(QStringLiteral("Enter the End Range Number"), QStringLiteral("Enter End Range"));
    if (!end || end->trimmed().isEmpty() || !clsCallPoints::isNumeric(*end))
        return;
    // Ranges are 16-bit numbers: 40000 ends the add here.
    const auto startRange = clsCallPointGroupItems::toRange(*start);
    const auto endRange = clsCallPointGroupItems::toRange(*end);
    if (!startRange || !endRange)
        return;
    // The snapshot and both ranges are captured by value, so the job needs nothing from the window
    // while it runs.
    m_jobs->run(
        [sent = m_groups.snapshot(), name = *name, startRange = *startRange, endRange = *endRange](
            const DbConnectionPtr &conn) {
            clsCallPointGroupItems groups;
            groups.Init(conn);
            groups.restore(sent);
            GroupsAnswer answer;
            // A group that could not be saved is not kept in the list.
            answer.ok = groups.Add(name, startRange, endRange) >= 0;
            answer.error = groups.lastError();
            answer.rows = groups.snapshot();
            return answer;
        },
        [this](GroupsAnswer answer) {
            m_groups.restore(std::move(answer.rows));
            if (!answer.ok)
                showFailure(QStringLiteral("The call point group could not be saved"), answer.error);
            RefreshGroupList();
        });
}

void frmCallPointGroups::Remove()
{
    const QTreeWidgetItem *row = lvwItems->currentItem();
    // A current row need not be selected, so both are checked before anything is offered for
    // deletion.
    if (lvwItems->topLevelItemCount() == 0 || !row || !row->isSelected() || isBusy())
        return;
    const auto answer =
        m_prompts.message(QStringLiteral("Are you sure you want to delete '") + row->text(0) + QStringLiteral("'?"), {},
                          Prompts::Icon::Question, Prompts::Buttons::YesNo, Prompts::Answer::No);
    if (answer != Prompts::Answer::Yes)
        return;
    // Only the id goes into the job; the row itself would not outlive a redraw.
    const int id = clsCallPointGroupItem::idFromListKey(row->data(0, kKeyRole).toString());
    m_jobs->run(
        [sent = m_groups.snapshot(), id](const DbConnectionPtr &conn) {
            clsCallPointGroupItems groups;
            groups.Init(conn);
            groups.restore(sent);
            // A failed delete says nothing; the list shows what the table holds as far as known.
            groups.Remove(id);
            return groups.snapshot();
        },
        [this](RowSet::Snapshot rows) {
            m_groups.restore(std::move(rows));
            RefreshGroupList();
        });
}

void frmCallPointGroups::showFailure(const QString &what, const QString &error)
{
    m_prompts.message(what + QStringLiteral(": ") + error, windowTitle(), Prompts::Icon::Critical);
}

void frmCallPointGroups::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ResizeControls();
}

void frmCallPointGroups::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ResizeControls();
}

// Steps build on each other: the column width is taken from the list's new width. At 371 pixels
// high (5565 twips), the list gets 5565 - 360 - 315 - 150 = 4740 twips, or 316 pixels, and ends at
// pixel 340; the buttons start at 5175 twips, pixel 345.
void frmCallPointGroups::ResizeControls()
{
    // Worked in twips as designed; a step whose result cannot be (a window too
    // small for it) is skipped and leaves that control as it was.
    const int innerWidth = pixelsToTwips(width());
    const int innerHeight = pixelsToTwips(height());
    const int listLeft = pixelsToTwips(lvwItems->x());
    const int listTop = pixelsToTwips(lvwItems->y());
    const int buttonHeight = pixelsToTwips(cmdAdd->height());

    if (const int w = innerWidth - 2 * listLeft; w > 0)
        lvwItems->resize(twipsToPixels(w), lvwItems->height());
    if (const int h = innerHeight - listTop - buttonHeight - 150; h > 0)
        lvwItems->resize(lvwItems->width(), twipsToPixels(h));
    if (const int c = pixelsToTwips(lvwItems->width()) - 350; c > 0)
        lvwItems->setColumnWidth(0, twipsToPixels(c));
    // Zero is allowed here, unlike the sizes above: a window 26 pixels high gives 390 - 315 - 75 =
    // 0, which puts the buttons at the top edge.
    if (const int top = innerHeight - buttonHeight - 75; top >= 0) {
        cmdAdd->move(cmdAdd->x(), twipsToPixels(top));
        cmdRemove->move(cmdRemove->x(), twipsToPixels(top));
    }
}
