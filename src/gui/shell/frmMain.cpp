#include "frmMain.h"

#include "calls/CallBoard.h"
#include "database/ConnectionString.h"
#include "database/frmConnectionTimeout.h"
#include "database/modAudit.h"
#include "info/AboutTexts.h"
#include "info/frmSplashscreen.h"
#include "info/frmWhatsNew.h"
#include "platform/Prompts.h"
#include "platform/SerialLine.h"
#include "platform/TrayIcon.h"
#include "settings/Product.h"
#include "settings/SettingsStore.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"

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
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
Q_LOGGING_CATEGORY(lcStation, "quorvel.station")

const QString kProcessing = QStringLiteral("Status: Processing");
const QString kKeyRole = QStringLiteral("key");

QString positionSection()
{
    return QStringLiteral("Position Main Form");
}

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
    : QMainWindow(parent), m_env{environment}, m_journal{environment.journalPath.isEmpty() ? CallJournal::defaultPath()
                                                                                           : environment.journalPath},
      m_intake{mQueue, m_journal}, MSComm1{std::make_unique<SerialLine>()}
{
    if (!m_env.tray) {
        m_ownTray = std::make_unique<TrayIcon>();
        m_env.tray = m_ownTray.get();
    }
    m_intake.setDebugLog(&m_debugLog);
    mQueue.setSettings(&m_settings);
    mQueue.setSoundPlayer(m_env.sounds);
    m_db.setPrompts(m_env.prompts);
    m_db.setCancelFlag(&m_settings.CancelConnect);
    m_db.setTimings(m_env.waitTimings);
    m_db.setLoginPassword(SqlLoginPassword(*m_env.store));
    m_monotonic.start();
    buildWindow();
    buildMenus();

    connect(&mQueue, &clsQueueItems::CallIn, this, &frmMain::onCallIn);
    connect(&mQueue, &clsQueueItems::Changed, this, [this] {
        ShowStatus(QStringLiteral("Status: Incoming Call"));
        scheduleRefresh();
    });
    // A device that went away (a USB adapter pulled out) is opened again every few seconds.
    m_reopenPort.setInterval(5000);
    m_reopenPort.setSingleShot(true);
    connect(MSComm1.get(), &SerialLine::lost, this, [this](const QString &error) {
        qCWarning(lcStation).noquote() << "The serial line failed and was closed:" << error << "- reopening it";
        m_reopenPort.start();
    });
    connect(&m_reopenPort, &QTimer::timeout, this, [this] {
        if (!MSComm1->isOpen() && !MSComm1->open(m_serial).ok)
            m_reopenPort.start();
    });
    connect(m_env.tray, &TrayIcon::doubleClicked, this, &frmMain::toggleFromTray);

    timTimeout.setInterval(1000);
    connect(&timTimeout, &QTimer::timeout, this, &frmMain::PollSerialPort);
    timClearMessage.setSingleShot(true);
    connect(&timClearMessage, &QTimer::timeout, this, [this] {
        txtInfo->setText(kProcessing);
        m_panelStatus->setText(kProcessing);
        txtInfo->setStyleSheet(QStringLiteral("QLineEdit { color: black; }"));
    });
    timCleanQueue.setInterval(3000);
    connect(&timCleanQueue, &QTimer::timeout, this, [this] {
        mQueue.ScanTimeout();
        RefreshCallBoard();
    });
    connect(&timCallLengths, &QTimer::timeout, this, &frmMain::UpdateCallDurations);
    m_ctrl1Delay.setSingleShot(true);
    m_ctrl1Delay.setInterval(1000);
    connect(&m_ctrl1Delay, &QTimer::timeout, this, [this] { mQueue.ProcessCallPoint(QStringLiteral("NA0001")); });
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

frmMain::~frmMain() = default;

void frmMain::buildWindow()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quorvel"));
    setWindowIcon(stationIcon());
    setFont(tahomaFont(8.25));
    resize(twipsToPixels(8580), twipsToPixels(6780));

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

    lvwQueue = new QTreeWidget(central);
    lvwQueue->setObjectName(QStringLiteral("lvwQueue"));
    lvwQueue->setColumnCount(3);
    lvwQueue->setHeaderLabels({QStringLiteral("Location"), QStringLiteral("Initiated"), QStringLiteral("Duration")});
    lvwQueue->setRootIsDecorated(false);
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
    connect(mnuFileWhatsNew, &QAction::triggered, this, [this] {
        frmWhatsNew window(this);
        window.exec();
    });

    mnuSetup = menuBar()->addMenu(QStringLiteral("&Setup"));
    mnuSetup->setObjectName(QStringLiteral("mnuSetup"));
    mnuSetupCallPointGroups =
        named(mnuSetup->addAction(QStringLiteral("Setup Call Point &Groups...")), "mnuSetupCallPointGroups");
    mnuSetupCallPointGroups->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    mnuSetupCallPoints = named(mnuSetup->addAction(QStringLiteral("S&etup Call Points...")), "mnuSetupCallPoints");
    mnuSetupCallPoints->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    mnuSetupSettings = named(mnuSetup->addAction(QStringLiteral("&Settings...")), "mnuSetupSettings");
    mnuSetup->addSeparator();
    mnuSetupAdminMode = named(mnuSetup->addAction(QStringLiteral("Administrator Mode")), "mnuSetupAdminMode");

    mnuReports = menuBar()->addMenu(QStringLiteral("&Reports"));
    mnuReports->setObjectName(QStringLiteral("mnuReports"));
    mnuReportsAction = mnuReports->menuAction();
    mnuAbout = named(menuBar()->addAction(QStringLiteral("A&bout")), "mnuAbout");
    connect(mnuAbout, &QAction::triggered, this, [this] {
        frmSplashscreen about(this);
        about.setAdditionalInfo(portText(portOpen(), m_settings.Port, serialSettingsText()),
                                runModeText(m_settings.FunctionalityMode));
        about.setAutoDispose(false);
        about.exec();
    });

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
    mQueue.ProcessCallPoint(QString::fromLatin1(texts[digit]));
}

void frmMain::PopulateDefaultSettings()
{
    mTimeFormat = ::PopulateDefaultSettings(m_settings, *m_env.store);
    applyDisplaySettings();
}

void frmMain::applyDisplaySettings()
{
    QFont font = lvwQueue->font();
    font.setPointSize(CallBoard::fontPointSize(m_settings.DisplayFontSize, font.pointSize()));
    lvwQueue->setFont(font);
    lvwQueue->setHeaderLabels(
        {m_settings.ColumnLocationText, m_settings.ColumnInitiatedText, m_settings.ColumnDurationText});
    lvwQueue->setHeaderHidden(m_settings.HideHeaderBar);
    lvwQueue->setColumnHidden(1, !m_settings.ShowColumnInitiated);
    lvwQueue->setColumnHidden(2, !m_settings.ShowColumnDuration);
    ResizeListviews();
}

void frmMain::ResizeListviews()
{
    if (isMinimized() || !lvwQueue)
        return;
    const auto widths = CallBoard::columnWidths(lvwQueue->viewport()->width(), m_settings.ShowColumnInitiated,
                                                m_settings.ShowColumnDuration);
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
    auto &prompts = *m_env.prompts;
    // The notification area first, with the designed caption as its tip.
    m_env.tray->add(windowIcon(), windowTitle(), mnuSysTray);

    m_db.RunInstallationChecks(m_env.store->folder());

    if (m_env.showSplash) {
        frmSplashscreen splash;
        splash.setAutoDispose(true);
        splash.exec();
    }

    m_settings.AdminMode = 0;
    PopulateDefaultSettings();

    const WindowSettings window = ReadWindowSettings(*m_env.store);
    resize(twipsToPixels(window.width), twipsToPixels(window.height));
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    if (window.state == 2)
        setWindowState(Qt::WindowMaximized);

    setWindowTitle(productName());
    lblTitle->setText(productName());

    timClearMessage.setInterval(m_settings.StatusRefreshTime * 1000);
    timCallLengths.setInterval(qMax(1, m_settings.CalculateCallLength) * 1000);

    // The port opens and is polled before the database steps, so calls pressed while
    // the server is still starting go to the journal instead of being lost at the line.
    const bool portOk = TestAndOpenPort();
    timTimeout.start();

    m_waitWindow = new frmConnectionTimeout(&m_settings.CancelConnect, this);
    m_db.setObserver(m_waitWindow);
    StationDatabase::StartupOptions options;
    options.udlPath = m_env.udlPath;
    options.wizard = m_env.wizard;
    options.initialAdminPassword = InitialAdminPassword(*m_env.store);
    const auto opened = m_db.OpenDatabase(options);
    if (!opened.ok) {
        timTimeout.stop();
        m_exitCode = 1;
        qCWarning(lcStation).noquote() << "Start-up ended:" << opened.error;
        return false;
    }
    m_settings.AdminPassword = opened.adminPassword;
    m_settings.AdminPasswordHash = opened.adminPasswordHash;
    m_settings.BackupPath = opened.backupPath;

    if (!mQueue.Init(m_db.Connection(), m_settings.AutoRemoveCall))
        qCWarning(lcStation).noquote() << "Loading the call lists failed:" << mQueue.lastError();
    // Calls kept while the database was away (or left by a crash) go in first.
    if (m_intake.journalPending())
        m_intake.replayJournal();

    timCallLengths.start();
    timCleanQueue.start();
    if (!portOk)
        prompts.message(QStringLiteral("Could not open Port %1").arg(m_settings.Port), QStringLiteral("Port Error"),
                        Prompts::Icon::Warning);

    modAudit::LogActivity(m_db.Connection().get(), QStringLiteral("Started ") + productName());

    switch (m_settings.FunctionalityMode) {
    case 1:
        mnuReportsAction->setVisible(false);
        mnuSetupCallPoints->setVisible(false);
        mnuFileWhatsNew->setVisible(false);
        mnuSetupCallPointGroups->setVisible(false);
        show();
        break;
    case 2:
        // The report window that executive mode opens on is not part of this station yet.
        qCWarning(lcStation) << "Executive mode: the report window is not available yet; showing the main window";
        show();
        break;
    default:
        show();
        break;
    }
    UpdateAdminMenus();
    mnuFileBackup->setVisible(!m_settings.BackupPath.trimmed().isEmpty());
    CheckDateFormat();
    RefreshCallBoard();
    return true;
}

void frmMain::UpdateAdminMenus()
{
    const bool admin = m_settings.AdminMode == 1;
    const bool relay = m_settings.FunctionalityMode == 1;
    mnuSetupCallPoints->setVisible(admin && !relay);
    mnuSetupCallPointGroups->setVisible(admin && !relay);
    mnuSetupSettings->setVisible(admin);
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

QString frmMain::serialSettingsText() const
{
    return ::serialSettingsText(m_serial);
}

bool frmMain::TestAndOpenPort()
{
    m_serial = ReadSerialSettings(*m_env.store, m_settings.Port);
    const auto result = MSComm1->open(m_serial);
    if (result.ok || m_settings.Port == 0)
        return true;
    m_env.prompts->message(QStringLiteral("%1 - %2").arg(result.errorNumber).arg(result.errorText),
                           QStringLiteral("Error %1").arg(result.errorNumber), Prompts::Icon::Critical);
    return false;
}

bool frmMain::portOpen() const
{
    return MSComm1->isOpen();
}

void frmMain::PollSerialPort()
{
    if (!MSComm1->isOpen())
        return;
    m_intake.handlePolled(MSComm1->readAll(), m_monotonic.elapsed());
    showDebugLog();
}

void frmMain::showDebugLog()
{
    // The widget mirrors the bounded log: the new tail is appended, a cut front redraws it.
    const QString &text = m_debugLog.text();
    if (m_debugLog.dropped() != m_shownDropped) {
        txtDebug->setPlainText(text);
        m_shownDropped = m_debugLog.dropped();
    } else if (text.size() > m_shownSize) {
        txtDebug->moveCursor(QTextCursor::End);
        txtDebug->insertPlainText(text.mid(m_shownSize));
    } else {
        return;
    }
    m_shownSize = text.size();
    txtDebug->moveCursor(QTextCursor::End);
}

void frmMain::onCallIn(const QString &text)
{
    if (!txtDebug->isVisible())
        return;
    m_debugLog.append(text + QStringLiteral("\r\n"));
    showDebugLog();
    activateWindow();
}

void frmMain::ShowStatus(const QString &message)
{
    if (txtInfo->text() == message)
        return;
    txtInfo->setStyleSheet(QStringLiteral("QLineEdit { color: blue; }"));
    txtInfo->setText(message);
    m_panelStatus->setText(message);
    timClearMessage.start();
}

void frmMain::scheduleRefresh()
{
    // Right after this station handled a record, so a call shows at once rather than at the next tick.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        RefreshCallBoard();
    });
}

void frmMain::RefreshCallBoard()
{
    if (m_refreshing || m_reconnecting)
        return;
    m_refreshing = true;
    lvwQueue->setUpdatesEnabled(false); // the list changes on screen in one step
    ResizeListviews();
    if (!mQueue.LoadFromDatabase()) {
        lvwQueue->setUpdatesEnabled(true);
        m_refreshing = false;
        const auto conn = m_db.Connection();
        if (!conn || !conn->isOpen())
            reconnect();
        return;
    }
    lvwQueue->clear();
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < mQueue.Count(); ++i) {
        clsCallTransaction &row = mQueue.Items(i);
        const QDateTime start = row.CallStart();
        const QDateTime end = row.CallEnd();
        const auto state = CallBoard::rowState(row.CallCode(), end);
        const QDateTime until = state == CallBoard::RowState::Closed ? end : row.ServerDateTime();
        const QString name = row.CallPointDisplay().isEmpty() ? row.CallPointCode() : row.CallPointDisplay();
        auto *item = new QTreeWidgetItem({name, QLocale().toString(start, mTimeFormat),
                                          CallBoard::FormatCallDuration(CallBoard::secondsBetween(start, until))});
        item->setData(0, Qt::UserRole, QStringLiteral("k%1").arg(row.id()));
        const QColor colour = CallBoard::rowColour(state);
        if (colour.isValid()) {
            for (int c = 0; c < 3; ++c)
                item->setForeground(c, colour);
        }
        items << item;
    }
    lvwQueue->addTopLevelItems(items);
    lvwQueue->setUpdatesEnabled(true);
    m_refreshing = false;
}

void frmMain::UpdateCallDurations()
{
    QCoreApplication::processEvents();
    lvwQueue->setUpdatesEnabled(false);
    for (int i = 0; i < mQueue.Count(); ++i) {
        clsCallTransaction &row = mQueue.Items(i);
        if (row.CallEnd() != zeroDate())
            continue;
        const QString key = QStringLiteral("k%1").arg(row.id());
        const QString text =
            CallBoard::FormatCallDuration(CallBoard::secondsBetween(row.CallStart(), row.ServerDateTime()));
        for (int j = 0; j < lvwQueue->topLevelItemCount(); ++j) {
            QTreeWidgetItem *item = lvwQueue->topLevelItem(j);
            if (item->data(0, Qt::UserRole).toString() == key) {
                item->setText(2, text);
                break;
            }
        }
    }
    lvwQueue->setUpdatesEnabled(true);
}

void frmMain::reconnect()
{
    m_reconnecting = true;
    timCleanQueue.stop();
    const QString target = m_db.ConnectionString();
    bool connected = m_db.ConnectDatabase(target, false);
    while (!connected) {
        hide();
        connected = m_db.ConnectDatabase(target, true);
        if (connected)
            break;
        const QString message = QStringLiteral("Unable to connect to the specified Server (") + productName() +
                                QStringLiteral(" needs to be restarted).");
        if (!MSComm1->isOpen() || m_settings.CancelConnect) {
            m_env.prompts->message(message);
            m_exitCode = 1;
            m_reconnecting = false;
            Q_EMIT exitRequested(1);
            return;
        }
        // Ending would stop the recording of calls: the port stays open, calls go
        // to the journal, and the wait starts again.
        qCWarning(lcStation) << "No database server after the wait; calls are kept in the journal; waiting again";
        m_env.prompts->message(message);
    }
    mQueue.Init(m_db.Connection(), m_settings.AutoRemoveCall);
    if (m_intake.journalPending())
        m_intake.replayJournal();
    show();
    m_reconnecting = false;
    timCleanQueue.start();
}

void frmMain::toggleFromTray()
{
    // A minimised window counts as put away: the double-click brings it back.
    const bool nowVisible = !isVisible() || isMinimized();
    setVisible(nowVisible);
    const int state =
        m_env.store->value(productName(), positionSection(), QStringLiteral("WindowState"), QStringLiteral("0"))
            .toInt();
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
    SettingsStore &store = *m_env.store;
    const QString app = productName();
    if (isMaximized()) {
        store.setValue(app, positionSection(), QStringLiteral("WindowState"), QStringLiteral("2"));
    } else if (!isMinimized()) {
        const QRect g = geometry();
        store.setValue(app, positionSection(), QStringLiteral("Top"), QString::number(pixelsToTwips(g.top())));
        store.setValue(app, positionSection(), QStringLiteral("Left"), QString::number(pixelsToTwips(g.left())));
        store.setValue(app, positionSection(), QStringLiteral("Width"), QString::number(pixelsToTwips(g.width())));
        store.setValue(app, positionSection(), QStringLiteral("Height"), QString::number(pixelsToTwips(g.height())));
        store.setValue(app, positionSection(), QStringLiteral("WindowState"), QStringLiteral("0"));
    }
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
    SettingsStore &store = *m_env.store;
    const QString first = store.value(productName(), QStringLiteral("Remember"),
                                      QStringLiteral("FirstTimeToSystemTray"), QStringLiteral("True"));
    if (first.compare(QStringLiteral("False"), Qt::CaseInsensitive) != 0 && first != u"0") {
        store.setValue(productName(), QStringLiteral("Remember"), QStringLiteral("FirstTimeToSystemTray"),
                       QStringLiteral("False"));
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
    timTimeout.stop();
    timCleanQueue.stop();
    timCallLengths.stop();
    modAudit::LogActivity(m_db.Connection().get(), QStringLiteral("Close ") + productName());
    WindowSettings window;
    window.width = pixelsToTwips(normalGeometry().width());
    window.height = pixelsToTwips(normalGeometry().height());
    window.state = isMaximized() ? 2 : (isMinimized() ? 1 : 0);
    WriteWindowSettings(*m_env.store, window,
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
    Q_EMIT exitRequested(0);
}

void frmMain::exitNow()
{
    // At once: nothing is logged or saved.
    m_unloaded = true;
    Q_EMIT exitRequested(0);
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txtDebug->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        m_debugLog.clear();
        showDebugLog();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
