#include "frmMain.h"
#include "widgets/ScreenFit.h"

#include "admin/AdminPassword.h"
#include "callpoints/frmCallPointGroups.h"
#include "callpoints/frmCallPoints.h"
#include "calls/CallBoard.h"
#include "database/BackupMenu.h"
#include "database/frmConnectionTimeout.h"
#include "info/AboutTexts.h"
#include "info/frmSplashscreen.h"
#include "info/frmWhatsNew.h"
#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "platform/TrayIcon.h"
#include "reports/frmRunReport.h"
#include "settings/Product.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "settings/frmSettings.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"

#include "WebBoardService.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTextDocument>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
Q_LOGGING_CATEGORY(lcStation, "quorvel.station")

const QString kProcessing = QStringLiteral("Status: Processing");

// The station's own icon: a white bell on a red disc, drawn so that no artwork is needed.
QIcon stationIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(200, 30, 40));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 60, 60);
    p.setBrush(Qt::white);
    QPainterPath bell;
    bell.moveTo(18, 44);
    bell.cubicTo(22, 40, 20, 18, 32, 16);
    bell.cubicTo(44, 18, 42, 40, 46, 44);
    bell.closeSubpath();
    p.drawPath(bell);
    p.drawEllipse(28, 44, 8, 8);
    return QIcon(pixmap);
}

} // namespace

frmMain::frmMain(const Environment &environment, QWidget *parent)
    : QMainWindow(parent), m_env{environment}, m_station{*environment.station}
{
    if (!m_env.tray) {
        m_ownTray = std::make_unique<TrayIcon>();
        m_env.tray = m_ownTray.get();
    }
    buildWindow();
    buildMenus();

    connect(&m_station.queue(), &clsQueueItems::CallIn, this, &frmMain::onCallIn);
    connect(&m_station, &Station::statusChanged, this, &frmMain::ShowStatus);
    // The list is a view of the station's board model; a scroll bar that comes or goes changes the widths.
    connect(&m_station, &Station::boardChanged, this, &frmMain::ResizeListviews);
    connect(&m_station, &Station::pendingChanged, this, &frmMain::ResizeListviews);
    connect(&m_station, &Station::overdueChanged, this, &frmMain::showOverdue);
    connect(&m_station, &Station::callOverdue, this, &frmMain::overdueCall);
    connect(&m_station, &Station::callEscalated, this, &frmMain::escalatedCall);
    connect(&m_station, &Station::silenceChanged, this, &frmMain::updateSilenceAction);
    connect(&m_station, &Station::boardChanged, this, &frmMain::updateSilenceAction);
    connect(&m_station, &Station::pendingChanged, this, &frmMain::updateSilenceAction);
    m_blink.setInterval(500);
    connect(&m_blink, &QTimer::timeout, this,
            [this] { m_station.boardModel().setBlinkOn(!m_station.boardModel().blinkOn()); });
    connect(&m_station, &Station::debugLogChanged, this, &frmMain::showDebugLog);
    connect(&m_station, &Station::exitRequested, this, &frmMain::exitRequested);
    connect(&m_station, &Station::failure, this, [this](const QString &message) {
        qCCritical(lcStation).noquote() << message;
        ShowStatus(message);
        m_env.tray->showMessage(productName(), message);
    });
    // The board stays up while the database is away: the calls it knows stay on it and
    // the status line says why nothing changes; the wait window stands beside it.
    connect(&m_station, &Station::waitingChanged, this, [this](bool waiting) {
        if (!waiting && !m_station.exitPending())
            RefreshCallBoard();
    });
    connect(&m_station.settings(), &Settings::changed, this, [this] { PopulateDefaultSettings(); });
    connect(m_env.tray, &TrayIcon::doubleClicked, this, &frmMain::toggleFromTray);

    m_ctrl1Delay.setSingleShot(true);
    m_ctrl1Delay.setInterval(1000);
    connect(&m_ctrl1Delay, &QTimer::timeout, this, [this] { m_station.handleText(QStringLiteral("NA0001")); });
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, [this] {
        const QDateTime now = QDateTime::currentDateTime();
        m_panelDate->setText(QLocale().toString(now.date(), QLocale::ShortFormat));
        m_panelTime->setText(QLocale().toString(now.time(), QLocale::ShortFormat));
    });
    m_clock.start();
    m_panelDate->setText(QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
    m_panelTime->setText(QLocale().toString(QTime::currentTime(), QLocale::ShortFormat));
}

frmMain::~frmMain()
{
    delete m_reportWindow; // executive mode's has no parent
}

void frmMain::buildWindow()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quorvel"));
    setWindowIcon(stationIcon());
    setFont(tahomaFont(8.25));
    fitToScreen(this, QSize(twipsToPixels(8580), twipsToPixels(6780)));

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(twipsToPixels(120), twipsToPixels(60), twipsToPixels(120), 0);
    layout->setSpacing(twipsToPixels(60));

    lblTitle = new QLabel(QStringLiteral("Quorvel"), central);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setFont(tahomaFont(15.75, true));
    layout->addWidget(lblTitle);

    txtInfo = new QLineEdit(kProcessing, central);
    txtInfo->setObjectName(QStringLiteral("txtInfo"));
    txtInfo->setReadOnly(true);
    txtInfo->setFrame(false);
    txtInfo->setFocusPolicy(Qt::NoFocus);
    txtInfo->setAutoFillBackground(true);
    QPalette infoPalette = txtInfo->palette();
    infoPalette.setColor(QPalette::Base, palette().color(QPalette::Button));
    txtInfo->setPalette(infoPalette);
    txtInfo->setStyleSheet(QStringLiteral("QLineEdit { color: black; }"));
    layout->addWidget(txtInfo);

    lvwQueue = new QTreeView(central);
    lvwQueue->setObjectName(QStringLiteral("lvwQueue"));
    lvwQueue->setModel(&m_station.boardModel());
    lvwQueue->setRootIsDecorated(false);
    lvwQueue->setItemsExpandable(false);
    lvwQueue->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvwQueue->setUniformRowHeights(true);
    lvwQueue->setSelectionMode(QAbstractItemView::SingleSelection);
    lvwQueue->setFont(tahomaFont(12, true));
    lvwQueue->header()->setStretchLastSection(false);
    lvwQueue->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(lvwQueue, 1);

    txtDebug = new QPlainTextEdit(central);
    txtDebug->setObjectName(QStringLiteral("txtDebug"));
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::Monospace);
    courier.setPointSizeF(8.25);
    txtDebug->setFont(courier);
    txtDebug->setReadOnly(true);
    txtDebug->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtDebug->setMaximumBlockCount(0);
    txtDebug->viewport()->installEventFilter(this);
    txtDebug->hide();
    layout->addWidget(txtDebug, 1);
    setCentralWidget(central);

    auto *bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    m_panelDate = new QLabel(bar);
    m_panelTime = new QLabel(bar);
    m_panelStatus = new QLabel(QStringLiteral("Status: Waiting"), bar);
    m_panelStatus->setObjectName(QStringLiteral("StatusBar1Panel3"));
    m_panelStatus->setToolTip(QStringLiteral("Displays the current incoming call status from call points"));
    bar->addWidget(m_panelDate);
    bar->addWidget(m_panelTime);
    bar->addWidget(m_panelStatus, 1);
    // The overdue calls, counted: shown while there are any.
    m_panelOverdue = new QLabel(bar);
    m_panelOverdue->setObjectName(QStringLiteral("StatusBarOverdue"));
    m_panelOverdue->setStyleSheet(QStringLiteral("QLabel { color: white; background: #c00000; padding: 0 6px; }"));
    m_panelOverdue->hide();
    bar->addPermanentWidget(m_panelOverdue);
    setStatusBar(bar);
}

void frmMain::buildMenus()
{
    auto named = [](QAction *action, const char *name) {
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFileWhatsNew = named(mnuFile->addAction(QStringLiteral("What's &New...")), "mnuFileWhatsNew");
    mnuFile->addSeparator();
    mnuFileRestore = named(mnuFile->addAction(QStringLiteral("&Restore...")), "mnuFileRestore");
    mnuFileRestore->setVisible(false);
    mnuFileBackup = named(mnuFile->addAction(QStringLiteral("&Backup")), "mnuFileBackup");
    mnuFile->addSeparator();
    mnuFileExit = named(mnuFile->addAction(QStringLiteral("E&xit")), "mnuFileExit");
    mnuFileExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    connect(mnuFileExit, &QAction::triggered, this, &frmMain::exitNow);
    connect(mnuFileBackup, &QAction::triggered, this, [this] { RunDatabaseBackup(this, m_station, *m_env.prompts); });
    connect(mnuFileWhatsNew, &QAction::triggered, this, [this] {
        frmWhatsNew window(this);
        window.exec();
    });

    mnuSetup = menuBar()->addMenu(QStringLiteral("&Setup"));
    mnuSetup->setObjectName(QStringLiteral("mnuSetup"));
    mnuSetupCallPointGroups =
        named(mnuSetup->addAction(QStringLiteral("Setup Call Point &Groups...")), "mnuSetupCallPointGroups");
    mnuSetupCallPointGroups->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    connect(mnuSetupCallPointGroups, &QAction::triggered, this, &frmMain::ShowCallPointGroups);
    mnuSetupCallPoints = named(mnuSetup->addAction(QStringLiteral("S&etup Call Points...")), "mnuSetupCallPoints");
    mnuSetupCallPoints->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(mnuSetupCallPoints, &QAction::triggered, this, &frmMain::showCallPoints);
    mnuSetupSettings = named(mnuSetup->addAction(QStringLiteral("&Settings...")), "mnuSetupSettings");
    mnuSetupSep01 = named(mnuSetup->addSeparator(), "mnuSetupSep01");
    mnuSetupAdminMode = named(mnuSetup->addAction(QStringLiteral("Administrator Mode")), "mnuSetupAdminMode");
    mnuSetupAdminMode->setCheckable(true);
    connect(mnuSetupAdminMode, &QAction::triggered, this, &frmMain::toggleAdminMode);
    connect(mnuSetupSettings, &QAction::triggered, this, [this] { showSettings(this); });

    // A top-level item without sub-items: a click opens the report window.
    mnuReportsAction = named(menuBar()->addAction(QStringLiteral("&Reports")), "mnuReports");
    connect(mnuReportsAction, &QAction::triggered, this, &frmMain::ShowReports);
    mnuAbout = named(menuBar()->addAction(QStringLiteral("A&bout")), "mnuAbout");
    connect(mnuAbout, &QAction::triggered, this, [this] {
        frmSplashscreen about(this);
        about.setAdditionalInfo(portText(portOpen(), settings().Port, serialSettingsText(m_station.serialSettings())),
                                runModeText(settings().FunctionalityMode));
        about.setAutoDispose(false);
        about.exec();
    });

    // Silencing the reminders of the calls open now, for a while: a button and Ctrl+M.
    tbrReminders = addToolBar(QStringLiteral("Reminders"));
    tbrReminders->setObjectName(QStringLiteral("tbrReminders"));
    tbrReminders->setMovable(false);
    tbrReminders->setToolButtonStyle(Qt::ToolButtonTextOnly);
    actSilenceReminders = named(tbrReminders->addAction(QStringLiteral("Silence Reminders")), "actSilenceReminders");
    actSilenceReminders->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    actSilenceReminders->setShortcutContext(Qt::WindowShortcut);
    connect(actSilenceReminders, &QAction::triggered, this, &frmMain::silenceReminders);
    updateSilenceAction();

    // The icon's pop-up menu; never on the menu bar.
    mnuSysTray = new QMenu(QStringLiteral("System Tray"), this);
    mnuSysTray->setObjectName(QStringLiteral("mnuSysTray"));
    mnuSysTrayExit = named(mnuSysTray->addAction(QStringLiteral("Exit Quorvel")), "mnuSysTrayExit");
    connect(mnuSysTrayExit, &QAction::triggered, this, &frmMain::exitFromTray);

    // Test records, typed while the debug log is shown.
    for (int digit = 1; digit <= 9; ++digit) {
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + digit)), this);
        connect(shortcut, &QShortcut::activated, this, [this, digit] { testKey(digit); });
    }
    auto *debugKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
    connect(debugKey, &QShortcut::activated, this, [this] { txtDebug->setVisible(!txtDebug->isVisible()); });
}

void frmMain::testKey(int digit)
{
    if (!txtDebug->isVisible())
        return;
    static const char *const texts[] = {"",       "NA0001", "NC0001", "NN2001", "NC2001",
                                        "NA2003", "NC2003", "NA2001", "NC2001", "NC0002\rNA0001\r"};
    if (digit == 1) {
        // About a second's delay before the first test record, the window staying responsive.
        m_ctrl1Delay.start();
        return;
    }
    m_station.handleText(QString::fromLatin1(texts[digit]));
}

void frmMain::PopulateDefaultSettings()
{
    mTimeFormat = m_station.settings().timeFormat();
    applyDisplaySettings();
    updateSilenceAction();
}

void frmMain::applyDisplaySettings()
{
    const AppSettings &s = settings();
    QFont font = lvwQueue->font();
    font.setPointSize(CallBoard::fontPointSize(s.DisplayFontSize, font.pointSize()));
    lvwQueue->setFont(font);
    lvwQueue->setHeaderHidden(s.HideHeaderBar);
    lvwQueue->setColumnHidden(1, !s.ShowColumnInitiated);
    lvwQueue->setColumnHidden(2, !s.ShowColumnDuration);
    ResizeListviews();
}

void frmMain::ResizeListviews()
{
    if (isMinimized() || !lvwQueue)
        return;
    const auto widths = CallBoard::columnWidths(lvwQueue->viewport()->width(), settings().ShowColumnInitiated,
                                                settings().ShowColumnDuration);
    for (int i = 0; i < 3; ++i)
        lvwQueue->setColumnWidth(i, widths[size_t(i)]);
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    ResizeListviews();
}

bool frmMain::Load()
{
    // The notification area first, with the designed caption as its tip.
    m_trayTip = windowTitle();
    m_env.tray->add(windowIcon(), m_trayTip, mnuSysTray);

    m_station.database().RunInstallationChecks(m_station.settings().store().folder());

    if (m_env.showSplash) {
        frmSplashscreen splash;
        splash.setAutoDispose(true);
        splash.exec();
    }

    m_station.setAdminMode(false);
    PopulateDefaultSettings();

    const WindowSettings window = m_station.settings().window();
    fitToScreen(this, QSize(twipsToPixels(window.width), twipsToPixels(window.height)));
    if (window.state == 2)
        setWindowState(Qt::WindowMaximized);

    setWindowTitle(productName());
    lblTitle->setText(productName());

    m_waitWindow = new frmConnectionTimeout(m_station.waitCancelFlag(), this);
    m_station.setObserver(m_waitWindow);
    if (const Status started = m_station.start(); !started) {
        qCWarning(lcStation).noquote() << "Start-up ended:" << started.error;
        return false;
    }

    switch (settings().FunctionalityMode) {
    case 1:
        mnuReportsAction->setVisible(false);
        mnuSetupCallPoints->setVisible(false);
        mnuFileWhatsNew->setVisible(false);
        mnuSetupCallPointGroups->setVisible(false);
        show();
        break;
    case 2:
        // Executive mode: the report window is the only one shown; this one works unseen.
        ShowReports();
        if (!m_reportWindow) {
            // A station without any visible window could not be reached or ended.
            qCWarning(lcStation) << "Executive mode: the report window could not be opened; showing the main window";
            show();
        }
        break;
    default:
        show();
        break;
    }
    UpdateAdminMenus();
    mnuFileBackup->setVisible(!settings().BackupPath.trimmed().isEmpty());
    m_webBoard = std::make_unique<WebBoardService>(m_station, Clock::system());
    m_webBoard->restart();
    CheckDateFormat();
    RefreshCallBoard();
    return true;
}

// Out of line: the window's class is complete only here, not where frmMain.h is included.
frmCallPointGroups *frmMain::callPointGroupsWindow() const
{
    return m_groupsWindow;
}

frmRunReport *frmMain::reportWindow() const
{
    return m_reportWindow;
}

void frmMain::ShowReports()
{
    // Relay mode has no reports; the hidden item must not open them another way.
    if (settings().FunctionalityMode == 1)
        return;
    if (!m_reportWindow) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        // In executive mode it is the station's own window, not a dialog of a hidden one:
        // desktops list it in their task bars. This window deletes it all the same.
        const bool executive = settings().FunctionalityMode == 2;
        auto *window = new frmRunReport(settings(), *m_env.prompts, executive ? nullptr : this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        connect(window, &frmRunReport::exitRequested, this, [this](bool atOnce) {
            if (atOnce)
                exitNow();
            else
                exitFromTray();
        });
        connect(window, &frmRunReport::settingsRequested, this, [this, window] { showSettings(window); });
        window->Init(Connection());
        // The lists load off this thread; the window shows at once and waits for them.
        // One that cannot read them goes, and the user is told why.
        connect(window, &frmRunReport::Loaded, this, [this, window](bool ok, const QString &error) {
            if (ok)
                return;
            window->deleteLater();
            m_env.prompts->message(QStringLiteral("The report window could not be opened.\n\n") + error, {},
                                   Prompts::Icon::Critical);
        });
        window->Load();
        QGuiApplication::restoreOverrideCursor();
        m_reportWindow = window;
    } else {
        // Loaded already: its lists stay as read; its reports read the connection of now.
        m_reportWindow->Init(Connection());
    }
    m_reportWindow->show();
    m_reportWindow->raise();
    m_reportWindow->activateWindow();
}

void frmMain::showStation()
{
    if (settings().FunctionalityMode == 2 && m_reportWindow) {
        m_reportWindow->showNormal();
        m_reportWindow->raise();
        m_reportWindow->activateWindow();
        return;
    }
    showNormal();
    raise();
    activateWindow();
}

void frmMain::ShowCallPointGroups()
{
    // The menu entry is hidden outside administrator mode; its shortcut must not reach past that.
    if (!m_station.adminMode() || settings().FunctionalityMode == 1)
        return;
    if (m_groupsWindow) {
        m_groupsWindow->Init(Connection());
        m_groupsWindow->show();
        m_groupsWindow->raise();
        m_groupsWindow->activateWindow();
        return;
    }
    m_groupsWindow = new frmCallPointGroups(*m_env.prompts, this);
    m_groupsWindow->setAttribute(Qt::WA_DeleteOnClose);
    m_groupsWindow->Init(Connection());
    // The list loads off this thread; the window shows at once and waits for it. One
    // that cannot be read goes once the user has been told.
    connect(m_groupsWindow, &frmCallPointGroups::Loaded, m_groupsWindow, [window = m_groupsWindow.data()](bool ok) {
        if (!ok)
            window->close();
    });
    m_groupsWindow->Load();
    m_groupsWindow->show();
}

void frmMain::UpdateAdminMenus()
{
    // Administrator mode shows the configuration commands in every run mode, the
    // ones relay mode hid at start included.
    const bool admin = m_station.adminMode();
    mnuSetupCallPoints->setVisible(admin);
    mnuSetupCallPointGroups->setVisible(admin);
    mnuSetupSettings->setVisible(admin);
    mnuSetupSep01->setVisible(admin);
}

void frmMain::toggleAdminMode()
{
    if (m_station.adminMode()) {
        m_station.setAdminMode(false);
        setWindowTitle(productName());
    } else if (AdminPassword::askToEnterAdminMode(*m_env.prompts, settings().AdminPasswordHash)) {
        m_station.setAdminMode(true);
        setWindowTitle(productName() + QStringLiteral(" - Administrator Mode"));
    }
    // The item ticks itself when clicked; it shows the mode, whatever the answer.
    mnuSetupAdminMode->setChecked(m_station.adminMode());
    UpdateAdminMenus();
}

void frmMain::showSettings(QWidget *parent)
{
    frmSettings window(m_station, *m_env.prompts, parent);
    window.setWebBoard(m_webBoard.get());
    connect(&window, &frmSettings::backupFolderChanged, this,
            [this](const QString &folder) { mnuFileBackup->setVisible(!folder.trimmed().isEmpty()); });
    window.exec();
}

void frmMain::CheckDateFormat()
{
    // Dates never pass through locale text here, so only a format that puts the
    // month before the day is worth a warning.
    const QString format = QLocale().dateFormat(QLocale::ShortFormat).toLower();
    const qsizetype day = format.indexOf(u'd');
    const qsizetype month = format.indexOf(u'm');
    if (day >= 0 && month >= 0 && day < month)
        return;
    m_env.prompts->message(QStringLiteral("Warning, this computer is not configured for Australian locale.\r\n\r\n"
                                          "Please use the Windows control panel to change this computer to Australian "
                                          "date formatting."),
                           {}, Prompts::Icon::Critical);
}

void frmMain::showDebugLog()
{
    // The widget follows the bounded log by appending its new tail and trimming its
    // own front, so a full log costs no more per poll than an empty one.
    const DebugLog &log = m_station.debugLog();
    const qint64 end = log.dropped() + log.text().size();
    if (log.text().isEmpty()) {
        if (!txtDebug->document()->isEmpty())
            txtDebug->clear();
        m_shownEnd = end;
        return;
    }
    if (end <= m_shownEnd)
        return;
    const qsizetype fresh = qsizetype(std::min<qint64>(end - m_shownEnd, log.text().size()));
    txtDebug->moveCursor(QTextCursor::End);
    txtDebug->insertPlainText(log.text().right(fresh));
    m_shownEnd = end;
    QTextDocument *document = txtDebug->document();
    const int excess = document->characterCount() - int(std::min<qsizetype>(log.limit(), INT_MAX / 2));
    if (excess > 0) {
        QTextCursor front(document);
        front.setPosition(excess, QTextCursor::KeepAnchor);
        front.removeSelectedText();
    }
    txtDebug->moveCursor(QTextCursor::End);
}

void frmMain::onCallIn(const QString &text)
{
    if (!txtDebug->isVisible())
        return;
    m_station.debugLog().append(text + QStringLiteral("\r\n"));
    showDebugLog();
    activateWindow();
}

void frmMain::ShowStatus(const QString &message, bool incoming)
{
    txtInfo->setStyleSheet(incoming ? QStringLiteral("QLineEdit { color: blue; }")
                                    : QStringLiteral("QLineEdit { color: black; }"));
    txtInfo->setText(message);
    m_panelStatus->setText(message);
}

void frmMain::RefreshCallBoard()
{
    m_station.RefreshCallBoard();
}

void frmMain::showOverdue()
{
    const QString summary = m_station.boardModel().overdueSummary();
    m_panelOverdue->setText(summary);
    m_panelOverdue->setVisible(!summary.isEmpty());
    m_env.tray->setTip(summary.isEmpty() ? m_trayTip : m_trayTip + QStringLiteral(": ") + summary);
    // Overdue rows blink while there are any.
    if (summary.isEmpty()) {
        m_blink.stop();
        m_station.boardModel().setBlinkOn(true);
    } else if (!m_blink.isActive()) {
        m_blink.start();
    }
}

void frmMain::overdueCall(const BoardRow &row)
{
    m_env.tray->showMessage(productName(),
                            QStringLiteral("%1 is overdue (%2)").arg(row.name, CallBoard::formatWait(row.seconds)));
}

void frmMain::escalatedCall(const BoardRow &row)
{
    // In front of everything, the report window of executive mode included.
    showNormal();
    raise();
    activateWindow();
    m_env.tray->showMessage(productName(), QStringLiteral("%1 is still waiting (%2)")
                                               .arg(row.name, CallBoard::formatWait(row.seconds)));
}

void frmMain::silenceReminders()
{
    if (m_station.silenceReminders())
        ShowStatus(QStringLiteral("Reminders silenced for the calls open now"), false);
    updateSilenceAction();
}

void frmMain::updateSilenceAction()
{
    if (!actSilenceReminders)
        return;
    const bool silenced = m_station.remindersSilenced();
    actSilenceReminders->setEnabled(!silenced && m_station.record().Reminders.silenceMinutes > 0 &&
                                    m_station.boardModel().openCount() > 0);
    actSilenceReminders->setText(silenced ? QStringLiteral("Reminders Silenced")
                                          : QStringLiteral("Silence Reminders"));
}

void frmMain::toggleFromTray()
{
    if (settings().FunctionalityMode == 2 && m_reportWindow) {
        // Executive mode shows the report window only.
        showStation();
        return;
    }
    // A minimised window counts as put away: the double-click brings it back.
    const bool nowVisible = !isVisible() || isMinimized();
    setVisible(nowVisible);
    const int state = m_station.settings().number(SettingKey::PositionWindowState);
    if (state == 2)
        showMaximized();
    else if (nowVisible)
        showNormal();
    else
        setWindowState(windowState() | Qt::WindowMinimized);
    if (nowVisible) {
        raise();
        activateWindow();
    }
}

void frmMain::savePosition()
{
    Settings &store = m_station.settings();
    if (isMaximized()) {
        store.setNumber(SettingKey::PositionWindowState, 2);
    } else if (!isMinimized()) {
        const QRect g = geometry();
        store.setNumber(SettingKey::PositionTop, pixelsToTwips(g.top()));
        store.setNumber(SettingKey::PositionLeft, pixelsToTwips(g.left()));
        store.setNumber(SettingKey::PositionWidth, pixelsToTwips(g.width()));
        store.setNumber(SettingKey::PositionHeight, pixelsToTwips(g.height()));
        store.setNumber(SettingKey::PositionWindowState, 0);
    }
    store.apply();
}

void frmMain::closeEvent(QCloseEvent *event)
{
    if (mExitRequested) {
        m_env.tray->remove();
        savePosition();
        event->accept();
        Unload();
        return;
    }
    event->ignore();
    savePosition();
    // Without a notification area a hidden station could not be reached again: it minimises instead.
    if (m_env.tray->isAvailable())
        hide();
    else
        showMinimized();
    Settings &store = m_station.settings();
    if (store.flag(SettingKey::FirstTimeToSystemTray)) {
        store.setFlag(SettingKey::FirstTimeToSystemTray, false);
        store.apply();
        m_env.prompts->message(productName() + QStringLiteral(" has not be quit, but is still running from the System "
                                                              "Tray at the lower-right of your screen"),
                               {}, Prompts::Icon::Information);
    }
}

void frmMain::Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    m_webBoard.reset();
    m_station.stop();
    WindowSettings window;
    window.width = pixelsToTwips(normalGeometry().width());
    window.height = pixelsToTwips(normalGeometry().height());
    window.state = isMaximized() ? 2 : (isMinimized() ? 1 : 0);
    WriteWindowSettings(m_station.settings().store(), window,
                        {pixelsToTwips(lvwQueue->columnWidth(0)), pixelsToTwips(lvwQueue->columnWidth(1)),
                         pixelsToTwips(lvwQueue->columnWidth(2))});
}

void frmMain::exitFromTray()
{
    mExitRequested = true;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible())
            window->close();
    }
    close();
    // During a server wait the exit follows when the wait has ended.
    m_station.requestExit(0);
}

void frmMain::exitNow()
{
    // At once: nothing is logged or saved, and the program's end does not stop the station in order.
    m_unloaded = true;
    m_station.endAtOnce(0);
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txtDebug->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        m_station.debugLog().clear();
        showDebugLog();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::showCallPoints()
{
    // One editor at a time: choosing the entry again hands it the connection and
    // brings it forward, without reloading its lists.
    if (m_callPoints) {
        m_callPoints->Init(Connection());
    } else {
        m_callPoints = new frmCallPoints(*m_env.prompts, this);
        m_callPoints->setAttribute(Qt::WA_DeleteOnClose);
        m_callPoints->Init(Connection());
        // The lists load off this thread; the editor shows at once and waits for them.
        // One that cannot be read goes once the user has been told.
        connect(m_callPoints, &frmCallPoints::Loaded, m_callPoints, [editor = m_callPoints.data()](bool ok) {
            if (!ok)
                editor->close();
        });
        m_callPoints->Load();
    }
    m_callPoints->show();
    m_callPoints->raise();
    m_callPoints->activateWindow();
}
