/*
 * Lets the user pick a report and its parameters, has it read and laid out on another thread and
 * opens a preview on the result. Init must hand over the connection before Load, which fills the
 * report list at once and the database lists through a job. itemChosen turns the chosen row into a
 * report key and a set of visible parameters; cmdRun_Click gathers the controls into a selection,
 * makes a request of it and starts the run. The loading, running and runnable flags together
 * govern the Run button. In executive mode, closing the window raises an exit request.
 */
#include "frmRunReport.h"

#include "database/DbJobQueue.h"
#include "database/DbTimeouts.h"
#include "platform/AsyncTask.h"
#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "reports/ReportCatalog.h"
#include "reports/ReportChoices.h"
#include "reports/frmReportPreview.h"
#include "settings/AppSettings.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"
#include "widgets/PickList.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The window's inner area and its controls, in twips.
constexpr int kWidth = 8400;
constexpr int kHeight = 5400;
constexpr int kMargin = 120;
constexpr int kListLine = 2940; // the vertical line between the list and the parameters
constexpr int kHeadingLine = 900;
constexpr int kParamLeft = kListLine + 120;
constexpr int kParamWidth = kWidth - kMargin - kParamLeft;
constexpr int kLabelHeight = 225;
constexpr int kFieldHeight = 315;
constexpr int kGroupTop = 1020;
constexpr int kRowStep = 660; // from one parameter's label to the next one's
constexpr int kButtonWidth = 1215;
constexpr int kButtonHeight = 375;

const QColor kLineColour(0xC0, 0xC0, 0xC0);
// The group list's item data of "All Call Points": no group's id.
constexpr int kAllCallPoints = -1;
const QString kItemKeyRole = QStringLiteral("itemKey");

// A plain widget used as a line. Its colour shows only because autoFillBackground is on, and the
// caller makes it one pixel thick through setGeometry.
QWidget *greyLine(QWidget *parent, const char *name)
{
    auto *line = new QWidget(parent);
    line->setObjectName(QLatin1StringView(name));
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, kLineColour);
    line->setPalette(palette);
    return line;
}

QRect twipsRect(int left, int top, int width, int height)
{
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

} // namespace

// A null clock means the system's. The settings, the prompts and a given clock are not owned and
// must outlive the window. Only the controls are built here; the lists come with Init and then
// Load.
frmRunReport::frmRunReport(const AppSettings &settings, Prompts &prompts, QWidget *parent, const Clock *clock)
    : QDialog{parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint},
      m_settings{settings}, m_prompts{prompts}, m_clock{clock ? clock : &Clock::system()}, m_quickPicks{m_clock}
{
    setObjectName(QStringLiteral("frmRunReport"));
    setWindowTitle(QStringLiteral("Quorvel Reporting"));
    setFont(tahomaFont(8.25));
    setModal(false);
    // Keeps this window out of Qt's rule that closing the last window ends the program; the exit
    // is asked for through exitRequested instead.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_jobs = new DbJobQueue(this);
    buildWindow();
}

frmRunReport::~frmRunReport() = default;

// Creates the controls once, at fixed places. Some that no report uses together overlap, since
// itemChosen decides afterwards which ones show.
void frmRunReport::buildWindow()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Fixed size: the inner area, and the menu bar over it when it shows.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("mnuBar"));
    mnuSetup = m_menuBar->addMenu(QStringLiteral("Setup"));
    mnuSetup->setObjectName(QStringLiteral("mnuSetup"));
    mnuSetupSettings = mnuSetup->addAction(QStringLiteral("Settings..."));
    mnuSetupSettings->setObjectName(QStringLiteral("mnuSetupSettings"));
    connect(mnuSetupSettings, &QAction::triggered, this, &frmRunReport::settingsRequested);
    layout->setMenuBar(m_menuBar);
    m_menuBar->hide();

    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("picClient"));
    area->setFixedSize(twipsToPixels(kWidth), twipsToPixels(kHeight));
    layout->addWidget(area);

    const auto label = [area](const char *name, const QString &text, const QRect &rect) {
        auto *l = new QLabel(text, area);
        l->setObjectName(QLatin1StringView(name));
        l->setGeometry(rect);
        return l;
    };
    const auto combo = [area](const char *name, const QRect &rect) {
        auto *c = new QComboBox(area);
        c->setObjectName(QLatin1StringView(name));
        c->setEditable(false); // choose only
        c->setGeometry(rect.x(), rect.y(), rect.width(), std::max(rect.height(), c->sizeHint().height()));
        return c;
    };

    Label1 = label("Label1", QStringLiteral("Select a Report"), twipsRect(kMargin, kMargin, 2700, kLabelHeight));
    Label1->setFont(tahomaFont(8.25, true));

    lvwItems = new QTreeWidget(area);
    lvwItems->setObjectName(QStringLiteral("lvwItems"));
    const int listTop = kMargin + kLabelHeight + 60;
    lvwItems->setGeometry(twipsRect(kMargin, listTop, kListLine - 2 * kMargin, kHeight - listTop - kMargin));
    setUpPickList(lvwItems, QStringLiteral("Reports"));
    lvwItems->setColumnWidth(0, lvwItems->width() - twipsToPixels(350));
    // The selection stays visible while another control has the focus.
    QPalette listPalette = lvwItems->palette();
    listPalette.setColor(QPalette::Inactive, QPalette::Highlight,
                         listPalette.color(QPalette::Active, QPalette::Highlight));
    listPalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         listPalette.color(QPalette::Active, QPalette::HighlightedText));
    lvwItems->setPalette(listPalette);
    // A click, or the arrow keys, choose a row.
    connect(lvwItems, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) { itemChosen(item); });
    // A click on the row that is already current emits no currentItemChanged, so clicks are
    // connected too. A click on another row therefore runs itemChosen twice, which must stay
    // harmless.
    connect(lvwItems, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { itemChosen(item); });

    lnList = greyLine(area, "lnList");
    lnList->setGeometry(twipsToPixels(kListLine), 0, 1, twipsToPixels(kHeight));
    lnHeading = greyLine(area, "lnHeading");
    lnHeading->setGeometry(twipsToPixels(kListLine), twipsToPixels(kHeadingLine),
                           twipsToPixels(kWidth) - twipsToPixels(kListLine), 1);

    Label2 =
        label("Label2", QStringLiteral("Quorvel Executive Reporting"), twipsRect(kParamLeft, 120, kParamWidth, 330));
    Label2->setFont(tahomaFont(12, true));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblReportName = label("lblReportName", QString(), twipsRect(kParamLeft, 510, kParamWidth, 300));
    lblReportName->setFont(tahomaFont(9.75, true));
    lblReportName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    int top = kGroupTop;
    // Hands out the next free row and moves the running top on: the first four rows start at 1020,
    // 1680, 2340 and 3000.
    const auto nextRow = [&top](int rows = 1) {
        const int at = top;
        top += rows * kRowStep;
        return at;
    };
    int row = nextRow();
    lblCallPointGroups = label("lblCallPointGroups", QStringLiteral("Select a Call Point Group to report on"),
                               twipsRect(kParamLeft, row, kParamWidth, kLabelHeight));
    cboCallPointGroups =
        combo("cboCallPointGroups", twipsRect(kParamLeft, row + kLabelHeight, kParamWidth, kFieldHeight));
    row = nextRow();
    lblCallPoints = label("lblCallPoints", QStringLiteral("Select a Call Point to report on"),
                          twipsRect(kParamLeft, row, kParamWidth, kLabelHeight));
    cboCallPoints = combo("cboCallPoints", twipsRect(kParamLeft, row + kLabelHeight, kParamWidth, kFieldHeight));
    // The long waits' thresholds share the call point's row: no report takes both.
    const int halfRow = (kParamWidth - 120) / 2;
    const auto minutes = [area](const char *name, int value, const QRect &rect) {
        auto *spin = new QSpinBox(area);
        spin->setObjectName(QLatin1StringView(name));
        // Minutes, up to a full day. cmdRun_Click turns them into seconds, so 5 here becomes 300
        // in the selection.
        spin->setRange(0, 24 * 60);
        spin->setValue(value);
        spin->setSuffix(QStringLiteral(" min"));
        spin->setGeometry(rect.x(), rect.y(), rect.width(), std::max(rect.height(), spin->sizeHint().height()));
        return spin;
    };
    lblLongNormal = label("lblLongNormal", QStringLiteral("Long wait, normal calls"),
                          twipsRect(kParamLeft, row, halfRow, kLabelHeight));
    spnLongNormal = minutes("spnLongNormal", ReportRequest::kLongNormalSeconds / 60,
                            twipsRect(kParamLeft, row + kLabelHeight, halfRow, kFieldHeight));
    lblLongAssist = label("lblLongAssist", QStringLiteral("Long wait, assist calls"),
                          twipsRect(kParamLeft + halfRow + 120, row, halfRow, kLabelHeight));
    spnLongAssist = minutes("spnLongAssist", ReportRequest::kLongAssistSeconds / 60,
                            twipsRect(kParamLeft + halfRow + 120, row + kLabelHeight, halfRow, kFieldHeight));
    row = nextRow();
    lblDisplayCallCodes = label("lblDisplayCallCodes", QStringLiteral("Display the selected Call Type"),
                                twipsRect(kParamLeft, row, kParamWidth, kLabelHeight));
    cboDisplayCallCodes =
        combo("cboDisplayCallCodes", twipsRect(kParamLeft, row + kLabelHeight, kParamWidth, kFieldHeight));

    // From and To side by side, each with its time under it.
    row = nextRow();
    // This row also holds the times, 225 + 315 + 60 + 315 = 915 twips in all, more than one step
    // of 660. The extra 360 puts the quick pick at 4020, 105 below the time fields.
    top += 360;
    const int half = (kParamWidth - 120) / 2;
    lblDateFrom = label("lblDateFrom", QStringLiteral("From"), twipsRect(kParamLeft, row, half, kLabelHeight));
    lblDateTo = label("lblDateTo", QStringLiteral("To"), twipsRect(kParamLeft + half + 120, row, half, kLabelHeight));
    const auto picker = [](auto *edit, const char *name, const QString &format, const QRect &rect) {
        edit->setObjectName(QLatin1StringView(name));
        edit->setDisplayFormat(format);
        // Month names in English, as the report texts write them.
        edit->setLocale(QLocale::c());
        edit->setGeometry(rect.x(), rect.y(), rect.width(), std::max(rect.height(), edit->sizeHint().height()));
        return edit;
    };
    dtDateFrom = picker(new QDateEdit(area), "dtDateFrom", QStringLiteral("dd/MMM/yyyy"),
                        twipsRect(kParamLeft, row + kLabelHeight, half, kFieldHeight));
    dtDateTo = picker(new QDateEdit(area), "dtDateTo", QStringLiteral("dd/MMM/yyyy"),
                      twipsRect(kParamLeft + half + 120, row + kLabelHeight, half, kFieldHeight));
    dtDateFrom->setCalendarPopup(true);
    dtDateTo->setCalendarPopup(true);
    const int timeTop = row + kLabelHeight + kFieldHeight + 60;
    dtTimeFrom = picker(new QTimeEdit(area), "dtTimeFrom", QStringLiteral("HH:mm:ss"),
                        twipsRect(kParamLeft, timeTop, half, kFieldHeight));
    dtTimeTo = picker(new QTimeEdit(area), "dtTimeTo", QStringLiteral("HH:mm:ss"),
                      twipsRect(kParamLeft + half + 120, timeTop, half, kFieldHeight));

    row = nextRow();
    lblDateTimeQuickPick = label("lblDateTimeQuickPick", QStringLiteral("Date/Time Quick Pick"),
                                 twipsRect(kParamLeft, row, kParamWidth, kLabelHeight));
    cboDateTimeQuickPick =
        combo("cboDateTimeQuickPick", twipsRect(kParamLeft, row + kLabelHeight, kParamWidth, kFieldHeight));
    // activated comes only from the user's choice, also when the same entry is chosen again.
    // Filling the list in code does not raise it, so Load applies the first pick itself.
    connect(cboDateTimeQuickPick, &QComboBox::activated, this, [this] { ApplyQuickPick(); });

    const int buttonTop = kHeight - kMargin - kButtonHeight;
    cmdClose = new QPushButton(QStringLiteral("&Close"), area);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setGeometry(twipsRect(kWidth - kMargin - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight));
    // Buttons in a dialog are auto-default, so Enter with the focus on Close would press it. With
    // this off, Enter stays with Run.
    cmdClose->setAutoDefault(false);
    cmdRun = new QPushButton(QStringLiteral("&Run Report"), area);
    cmdRun->setObjectName(QStringLiteral("cmdRun"));
    cmdRun->setGeometry(twipsRect(kWidth - kMargin - 2 * kButtonWidth - 120, buttonTop, kButtonWidth, kButtonHeight));
    cmdRun->setDefault(true);
    connect(cmdRun, &QPushButton::clicked, this, &frmRunReport::cmdRun_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmRunReport::closeClicked);
    // The tab order follows the window from the list down to the buttons.
    setTabOrder(lvwItems, cboCallPointGroups);
    setTabOrder(cboCallPointGroups, cboCallPoints);
    setTabOrder(cboCallPoints, spnLongNormal);
    setTabOrder(spnLongNormal, spnLongAssist);
    setTabOrder(spnLongAssist, cboDisplayCallCodes);
    setTabOrder(cboDisplayCallCodes, dtDateFrom);
    setTabOrder(dtDateFrom, dtDateTo);
    setTabOrder(dtDateTo, dtTimeFrom);
    setTabOrder(dtTimeFrom, dtTimeTo);
    setTabOrder(dtTimeTo, cboDateTimeQuickPick);
    setTabOrder(cboDateTimeQuickPick, cmdRun);
    setTabOrder(cmdRun, cmdClose);
}

// Must come before Load, whose job runs on the connection given here. cmdRun_Click later makes the
// report's own connection from the same one.
void frmRunReport::Init(DbConnectionPtr conn)
{
    m_conn = std::move(conn);
    m_jobs->setConnection(m_conn);
    m_points.Init(m_conn);
    m_groups.Init(m_conn);
    m_quickPicks.Init(m_conn);
}

namespace {
// The report window's lists, read on the jobs' thread and handed over whole.
struct ReportLists
{
    // The three snapshots are filled only when all the reads succeeded, so a partial set is never
    // handed over.
    RowSet::Snapshot groups;
    RowSet::Snapshot points;
    RowSet::Snapshot quickPicks;
    QString error; // empty when all were read
};
} // namespace

// Works in two parts. The report list, the mode and the opening period are set at once; the
// database lists come from a job, whose callback fills the combo boxes and emits Loaded with
// either success or the error text.
void frmRunReport::Load()
{
    lvwItems->clear();
    for (const ReportChoice &choice : reportChoices()) {
        auto *item = new QTreeWidgetItem(lvwItems, {choice.text});
        item->setData(0, Qt::UserRole, choice.itemKey);
    }

    // A mode changed in the settings later must not turn the station's only
    // window into one whose Close leaves the station running unseen.
    m_executive = m_settings.FunctionalityMode == 2;
    m_menuBar->setVisible(m_executive);

    // This month up to the end of today, until a quick pick says otherwise.
    ReportRequest opening;
    opening.setMonthToDate(m_clock->now());
    dtDateFrom->setDate(opening.from.date());
    dtDateTo->setDate(opening.to.date());
    dtTimeFrom->setTime(opening.from.time());
    dtTimeTo->setTime(opening.to.time());

    cboDisplayCallCodes->clear();
    // The enum value travels as item data and cmdRun_Click casts it back, so the order here
    // matters only for the default, which is the first entry.
    for (auto type : {ReportRequest::CallType::All, ReportRequest::CallType::Normal, ReportRequest::CallType::Assist})
        cboDisplayCallCodes->addItem(ReportRequest::callTypeText(type), int(type));
    cboDisplayCallCodes->setCurrentIndex(0);

    // The lists are read off this thread (which reads the serial line); the window
    // waits for them, Run held, and fills them when they come.
    m_loading = true;
    setCursor(Qt::BusyCursor);
    updateRunButton();
    m_jobs->run(
        [clock = m_clock](const DbConnectionPtr &conn) {
            // The job uses list objects of its own on the connection it is given. The window's
            // lists belong to the window's thread and are changed only in the callback.
            ReportLists lists;
            clsCallPointGroupItems groups;
            groups.Init(conn);
            clsCallPoints points;
            points.Init(conn);
            clsQuickPicks picks(clock);
            picks.Init(conn);
            // A negative result is a failure, while 0 passes as an empty list. The first read that
            // fails ends the chain, so the later lists are not read.
            if (groups.Load() < 0) {
                lists.error = groups.lastError();
            } else if (points.Load() < 0) {
                lists.error = points.lastError();
            } else if (Status read = picks.Load(); !read) {
                lists.error = read.error;
            } else {
                lists.groups = groups.snapshot();
                lists.points = points.snapshot();
                lists.quickPicks = picks.snapshot();
                return lists;
            }
            // An empty error means success to the callback, so a failure that brings no text must
            // be given one.
            if (lists.error.isEmpty())
                lists.error = QStringLiteral("The database could not be read");
            return lists;
        },
        [this](ReportLists lists) {
            // The wait ends before the error test, so it is over in both cases. After a failure
            // the combo boxes keep what they held; after success the button is refreshed through
            // chooseReport.
            m_loading = false;
            unsetCursor();
            if (!lists.error.isEmpty()) {
                updateRunButton();
                Q_EMIT Loaded(false, lists.error);
                return;
            }
            // The window keeps the lists beyond this fill: ApplyQuickPick and cmdRun_Click look
            // items up in them by text or by id.
            m_groups.restore(std::move(lists.groups));
            m_points.restore(std::move(lists.points));
            m_quickPicks.restore(std::move(lists.quickPicks));
            FillCallPointGroups();

            cboCallPoints->clear();
            for (int i = 0; i < m_points.Count(); ++i) {
                clsCallPointItem &point = m_points.Items(i);
                cboCallPoints->addItem(point.listText(), point.id());
            }
            if (cboCallPoints->count() > 0)
                cboCallPoints->setCurrentIndex(0);

            cboDateTimeQuickPick->clear();
            for (int i = 0; i < m_quickPicks.Count(); ++i) {
                clsQuickPick &pick = m_quickPicks.Items(i);
                // Disabled picks are left out, so a row of the combo box need not match an index
                // in m_quickPicks. ApplyQuickPick therefore searches by description.
                if (pick.Enabled())
                    cboDateTimeQuickPick->addItem(pick.Description());
            }
            if (cboDateTimeQuickPick->count() > 0) {
                cboDateTimeQuickPick->setCurrentIndex(0);
                // Replaces the month-to-date period set at the start of Load.
                ApplyQuickPick();
            }

            // Must follow the filling of the group list: itemChosen may add the All Call Points
            // row, which FillCallPointGroups would clear away.
            chooseReport(0);
            Q_EMIT Loaded(true, {});
        });
}

bool frmRunReport::loading() const
{
    return m_loading;
}

void frmRunReport::FillCallPointGroups()
{
    cboCallPointGroups->clear();
    for (int i = 0; i < m_groups.Count(); ++i) {
        clsCallPointGroupItem &group = m_groups.Items(i);
        cboCallPointGroups->addItem(group.Name(), group.id());
    }
    if (cboCallPointGroups->count() > 0)
        cboCallPointGroups->setCurrentIndex(0);
}

// Asks for the control's own hidden state and not isVisible, which is false for as long as the
// window itself is not shown. The other getters for groups of controls do the same.
bool frmRunReport::DateVisible() const
{
    return !dtDateFrom->isHidden();
}

// Hiding the dates hides the times too. Showing them leaves the times as they are, so itemChosen
// sets those in a call of its own afterwards.
void frmRunReport::setDateVisible(bool visible)
{
    for (QWidget *w : {static_cast<QWidget *>(dtDateFrom), static_cast<QWidget *>(dtDateTo),
                       static_cast<QWidget *>(lblDateFrom), static_cast<QWidget *>(lblDateTo)})
        w->setVisible(visible);
    if (!visible)
        setTimeVisible(false);
}

bool frmRunReport::TimeVisible() const
{
    return !dtTimeFrom->isHidden();
}

void frmRunReport::setTimeVisible(bool visible)
{
    dtTimeFrom->setVisible(visible);
    dtTimeTo->setVisible(visible);
}

bool frmRunReport::DisplayCallPoints() const
{
    return !cboCallPoints->isHidden();
}

void frmRunReport::setDisplayCallPoints(bool visible)
{
    cboCallPoints->setVisible(visible);
    lblCallPoints->setVisible(visible);
}

bool frmRunReport::displayCallGroups() const
{
    return !cboCallPointGroups->isHidden();
}

void frmRunReport::setDisplayCallGroups(bool visible)
{
    cboCallPointGroups->setVisible(visible);
    lblCallPointGroups->setVisible(visible);
}

bool frmRunReport::DisplayCallCodes() const
{
    return !cboDisplayCallCodes->isHidden();
}

void frmRunReport::setDisplayCallCodes(bool visible)
{
    cboDisplayCallCodes->setVisible(visible);
    lblDisplayCallCodes->setVisible(visible);
}

bool frmRunReport::DisplayQuickPicks() const
{
    return !cboDateTimeQuickPick->isHidden();
}

void frmRunReport::setDisplayQuickPicks(bool visible)
{
    cboDateTimeQuickPick->setVisible(visible);
    lblDateTimeQuickPick->setVisible(visible);
}

bool frmRunReport::DisplayLongWaits() const
{
    return !spnLongNormal->isHidden();
}

void frmRunReport::setDisplayLongWaits(bool visible)
{
    for (QWidget *w : {static_cast<QWidget *>(lblLongNormal), static_cast<QWidget *>(spnLongNormal),
                       static_cast<QWidget *>(lblLongAssist), static_cast<QWidget *>(spnLongAssist)})
        w->setVisible(visible);
}

// Adds or removes the All Call Points row at the top while the chosen group stays chosen. With two
// groups and the second chosen, at index 1, adding the row moves the choice to 2 and removing it
// brings back 1. A repeated call with the same value changes nothing.
void frmRunReport::setAllCallPointsOffered(bool offered)
{
    const bool present = cboCallPointGroups->count() > 0 && cboCallPointGroups->itemData(0).toInt() == kAllCallPoints;
    if (offered && !present) {
        const int chosen = cboCallPointGroups->currentIndex();
        cboCallPointGroups->insertItem(0, QStringLiteral("All Call Points"), kAllCallPoints);
        cboCallPointGroups->setCurrentIndex(chosen < 0 ? 0 : chosen + 1);
    } else if (!offered && present) {
        const int chosen = cboCallPointGroups->currentIndex();
        cboCallPointGroups->removeItem(0);
        // If All Call Points itself was chosen, the first group takes over, or no entry when the
        // list is now empty.
        cboCallPointGroups->setCurrentIndex(chosen > 0 ? chosen - 1 : (cboCallPointGroups->count() > 0 ? 0 : -1));
    }
}

QString frmRunReport::ReportName() const
{
    return lblReportName->text();
}

void frmRunReport::setReportName(const QString &name)
{
    lblReportName->setText(name);
}

// itemChosen is called directly because setCurrentItem emits nothing for a row that is already
// current, and Load needs the choice applied again to its new lists. A row outside the list is
// ignored.
void frmRunReport::chooseReport(int row)
{
    QTreeWidgetItem *item = lvwItems->topLevelItem(row);
    if (!item)
        return;
    lvwItems->setCurrentItem(item);
    itemChosen(item);
}

void frmRunReport::itemChosen(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const ReportChoice choice = reportChoice(item->data(0, Qt::UserRole).toString());
    setReportName(choice.reportName);
    setReportKey(choice.reportKey);
    setDateVisible(choice.dates);
    setTimeVisible(choice.dates);
    setDisplayCallPoints(choice.callPoints);
    setDisplayCallGroups(choice.groups);
    setDisplayCallCodes(choice.callTypes);
    setDisplayQuickPicks(choice.quickPicks);
    setDisplayLongWaits(choice.longWaits);
    setAllCallPointsOffered(choice.allCallPoints);
    // Kept apart from the button's state, since loading or running can hold Run back even for a
    // runnable report.
    m_runnable = choice.runnable();
    updateRunButton();
}

// Copies the chosen pick's period into the four pickers. A run reads the pickers and not the pick,
// so the user can still adjust them. A text that is not found leaves them untouched.
void frmRunReport::ApplyQuickPick()
{
    const int index = m_quickPicks.IndexOf(cboDateTimeQuickPick->currentText());
    if (index < 0)
        return;
    clsQuickPick &pick = m_quickPicks.Items(index);
    const QDateTime from = pick.GenerateDateTimeFrom();
    const QDateTime to = pick.GenerateDateTimeTo();
    dtDateFrom->setDate(from.date());
    dtDateTo->setDate(to.date());
    dtTimeFrom->setTime(from.time());
    dtTimeTo->setTime(to.time());
}

QDateTime frmRunReport::pickedFrom() const
{
    // To the second, as the pickers show it.
    const QTime t = dtTimeFrom->time();
    return QDateTime(dtDateFrom->date(), QTime(t.hour(), t.minute(), t.second()));
}

QDateTime frmRunReport::pickedTo() const
{
    const QTime t = dtTimeTo->time();
    return QDateTime(dtDateTo->date(), QTime(t.hour(), t.minute(), t.second()));
}

// Makes a selection from the controls, has requestFor turn it into a request or an error, and
// starts a background job for the layout. The method returns while the job still runs; the
// callback later opens the preview or shows the error.
void frmRunReport::cmdRun_Click()
{
    // Captures only this, so it can be copied into the callback, which runs after this method has
    // returned.
    const auto fail = [this](const QString &error) {
        m_prompts.message(error + QStringLiteral(" in cmdRun_Click()"), {}, Prompts::Icon::Critical);
    };
    if (m_reportKey.isEmpty() || m_running || m_loading)
        return; // no report chosen, its lists not read yet, or one still running: nothing runs

    ReportSelection selection;
    selection.from = pickedFrom();
    selection.to = pickedTo();
    selection.callType = ReportRequest::CallType(cboDisplayCallCodes->currentData().toInt());
    if (!cboCallPoints->currentText().isEmpty()) {
        clsCallPointItem &point = m_points.ItemsByID(cboCallPoints->currentData().toInt());
        selection.callPointCode = point.Number();
        selection.callPointText = cboCallPoints->currentText();
    }
    selection.longNormalSeconds = spnLongNormal->value() * 60;
    selection.longAssistSeconds = spnLongAssist->value() * 60;
    // All Call Points, or no choice, leaves the group fields as the selection started them.
    // IndexOfID is asked before ItemsByID, so an id that is not in the list counts as no group.
    if (cboCallPointGroups->currentIndex() >= 0 && cboCallPointGroups->currentData().toInt() != kAllCallPoints) {
        const int id = cboCallPointGroups->currentData().toInt();
        if (m_groups.IndexOfID(id) >= 0) {
            clsCallPointGroupItem &group = m_groups.ItemsByID(id);
            selection.hasGroup = true;
            selection.groupStart = group.StartRange();
            selection.groupEnd = group.EndRange();
            selection.groupText = cboCallPointGroups->currentText();
        }
    }

    // An error here ends the run before Run is held or the last request is replaced.
    auto request = requestFor(m_reportKey, selection, m_clock->now());
    if (!request) {
        fail(request.error);
        return;
    }
    // The report is read and laid out by a job off this thread (which reads the serial
    // line), over a connection of its own whose statements may run for minutes: the
    // station's connection, with its short limit for the call path, is never cancelled or
    // held by a report. The preview opens on the finished report; one that cannot be
    // read leaves the window as it was and opens nothing.
    m_lastRequest = *request;
    // Set before the job starts, so a second click in the meantime returns at the top of this
    // method.
    setRunning(true);
    // The sibling connection is made in the capture, still on this thread, and then moved into the
    // job. Without a station connection, layOutReport is given a null one.
    AsyncTask::runThenCallback(
        this,
        [conn = m_conn ? m_conn->makeSibling(DbTimeouts::kReportStatementMs) : nullptr, request = *request]() mutable {
            return layOutReport(std::move(conn), request);
        },
        [this, fail](Result<std::shared_ptr<ReportDocument>> report) {
            // Released before the result is looked at, so a failed report does not leave Run held.
            setRunning(false);
            if (!report) {
                fail(report.error);
                return;
            }
            // The preview lives on its own: it outlasts this window when the owner is
            // the main window, and closes with the program.
            QWidget *owner = parentWidget() ? parentWidget() : this;
            auto *preview = new frmReportPreview(std::move(report).value(), m_prompts, owner);
            preview->setWindowFlag(Qt::Window);
            preview->setAttribute(Qt::WA_DeleteOnClose);
            preview->show();
            m_lastPreview = preview;
        });
}

void frmRunReport::setRunning(bool running)
{
    m_running = running;
    if (running)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    updateRunButton();
}

bool frmRunReport::running() const
{
    return m_running;
}

// Brings the button in line with the three flags. It does not watch them, so code that changes one
// has to call this afterwards.
void frmRunReport::updateRunButton()
{
    cmdRun->setEnabled(m_runnable && !m_running && !m_loading);
}

frmReportPreview *frmRunReport::lastPreview() const
{
    return m_lastPreview;
}

bool frmRunReport::executive() const
{
    return m_executive;
}

// In executive mode the window does not close itself here. It sets m_ending, so that a later close
// event does not ask again, and emits exitRequested(true). Otherwise it just closes.
void frmRunReport::closeClicked()
{
    if (executive()) {
        m_ending = true;
        Q_EMIT exitRequested(true);
        return;
    }
    close();
}

void frmRunReport::keyPressEvent(QKeyEvent *event)
{
    // Handled here so that the cancel key does what the Close button does, instead of going to
    // QDialog's reject().
    if (event->matches(QKeySequence::Cancel)) {
        closeClicked();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Sends a rejection through close(), so that closeEvent and its exit request are not bypassed.
void frmRunReport::reject()
{
    close();
}

void frmRunReport::closeEvent(QCloseEvent *event)
{
    // In executive mode this is the station's only window: closing it must not
    // leave a station running that nobody can see or reach.
    if (executive() && !m_ending) {
        // Set before the signal, so a close event that arrives while the exit is under way does
        // not ask a second time. The argument is false here but true from closeClicked.
        m_ending = true;
        Q_EMIT exitRequested(false);
    }
    // Not QDialog's handling, which would go round through reject().
    event->accept();
}

// Centres the window the first time it shows; later showings leave it where the user put it.
void frmRunReport::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_centred)
        return;
    m_centred = true;
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}
