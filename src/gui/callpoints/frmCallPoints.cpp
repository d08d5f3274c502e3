/*
 * Runs a window that edits a list of numbered call points, shown one group at a time and narrowed
 * by a search text. The window's list is the working copy: adds and renames change it on the
 * window's thread, then a snapshot goes to a queued job that works on its own objects and hands
 * rows back to a callback. The callback puts those rows into the list, and the model and the
 * selection follow. A connection has to be given before the first load, and the group box has to
 * be filled before the list can be filtered. Number and name rules, such as four-digit padding and
 * counting on from a predecessor, are settled here before a row is appended.
 */
#include "frmCallPoints.h"
#include "widgets/ScreenFit.h"

#include "callpoints/CallPointFile.h"
#include "callpoints/CallPointModel.h"
#include "database/DbJobQueue.h"
#include "database/DbTimeouts.h"
#include "platform/AsyncTask.h"
#include "platform/Prompts.h"
#include "reports/ReportCatalog.h"
#include "reports/frmReportPreview.h"
#include "settings/Product.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"
#include "widgets/FennicSearch.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTreeView>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// The window and its controls, in twips.
constexpr int kWidth = 8580;
constexpr int kHeight = 7065;
constexpr int kLeft = 120;
constexpr int kGroupTop = 120;
constexpr int kSearchTop = 480;
constexpr int kListTop = 780;
constexpr int kControlWidth = 6495;
constexpr int kActionsHeight = 450;
constexpr int kNumberColumnWidth = 1200;
constexpr int kButtonHeight = 330;
constexpr int kSmallButtonWidth = 375;
constexpr int kButtonWidth = 945;
constexpr int kButtonGap = 60;

const QString kSingleAddPrompt = QStringLiteral("New CallPoint Number");
const QString kSingleAddTitle = QStringLiteral("Number the new Call Point");

// Rounds to the nearest whole number, halves to the even one, as the 16-bit
// conversions of the run's answers do.
double roundHalfEven(double value)
{
    // Floor goes towards minus infinity, so the fraction is never negative and one test serves
    // both signs. 2.5 gives down 2, which is even, so 2; 3.5 gives down 3, so 4; -2.5 gives down
    // -3, so -2.
    const double down = std::floor(value);
    const double fraction = value - down;
    if (fraction != 0.5)
        return fraction > 0.5 ? down + 1 : down;
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

// At least four digits, the sign in front: 5 gives 0005, -5 gives -0005.
QString fourDigits(qint64 number)
{
    // The width is a minimum, not a limit: 12345 keeps its five digits, and AddSingleCallPoint
    // relies on that to refuse it. The sign is left out of the padding and put in front
    // afterwards.
    QString text = QStringLiteral("%1").arg(qAbs(number), 4, 10, QLatin1Char('0'));
    if (number < 0)
        text.prepend(u'-');
    return text;
}

// A picture for the group box's entries: a wing of three rooms.
QIcon groupIcon(qreal dpr)
{
    const QSize size(16, 16);
    // The pixmap is sized in device pixels and then told its ratio, so the drawing below works in
    // a 16 by 16 grid on every screen. At a ratio of 2 it holds 32 by 32 pixels.
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x2f, 0x55, 0x8c), 1));
    p.setBrush(QColor(0xd6, 0xe4, 0xf5));
    p.drawRect(QRectF(1.5, 4.5, 13, 10));
    p.setBrush(QColor(0x2f, 0x55, 0x8c));
    // The rooms start at x 3.5, 7 and 10.5, each 2 wide, which keeps them inside the outline that
    // runs from 1.5 to 14.5.
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(3.5 + i * 3.5, 8.5, 2, 2));
    p.drawLine(QPointF(1.5, 4.5), QPointF(8, 1.5));
    p.drawLine(QPointF(8, 1.5), QPointF(14.5, 4.5));
    return QIcon(pixmap);
}

// What a load job hands back: both lists whole, or why not.
struct LoadedLists
{
    RowSet::Snapshot points;
    RowSet::Snapshot groups;
    QString failure; // the message's first line; empty when both were read
    QString error;
};

// The answer of a save job. The rows are those the job held after the save; they are used only
// when ok is set, otherwise only the error text is.
struct SavedRows
{
    bool ok{false};
    QString error;
    RowSet::Snapshot rows;
};

// The answer of a delete job. When ok is false the rows are ignored and the window's list is left
// alone.
struct RemovedRow
{
    bool ok{false};
    RowSet::Snapshot rows;
};

// The answer of an import job. Unlike the other answers, its rows are taken over even when the
// result is a failure, because they include what was added before it.
struct ImportedRows
{
    CallPointFile::ImportResult result;
    RowSet::Snapshot rows;
};

} // namespace

// The job queue and the model come first because later connections use them, and the closing
// resizeControls needs the search box, the list and the action bar with its buttons to exist. No
// data is read here; that waits for Init and Load.
frmCallPoints::frmCallPoints(Prompts &prompts, QWidget *parent)
    : QDialog{parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint},
      m_prompts{prompts}
{
    setObjectName(QStringLiteral("frmCallPoints"));
    setWindowTitle(QStringLiteral("Call Point Configuration"));
    setFont(tahomaFont(8.25));
    setModal(false);
    // This window does not count when Qt checks whether the last window has been closed, so it
    // neither ends the application nor keeps it running.
    setAttribute(Qt::WA_QuitOnClose, false);
    fitToScreen(this, QSize(twipsToPixels(kWidth), twipsToPixels(kHeight)));

    m_jobs = new DbJobQueue(this);
    connect(m_jobs, &DbJobQueue::busyChanged, this, &frmCallPoints::busyChanged);

    // The model works on m_points itself, not on a copy. Whoever changes the rows must therefore
    // tell the model, through a refresh or a new filter, before the view relies on them.
    m_model = new CallPointModel(m_points, this);
    // Nothing is listed before a group is chosen.
    m_model->setFilter(1, 0, {});

    cboGroupings = new QComboBox(this);
    cboGroupings->setObjectName(QStringLiteral("cboGroupings"));
    cboGroupings->setGeometry(twipsToPixels(kLeft), twipsToPixels(kGroupTop), twipsToPixels(kControlWidth),
                              cboGroupings->sizeHint().height());
    // The activated signal comes only from a choice by the user. Filling the box in LoadGroupings
    // does not emit it, so Load has to rebuild the list itself.
    connect(cboGroupings, &QComboBox::activated, this, [this] { RefreshCallPointList(false, {}); });

    txtSearch = new FennicSearch(this);
    txtSearch->setObjectName(QStringLiteral("txtSearch"));
    txtSearch->setGeometry(twipsToPixels(kLeft), qMax(twipsToPixels(kSearchTop), cboGroupings->geometry().bottom() + 4),
                           twipsToPixels(kControlWidth), txtSearch->height());
    // Each key released starts the single-shot timer again, so the list is rebuilt once, half a
    // second after the last key, and not for every letter.
    connect(txtSearch, &FennicSearch::KeyUp, this, [this](int &, Qt::KeyboardModifiers &) { timSearch.start(); });
    // Clearing the search skips the delay and keeps the selected call point, so a row found by
    // searching stays selected when its whole group is listed again.
    connect(txtSearch, &FennicSearch::SearchCleared, this, [this] { RefreshCallPointList(true, {}); });

    timSearch.setObjectName(QStringLiteral("timSearch"));
    // The timer is both a member and a child of the window. Members are destroyed before the
    // QObject base deletes its children, and the timer's destructor takes it off that list, so it
    // is destroyed only once.
    timSearch.setParent(this);
    timSearch.setInterval(500);
    timSearch.setSingleShot(true);
    connect(&timSearch, &QTimer::timeout, this, [this] { RefreshCallPointList(false, {}); });

    lvwItems = new QTreeView(this);
    lvwItems->setObjectName(QStringLiteral("lvwItems"));
    lvwItems->setRootIsDecorated(false);
    lvwItems->setUniformRowHeights(true);
    lvwItems->setAllColumnsShowFocus(true);
    lvwItems->setSelectionMode(QAbstractItemView::SingleSelection);
    lvwItems->setSelectionBehavior(QAbstractItemView::SelectRows);
    // F2 and double-click are handled here, so that they open the name wherever the row was hit.
    lvwItems->setEditTriggers(QAbstractItemView::SelectedClicked);
    lvwItems->setModel(m_model);
    lvwItems->header()->setStretchLastSection(false);
    lvwItems->header()->resizeSection(CallPointModel::NumberColumn, twipsToPixels(kNumberColumnWidth));
    // The selection stays visible while another control has the focus.
    QPalette listPalette = lvwItems->palette();
    listPalette.setColor(QPalette::Inactive, QPalette::Highlight, listPalette.color(QPalette::Active, QPalette::Highlight));
    listPalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         listPalette.color(QPalette::Active, QPalette::HighlightedText));
    lvwItems->setPalette(listPalette);
    lvwItems->installEventFilter(this);
    connect(lvwItems, &QTreeView::doubleClicked, this, [this] { editSelectedName(); });
    // An edit in the list thus leads to a save without the Save button: the model announces the
    // new name, and rename passes it on to save.
    connect(m_model, &CallPointModel::nameEdited, this, &frmCallPoints::rename);

    tblActions = new QFrame(this);
    tblActions->setObjectName(QStringLiteral("tblActions"));
    tblActions->setFrameShape(QFrame::StyledPanel);
    tblActions->setAutoFillBackground(true);
    tblActions->setBackgroundRole(QPalette::Button);

    auto button = [this](const char *name, const QString &caption, int width) {
        auto *b = new QPushButton(caption, tblActions);
        b->setObjectName(QLatin1StringView(name));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // click one of them, for instance while the user is in the search box.
        b->setAutoDefault(false);
        b->resize(twipsToPixels(width), twipsToPixels(kButtonHeight));
        return b;
    };
    cmdAdd = button("cmdAdd", QStringLiteral("+"), kSmallButtonWidth);
    cmdAdd->setToolTip(QStringLiteral("Hold the Ctrl+Click to add multiple Call Points"));
    cmdRemove = button("cmdRemove", QStringLiteral("-"), kSmallButtonWidth);
    cmdSave = button("cmdSave", QStringLiteral("&Save"), kButtonWidth);
    cmdPrint = button("cmdPrint", QStringLiteral("&Print"), kButtonWidth);
    cmdExport = button("cmdExport", QStringLiteral("Export"), kButtonWidth);
    cmdImport = button("cmdImport", QStringLiteral("Import"), kButtonWidth);
    cmdClose = button("cmdClose", QStringLiteral("&Close"), kButtonWidth);
    int x = twipsToPixels(kLeft);
    // Close is left out of this row because it belongs at the right edge.
    for (QPushButton *b : {cmdAdd, cmdRemove, cmdSave, cmdPrint, cmdExport, cmdImport}) {
        b->move(x, (twipsToPixels(kActionsHeight) - b->height()) / 2);
        x += b->width() + twipsToPixels(kButtonGap);
    }
    // Only the height is final here; resizeControls sets the left edge once the width of the bar
    // is known.
    cmdClose->move(0, cmdAdd->y());
    cmdPrint->setToolTip(QStringLiteral("Preview and print the call point listing"));

    // The filter sees a mouse release before the button does. By the time clicked is emitted,
    // eventFilter has already stored the modifiers that the handler below reads.
    cmdAdd->installEventFilter(this);
    cmdRemove->installEventFilter(this);
    connect(cmdAdd, &QPushButton::clicked, this, [this] {
        // A click by mouse carries the modifiers of its release; one by keyboard those held now.
        addCallPoints(m_addByMouse ? m_addModifiers : QGuiApplication::keyboardModifiers());
        // Without this reset, a later click by keyboard would use the modifiers of the last mouse
        // click.
        m_addByMouse = false;
    });
    connect(cmdRemove, &QPushButton::clicked, this, &frmCallPoints::removeSelected);
    connect(cmdSave, &QPushButton::clicked, this, &frmCallPoints::save);
    connect(cmdPrint, &QPushButton::clicked, this, &frmCallPoints::printListing);
    connect(cmdExport, &QPushButton::clicked, this, &frmCallPoints::exportCallPoints);
    connect(cmdImport, &QPushButton::clicked, this, &frmCallPoints::importCallPoints);
    connect(cmdClose, &QPushButton::clicked, this, &frmCallPoints::close);

    resizeControls();
}

frmCallPoints::~frmCallPoints()
{
    // The list view and its model read m_points: they go before the members do,
    // not later with the window's other children.
    delete lvwItems;
    delete m_model;
}

void frmCallPoints::Init(DbConnectionPtr conn)
{
    // Given again while the window is open (after a reconnection), the lists keep
    // what they hold and use the new connection from then on.
    m_conn = std::move(conn);
    // The queue gets the connection for its jobs, while m_conn is kept as well because
    // printListing makes a sibling from it.
    m_jobs->setConnection(m_conn);
}

bool frmCallPoints::isBusy() const
{
    return m_jobs->isBusy();
}

// Print, Export and Close stay enabled. Printing uses a connection of its own, and exporting reads
// the window's list without the database. The methods behind the other buttons check isBusy
// themselves where they can be reached in another way, such as by the Delete key.
void frmCallPoints::busyChanged(bool busy)
{
    // Every command that reads or writes the lists waits for the job under way.
    for (QPushButton *b : {cmdAdd, cmdRemove, cmdSave, cmdImport})
        b->setEnabled(!busy);
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

// The window's lists are replaced only when both reads succeeded. If either fails, the user is
// told, the lists held so far stay, and Loaded reports false.
void frmCallPoints::Load()
{
    txtSearch->setSearchDropDown(false);
    m_jobs->run(
        [](const DbConnectionPtr &conn) {
            // The job fills lists of its own and touches nothing of the window, so the window can
            // go on painting from m_points meanwhile.
            LoadedLists lists;
            clsCallPoints points;
            points.Init(conn);
            if (points.Load() < 0) {
                lists.failure = QStringLiteral("The call points could not be read.");
                lists.error = points.lastError();
                return lists;
            }
            clsCallPointGroupItems groups;
            groups.Init(conn);
            if (groups.Load() < 0) {
                lists.failure = QStringLiteral("The call point groups could not be read.");
                lists.error = groups.lastError();
                return lists;
            }
            lists.points = points.snapshot();
            lists.groups = groups.snapshot();
            return lists;
        },
        [this](LoadedLists lists) {
            if (!lists.failure.isEmpty()) {
                reportFailure(lists.failure, lists.error);
                Q_EMIT Loaded(false);
                return;
            }
            // The order matters from here on: the model refreshes from the restored points, the
            // box is filled from the restored groups, and only then can the filter take its range
            // from the chosen group.
            m_points.restore(std::move(lists.points));
            m_groups.restore(std::move(lists.groups));
            m_model->refresh();
            LoadGroupings();
            if (cboGroupings->count() > 0)
                RefreshCallPointList(false, {});
            if (m_model->rowCount() > 0)
                selectRow(0);
            Q_EMIT Loaded(true);
        });
}

void frmCallPoints::LoadGroupings()
{
    cboGroupings->clear();
    const QIcon icon = groupIcon(devicePixelRatioF());
    for (int i = 0; i < m_groups.Count(); ++i) {
        const clsCallPointGroupItem &group = m_groups.Items(i);
        // The key stored with the entry is the link back to the group: RefreshCallPointList turns
        // it into an id again, so the position in the box need not match the position in m_groups.
        cboGroupings->addItem(icon, group.listText(), group.listKey());
    }
    if (cboGroupings->count() > 0)
        cboGroupings->setCurrentIndex(0);
}

// The row counts within the filtered list, not within m_points, and is valid only until the filter
// changes. To remember a call point across a rebuild, keep its id or its number. With nothing
// selected the result is -1.
int frmCallPoints::selectedRow() const
{
    const QModelIndexList rows = lvwItems->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void frmCallPoints::selectRow(int row)
{
    // A row of -1, which callers pass when the list is empty, gives an invalid index and so clears
    // the selection.
    const QModelIndex index = m_model->index(row, CallPointModel::NameColumn);
    if (!index.isValid()) {
        lvwItems->selectionModel()->clear();
        return;
    }
    // The whole row has to be selected, since selectedRow asks for fully selected rows. The
    // current cell is the one with the name, so that editing starts there.
    lvwItems->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    lvwItems->scrollTo(index);
}

void frmCallPoints::RefreshCallPointList(bool keepSelection, const QString &selectNumber)
{
    // The id is read before setFilter is called, because afterwards the same row number may stand
    // for another call point.
    int keepId = -1;
    if (keepSelection && selectedRow() >= 0)
        keepId = m_model->index(selectedRow(), 0).data(CallPointModel::IdRole).toInt();
    const QString number = selectNumber.trimmed();

    const int groupIndex = cboGroupings->currentIndex();
    const int groupId = clsCallPointGroupItem::idFromListKey(cboGroupings->itemData(groupIndex).toString());
    // With no entry chosen, or one whose group is not in m_groups, the list is emptied: the range
    // from 1 to 0 holds no number. The function returns before ItemsByID is asked for a group that
    // is not there.
    if (groupIndex < 0 || m_groups.IndexOfID(groupId) < 0) {
        m_model->setFilter(1, 0, {});
        return;
    }
    const clsCallPointGroupItem &group = m_groups.ItemsByID(groupId);
    m_model->setFilter(group.StartRange(), group.EndRange(), txtSearch->Text());

    // A given number takes precedence over the kept id. If that number is not listed, the first
    // row is chosen and the id is not tried.
    int row = -1;
    if (!number.isEmpty())
        row = m_model->rowOfNumber(number);
    else if (keepId >= 0)
        row = m_model->rowOfId(keepId);
    // Nothing named, or not listed: the first row, so that keys act on a row.
    if (row < 0 && m_model->rowCount() > 0)
        row = 0;
    selectRow(row);
}

// Only the part after the last blank is tested as a number. For Bathroom 5 the tail is 5, next is
// 6, and the text up to and including the blank is put back in front. Without a blank the index is
// -1, so the whole name is the tail and nothing precedes the result: 12 gives 13. Leading zeros
// are not kept, so Room 007 gives Room 8.
QString frmCallPoints::successorName(const QString &predecessor)
{
    const qsizetype blank = predecessor.lastIndexOf(u' ');
    const QString tail = predecessor.mid(blank + 1);
    if (!clsCallPoints::isNumeric(tail))
        return predecessor;
    const double next = roundHalfEven(tail.toDouble()) + 1;
    // The limits, half the range of the integer type, keep the conversion below well defined. A
    // name with a number beyond them is returned unchanged.
    if (next > double(std::numeric_limits<qint64>::max() / 2) || next < double(std::numeric_limits<qint64>::min() / 2))
        return predecessor;
    return predecessor.left(blank + 1) + QString::number(qint64(next));
}

// The result tells addCallPoints what to select. It is empty when the user gave up or the number
// was out of range. It holds the number without added when the call point exists already or the
// append failed, and both when a row was appended. Numbers from 0000 to 9999 are accepted.
frmCallPoints::AddResult frmCallPoints::AddSingleCallPoint()
{
    QString answer;
    // An answer that is not a number brings the question back; a blank one or Cancel ends the add.
    for (;;) {
        const std::optional<QString> given = m_prompts.input(kSingleAddPrompt, kSingleAddTitle);
        if (!given || given->trimmed().isEmpty())
            return {};
        if (clsCallPoints::isNumeric(*given)) {
            answer = *given;
            break;
        }
    }
    // Rounded to the nearest, halves away from zero: 12.7 gives 0013.
    const double rounded = std::round(answer.toDouble());
    // Tested before the conversion to an integer, so that a huge answer cannot overflow it.
    // Five-digit numbers still pass here and are refused by the length test further down.
    if (std::abs(rounded) > 99999)
        return {};
    const qint64 whole = qint64(rounded);
    const QString number = fourDigits(whole);
    // Text longer than four characters is a number above 9999 or a negative one: 12345 has five,
    // and so has -0005.
    if (number.size() != 4 || whole < 0)
        return {};

    // A number already in the list is not added twice. Returning it lets the caller select the
    // existing call point.
    if (m_points.IndexOfCallPointNumber(number) >= 0)
        return {number, false};

    const int added = m_points.Append(number, {});
    if (added < 0) {
        reportFailure(QStringLiteral("The call point %1 could not be added.").arg(number), m_points.lastError());
        return {number, false};
    }
    // Adding 0006 when 0005 is named Bathroom 5 gives Bathroom 6. Without a predecessor the name
    // stays empty, and 0000 has none to look for. SelectedItem is read directly after the lookup,
    // so put no other lookup between the two.
    if (whole > 0 && m_points.IndexOfCallPointNumber(fourDigits(whole - 1)) >= 0) {
        const QString name = successorName(m_points.SelectedItem().DisplayName());
        m_points.Items(added).setDisplayName(name);
    }
    // Written with its name and every other pending change; the row is listed, and its
    // name can be edited, while the save runs.
    saveRows(QStringLiteral("The call point %1 could not be added.").arg(number));
    return {number, true};
}

// All questions are asked before the list is touched, so ending at one of them changes nothing.
// The call points then follow each other in number and in name: start 12, count 3, name Bathroom
// and room 5 give 0012 Bathroom 5 to 0014 Bathroom 7.
void frmCallPoints::AddMultipleCallPoints()
{
    const QString title = productName();
    // A 16-bit whole number; a blank, non-numeric or out-of-range answer ends the run.
    auto askNumber = [this, &title](const QString &prompt, const QString &offered = {}) -> std::optional<int> {
        const std::optional<QString> given = m_prompts.input(prompt, title, offered);
        if (!given || given->trimmed().isEmpty() || !clsCallPoints::isNumeric(*given))
            return std::nullopt;
        // Halves go to the even number here, unlike in the single add: 12.5 gives 12 in a run but
        // 0013 there.
        const double value = roundHalfEven(given->toDouble());
        if (value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max())
            return std::nullopt;
        return int(value);
    };

    const std::optional<int> first = askNumber(QStringLiteral("Call Point Number Start. eg. 0001"));
    if (!first)
        return;
    const std::optional<int> howMany = askNumber(QStringLiteral("Enter the number of call points required"));
    if (!howMany)
        return;
    // This answer is not checked for being blank; only Cancel ends the run at this question.
    const std::optional<QString> baseName = m_prompts.input(QStringLiteral("Name of the Call Points eg. Bathroom"), title);
    if (!baseName)
        return;
    const std::optional<int> firstRoom =
        askNumber(QStringLiteral("Enter the room number to start from"), QString::number(*first));
    if (!firstRoom)
        return;
    const bool overwrite = m_prompts.message(QStringLiteral("Overwrite existing call points"), {},
                                             Prompts::Icon::Question, Prompts::Buttons::YesNo,
                                             Prompts::Answer::No) == Prompts::Answer::Yes;

    // The run's adds are written in one save, with what was pending when the last
    // one was made; renames after the last add stay pending (Save, or a later add,
    // writes them).
    QString firstAdded;
    // Renames wait here until the next add, so that the snapshot for the save can leave out those
    // after the last one. Take a run from 0001 to 0004 where 0002 and 0004 exist and are to be
    // overwritten. The rename of 0002 is applied before 0003 is appended and is saved with it,
    // while that of 0004 is applied after the snapshot and stays pending.
    QList<std::pair<int, QString>> renamesAfterAdd;
    auto applyRenames = [this, &renamesAfterAdd] {
        for (const auto &[index, name] : std::as_const(renamesAfterAdd))
            m_points.Items(index).setDisplayName(name);
        renamesAfterAdd.clear();
    };
    // A count of zero or less makes no pass at all. With start 9999 and count 3, only 9999 is
    // handled and the other two are skipped.
    for (int i = 0; i < *howMany; ++i) {
        const int number = *first + i;
        // Numbers beyond four digits would be cut to four and land on another call point.
        if (number < 0 || number > 9999)
            continue;
        // The room number follows i, so a number that is skipped or already exists still uses up
        // its room number.
        const QString name = *baseName + u' ' + QString::number(*firstRoom + i);
        const int existing = m_points.IndexOfCallPointNumber(fourDigits(number));
        if (existing < 0) {
            applyRenames();
            if (m_points.Append(QString::number(number), name) < 0) {
                reportFailure(QStringLiteral("The call point %1 could not be added.").arg(fourDigits(number)),
                              m_points.lastError());
                return;
            }
            if (firstAdded.isEmpty())
                firstAdded = fourDigits(number);
        } else if (overwrite) {
            renamesAfterAdd.append({existing, name});
        }
    }
    // Nothing was added, so nothing is written now: the renames go into the list and wait for the
    // next save.
    if (firstAdded.isEmpty()) {
        applyRenames();
        return;
    }
    // The snapshot has to be taken before the remaining renames are applied; the other way round
    // they would be written as well.
    RowSet::Snapshot sent = m_points.snapshot();
    applyRenames();
    saveRows(QStringLiteral("The call point %1 could not be added.").arg(firstAdded), std::move(sent));
}

void frmCallPoints::addCallPoints(Qt::KeyboardModifiers modifiers)
{
    if (isBusy())
        return;
    // Other flags, such as the one for the numeric keypad, are masked out so that they do not
    // spoil the comparison. Ctrl with Shift is neither exactly Ctrl nor exactly Alt, so it adds a
    // single call point.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    AddResult single;
    if (held == Qt::ControlModifier || held == Qt::AltModifier)
        AddMultipleCallPoints();
    else
        single = AddSingleCallPoint();
    // After a run, or an add that ended without a number, the number is empty and the first row is
    // selected.
    RefreshCallPointList(false, single.number);
    m_model->refreshMarks();
    // Only when the new call point is listed (its group may not be the one shown).
    const int row = selectedRow();
    if (single.added && row >= 0 && m_model->index(row, CallPointModel::NumberColumn).data().toString() == single.number)
        editSelectedName();
}

void frmCallPoints::removeSelected()
{
    const int row = selectedRow();
    if (row < 0 || m_model->rowCount() == 0 || isBusy())
        return;
    const QModelIndex index = m_model->index(row, CallPointModel::NameColumn);
    const Prompts::Answer answer =
        m_prompts.message(QStringLiteral("Do you wish to Remove Call Point '") + index.data().toString() +
                              QStringLiteral("' ?"),
                          QStringLiteral("Remove Call Point?"), Prompts::Icon::Question, Prompts::Buttons::YesNo,
                          Prompts::Answer::No);
    if (answer != Prompts::Answer::Yes)
        return;
    // Deleted, then both read afresh, which drops every pending change.
    const int id = index.data(CallPointModel::IdRole).toInt();
    // While the job runs, a click on the selected row must not open an editor, since the answer
    // replaces the whole list. The callback turns this back on before it looks at the result, so
    // it happens after a failure too.
    lvwItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_jobs->run(
        [id](const DbConnectionPtr &conn) {
            clsCallPoints points;
            points.Init(conn);
            RemovedRow removed;
            removed.ok = points.Remove(id);
            removed.rows = points.snapshot();
            return removed;
        },
        [this, row](RemovedRow removed) {
            lvwItems->setEditTriggers(QAbstractItemView::SelectedClicked);
            // As before a failed delete or reload: the list stays as it was.
            if (!removed.ok)
                return;
            m_points.restore(std::move(removed.rows));
            m_model->refresh();
            // This selects the first row, and the call below then corrects it. With rows 0 to 4,
            // removing row 1 selects the new row 1 and removing row 4 selects row 3. Removing the
            // only row passes -1, which clears the selection.
            RefreshCallPointList(false, {});
            // The row that took the removed one's place, or the new last row.
            selectRow(qMin(row, m_model->rowCount() - 1));
            if (lvwItems->isVisible())
                lvwItems->setFocus();
        });
}

void frmCallPoints::editSelectedName()
{
    const int row = selectedRow();
    if (row < 0 || m_model->rowCount() == 0)
        return;
    const QModelIndex name = m_model->index(row, CallPointModel::NameColumn);
    // The current cell is moved to the name first, so a double-click on the number opens the name
    // as well. The edit call works although F2 and double-click are not among the view's edit
    // triggers.
    lvwItems->setCurrentIndex(name);
    lvwItems->edit(name);
}

void frmCallPoints::rename(int)
{
    // The model has put the edited name into the list; a rename is saved at once,
    // with every other pending change.
    save();
}

void frmCallPoints::save()
{
    saveRows(QStringLiteral("The call points could not be saved."));
}

// For use when what the list holds now is to be written. A save put off because a job is running
// does not keep its failure text; the repeated save reports with the general message.
void frmCallPoints::saveRows(const QString &failure)
{
    if (isBusy()) {
        // One job at a time: what is pending then is written after the one under way.
        m_saveAgain = true;
        return;
    }
    saveRows(failure, m_points.snapshot());
}

// Starts the job without testing isBusy, so the caller has to know that this is in order. The rows
// sent are copied into both the job and the callback: the job saves its copy, and the callback
// needs the same rows to compare with the answer.
void frmCallPoints::saveRows(const QString &failure, RowSet::Snapshot sent)
{
    // Cleared before the job starts, so that finding it set in the callback means a save was asked
    // for while this one ran.
    m_saveAgain = false;
    m_jobs->run(
        [sent](const DbConnectionPtr &conn) {
            clsCallPoints points;
            points.Init(conn);
            points.restore(sent);
            SavedRows saved;
            saved.ok = points.Save();
            saved.error = points.lastError();
            saved.rows = points.snapshot();
            return saved;
        },
        [this, sent, failure](SavedRows saved) {
            // The list may have been edited while the job ran, so the saved rows are not simply
            // restored over it. takeSaved gets both what was sent and what came back. After a
            // failure the list is left as it is.
            if (saved.ok)
                m_points.takeSaved(sent, saved.rows);
            else
                reportFailure(failure, saved.error);
            m_model->refreshMarks();
            // The second save takes a fresh snapshot, which includes the edits made during the
            // first. It calls the overload without the busy test, so it cannot be put off again.
            if (m_saveAgain)
                saveRows(QStringLiteral("The call points could not be saved."), m_points.snapshot());
        });
}

QString frmCallPoints::browse(bool save)
{
    return m_prompts.fileName(save ? QStringLiteral("Export Call Points") : QStringLiteral("Import Call Points"),
                              QDir::homePath(), QStringLiteral("CSV (*.csv *.CSV)"), save);
}

// Works on the window's thread from the list in memory, so it needs no job and may run while one
// is under way. A cancelled file dialog gives a result too, and the user gets a message either
// way.
void frmCallPoints::exportCallPoints()
{
    const QString path = browse(true);
    const CallPointFile::ExportResult result =
        path.isEmpty() ? CallPointFile::exportCancelled() : CallPointFile::exportCallPoints(m_points, path);
    m_prompts.message(result.message(path), {}, Prompts::Icon::Information);
}

void frmCallPoints::importCallPoints()
{
    if (isBusy())
        return;
    const Prompts::Answer sure = m_prompts.message(
        QStringLiteral("Are you sure you would like to import over the existing Call Point list? (No call points will "
                       "be removed, only added and modified)"),
        {}, Prompts::Icon::Question, Prompts::Buttons::YesNo, Prompts::Answer::No);
    if (sure != Prompts::Answer::Yes)
        return;
    const QString path = browse(false);
    if (path.isEmpty()) {
        m_prompts.message(CallPointFile::importCancelled().message(), {}, Prompts::Icon::Information);
        return;
    }
    // The file is read and written on the job's thread, into a copy of the list that
    // comes back whole; no rename may go into the list meanwhile.
    lvwItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_jobs->run(
        [sent = m_points.snapshot(), path](const DbConnectionPtr &conn) {
            clsCallPoints points;
            points.Init(conn);
            // The copy starts from the window's rows, pending renames included, so that restoring
            // the answer later does not lose them.
            points.restore(sent);
            ImportedRows imported;
            imported.result = CallPointFile::importCallPoints(points, path);
            imported.rows = points.snapshot();
            return imported;
        },
        [this](ImportedRows imported) {
            lvwItems->setEditTriggers(QAbstractItemView::SelectedClicked);
            // The import only appends: the rows listed keep their places until the list is rebuilt.
            m_points.restore(std::move(imported.rows));
            if (!imported.result.ok()) {
                // What was added stays; renames not saved yet stay pending (Save writes them).
                m_model->refreshMarks();
                m_prompts.message(imported.result.message(), {}, Prompts::Icon::Information);
                return;
            }
            // The selected id is read through the model's present rows before the filter is set
            // again. That works because the import adds its rows behind the existing ones.
            RefreshCallPointList(true, {});
        });
}

// Does not go through the job queue, so it neither waits for a save nor sets the wait cursor. The
// disabled button is what keeps a second listing from being started while one is being made.
void frmCallPoints::printListing()
{
    ReportRequest request;
    request.key = QStringLiteral("CallPointList");
    request.printedAt = QDateTime::currentDateTime();
    // Read and laid out by a job off this thread, on a connection of its own (see frmRunReport).
    cmdPrint->setEnabled(false);
    // The sibling connection is made while the capture is set up, on the window's thread; only its
    // use happens in the job. The lambda is mutable so that it can move the connection on.
    AsyncTask::runThenCallback(
        this,
        [conn = m_conn ? m_conn->makeSibling(DbTimeouts::kReportStatementMs) : nullptr, request]() mutable {
            return layOutReport(std::move(conn), request);
        },
        [this](Result<std::shared_ptr<ReportDocument>> report) {
            cmdPrint->setEnabled(true);
            if (!report.ok()) {
                reportFailure(QStringLiteral("The call point listing could not be made."), report.error);
                return;
            }
            // A window of its own, owned by the editor, so it closes with it. The
            // listing shows what is saved; changes not saved yet are not in it.
            auto *preview = new frmReportPreview(std::move(report).value(), m_prompts, this);
            preview->setWindowFlag(Qt::Window);
            // Every listing opens a new preview, so each is deleted when it is closed and does not
            // pile up until the editor goes.
            preview->setAttribute(Qt::WA_DeleteOnClose);
            preview->show();
        });
}

void frmCallPoints::reportFailure(const QString &what, const QString &error)
{
    m_prompts.message(what + QStringLiteral("\n\n") + error, windowTitle(), Prompts::Icon::Critical);
}

// The action bar is placed first, because the list's height and the place of Close depend on it.
// The list is sized before its name column, which takes the width left over. The list keeps a
// fixed width; only its height follows the window.
void frmCallPoints::resizeControls()
{
    const int actionsHeight = twipsToPixels(kActionsHeight);
    tblActions->setGeometry(0, height() - actionsHeight, width(), actionsHeight);
    // Each step on its own: one that does not fit leaves its control as it was.
    const int listTop = qMax(twipsToPixels(kListTop), txtSearch->geometry().bottom() + 4);
    const int listHeight = height() - listTop - actionsHeight - twipsToPixels(150);
    if (listHeight > 0)
        lvwItems->setGeometry(twipsToPixels(kLeft), listTop, twipsToPixels(kControlWidth), listHeight);
    // Of the list's 6495 twips, 1200 go to the number column and 350 stay free, which leaves about
    // 4945 for the name.
    const int nameWidth =
        lvwItems->width() - lvwItems->header()->sectionSize(CallPointModel::NumberColumn) - twipsToPixels(350);
    if (nameWidth > 0)
        lvwItems->header()->resizeSection(CallPointModel::NameColumn, nameWidth);
    const int closeLeft = tblActions->width() - cmdClose->width() - twipsToPixels(150);
    if (closeLeft > 0)
        cmdClose->move(closeLeft, cmdClose->y());
}

void frmCallPoints::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    resizeControls();
}

void frmCallPoints::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Qt sends this event both when the window becomes active and when it stops being so; the
    // controls are laid out again only in the first case.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        resizeControls();
}

// Returning true ends the handling of an event here; whatever is not dealt with goes on to the
// dialog and then to the watched control.
bool frmCallPoints::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lvwItems && event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F2) {
            editSelectedName();
            return true;
        }
        if (key->key() == Qt::Key_Delete) {
            removeSelected();
            return true;
        }
    }
    if ((watched == cmdAdd || watched == cmdRemove) && event->type() == QEvent::MouseButtonRelease) {
        // Any mouse button counts; the left one goes through the button's own click.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        auto *button = static_cast<QPushButton *>(watched);
        const bool inside = button->rect().contains(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton) {
            if (watched == cmdAdd) {
                // The release is only noted, not consumed, so the button still emits clicked and
                // its handler does the add. A release outside the button makes no click, so the
                // flag is then false and cannot mislead a later click by keyboard.
                m_addModifiers = mouse->modifiers();
                m_addByMouse = inside;
            }
        } else if (inside && button->isEnabled()) {
            // Buttons other than the left one cause no clicked signal, so the action is started
            // directly. The filter runs before the button's own handling, hence the test above
            // that it is enabled, which holds these clicks back while a job runs.
            if (watched == cmdAdd)
                addCallPoints(mouse->modifiers());
            else
                removeSelected();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
