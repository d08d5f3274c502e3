// The station window against a real database (the engine named by
// QUORVEL_TEST_ENGINE) and a real pseudo-terminal, offscreen, with scripted
// prompts and a stand-in for the notification area.

#include "Faults.h"
#include "PgServer.h"
#include "Pty.h"
#include "ScriptedPrompts.h"
#include "TestDatabases.h"
#include "callpoints/frmCallPointGroups.h"
#include "callpoints/frmCallPoints.h"
#include "calls/DebugLog.h"
#include "database/modAudit.h"
#include "database/modDatabase.h"
#include "platform/Clock.h"
#include "platform/TrayIcon.h"
#include "settings/Product.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "reports/frmRunReport.h"
#include "shell/frmMain.h"
#include "station/BoardModel.h"
#include "station/Station.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

namespace {
// The desktops here have no notification area; this one can pretend to.
struct FakeTray : TrayIcon
{
    bool available{false};
    bool added{false};
    QString tip;
    bool isAvailable() const override { return available; }
    void add(const QIcon &, const QString &t, QMenu *) override
    {
        added = available;
        tip = t;
    }
    void remove() override { added = false; }
    bool isAdded() const override { return added; }
    void setTip(const QString &t) override { tip = t; }
    void showMessage(const QString &, const QString &message) override { messages << message; }
    QStringList messages;
};
} // namespace

class TestFrmMain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void noDataLinkFileEnds();
    void missingDatabase_data();
    void missingDatabase();
    void portThatDoesNotOpen();
    void runModes();
    void reportsMenuOpensOneWindow();
    void reportWindowWithoutItsLists();
    void executiveMode_data();
    void executiveMode();
    void callPointGroupsWindow();
    void boardShowsTheCalls();
    void overdueCallsStandOut_data();
    void overdueCallsStandOut();
    void silenceKeepsNewCallsAudible();
    void closeHidesOrMinimises_data();
    void closeHidesOrMinimises();
    void theTwoExits_data();
    void theTwoExits();
    void testKeys();
    void statusLineAndDebugLog();
    void debugLogStaysBounded();
    void aboutBoxTellsModeAndPort_data();
    void aboutBoxTellsModeAndPort();
    void reconnectsWhenTheServerReturns();
    void callsBeforeTheServerStartsAreKept();
    void setupCallPointsOpensOneEditor();

private:
    std::unique_ptr<frmMain> makeWindow(bool withDataLinkFile = true, qsizetype debugLogLimit = 1024 * 1024);
    void writeSettings(const QByteArray &ini);
    QStringList actions();
    QStringList board();
    void settledBoard();

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<SettingsStore> m_store;
    ScriptedPrompts m_prompts;
    FakeTray m_tray;
    Pty m_pty;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<frmMain> m_window;
};

void TestFrmMain::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QVERIFY(m_pty.isValid());
}

void TestFrmMain::init()
{
    QVERIFY(m_db.dropDatabase());
    auto server = m_db.connect(false);
    QCOMPARE(modDatabase::CreateDatabase(*server, m_db.serverString()).error, QString());
    QCOMPARE(modDatabase::UpgradeDatabase(*server, nullptr, "quilmark").error, QString());
    m_home = std::make_unique<QTemporaryDir>();
    m_store = std::make_unique<SettingsStore>(m_home->filePath("config"));
    m_prompts.clear();
    m_tray.available = false;
    writeSettings("[Settings]\nPort=1\nAlertSound=0\n[Serial]\nPort1=" + m_pty.device().toUtf8() + "\n");
}

void TestFrmMain::cleanup()
{
    m_window.reset();
    m_station.reset();
    m_settings.reset();
}

void TestFrmMain::writeSettings(const QByteArray &ini)
{
    QDir().mkpath(m_store->folder());
    QFile file(m_store->filePath(settingsApplication()));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ini);
}

std::unique_ptr<frmMain> TestFrmMain::makeWindow(bool withDataLinkFile, qsizetype debugLogLimit)
{
    m_window.reset();
    m_station.reset();
    m_settings = std::make_unique<Settings>(*m_store);
    Station::Options options;
    options.udlPath = withDataLinkFile ? m_db.writeDataLinkFile() : m_home->filePath("none/DatabaseConnector.UDL");
    options.journalPath = m_home->filePath("journal");
    options.waitTimings = {15, 29, std::chrono::milliseconds(10)};
    options.debugLogLimit = debugLogLimit;
    m_station = std::make_unique<Station>(*m_settings, m_prompts, Clock::system(), options);
    frmMain::Environment env;
    env.station = m_station.get();
    env.prompts = &m_prompts;
    env.tray = &m_tray;
    env.showSplash = false;
    return std::make_unique<frmMain>(env);
}

QStringList TestFrmMain::actions()
{
    QStringList result;
    // The lines are written on the log's own thread: those logged so far first.
    modAudit::waitUntilLogged(std::chrono::seconds(60));
    auto conn = m_db.connect(true);
    auto r = conn->runText("SELECT Action FROM AppActivity ORDER BY ID");
    while (r.query.next())
        result << r.query.value(0).toString();
    return result;
}

// Each row as "key|name|colour", the colour "-" for the list's own.
QStringList TestFrmMain::board()
{
    auto *list = m_window->findChild<QTreeView *>("lvwQueue");
    QStringList rows;
    const QAbstractItemModel *model = list ? list->model() : nullptr;
    for (int i = 0; model && i < model->rowCount(); ++i) {
        const QModelIndex index = model->index(i, 0);
        const QVariant colour = index.data(Qt::ForegroundRole);
        rows << index.data(Qt::UserRole).toString() + '|' + index.data().toString() + '|' +
                    (colour.isValid() ? colour.value<QColor>().name() : QString("-"));
    }
    return rows;
}

// Once every record handed to the database thread is answered, a reload asked now drawn on the board.
void TestFrmMain::settledBoard()
{
    QTRY_VERIFY(!m_station->intake().writing() && m_station->intake().pendingRecords().isEmpty());
    m_window->RefreshCallBoard();
    QTRY_VERIFY(!m_station->boardReloading());
}

void TestFrmMain::noDataLinkFileEnds()
{
    m_window = makeWindow(false);
    QVERIFY(!m_window->Load());
    QVERIFY(m_window->exitCode() != 0);
    QVERIFY(m_prompts.texts().contains("Failed to create DatabaseConnector.UDL or Cancel was selected."));
    QVERIFY(!m_window->isVisible());
}

void TestFrmMain::missingDatabase_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addRow("Yes creates it") << true;
    QTest::addRow("No ends") << false;
}

void TestFrmMain::missingDatabase()
{
    QFETCH(bool, yes);
    QVERIFY(m_db.dropDatabase());
    m_prompts.queueAnswer(yes ? Prompts::Answer::Yes : Prompts::Answer::No);
    m_window = makeWindow();
    QCOMPARE(m_window->Load(), yes);
    QVERIFY(m_prompts.texts().first().startsWith("The specified Server could be contacted"));
    QCOMPARE(m_window->isVisible(), yes);
    if (yes)
        QCOMPARE(actions(), QStringList{"Started Zelcor Monitor - Server Edition"});
}

void TestFrmMain::portThatDoesNotOpen()
{
    writeSettings("[Settings]\nPort=7\n[Serial]\nPort7=" + m_home->filePath("no-such-tty").toUtf8() + "\n");
    m_window = makeWindow();
    QVERIFY(m_window->Load());
    const auto shown = m_prompts.shown();
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown[0].title.startsWith("Error "), qPrintable(shown[0].title));
    QCOMPARE(shown[0].icon, Prompts::Icon::Critical);
    QCOMPARE(shown[1].text, "Could not open Port 7");
    QCOMPARE(shown[1].title, "Port Error");
    QVERIFY(!m_window->portOpen());

    // Once the settings name a working device, calls are recorded.
    writeSettings("[Settings]\nPort=7\nAlertSound=0\n[Serial]\nPort7=" + m_pty.device().toUtf8() + "\n");
    QVERIFY(m_window->TestAndOpenPort());
    QVERIFY(m_pty.write("NN0007\r"));
    QTRY_COMPARE_WITH_TIMEOUT(board().size(), 1, 5000);
}

void TestFrmMain::runModes()
{
    writeSettings("[Settings]\nPort=0\nFunctionalityMode=1\n");
    m_window = makeWindow();
    QVERIFY(m_window->Load());
    QVERIFY(m_prompts.shown().isEmpty()); // port 0: no port, no message
    auto *reports = m_window->findChild<QAction *>("mnuReports");
    QVERIFY(reports && !reports->isVisible());
    QVERIFY(!m_window->findChild<QAction *>("mnuFileWhatsNew")->isVisible());
    QVERIFY(m_window->isVisible());
    // Hidden, the item opens nothing another way either.
    reports->trigger();
    QVERIFY(!m_window->reportWindow());
}

void TestFrmMain::reportsMenuOpensOneWindow()
{
    writeSettings("[Settings]\nPort=0\n");
    m_window = makeWindow();
    QVERIFY(m_window->Load());
    auto *reports = m_window->findChild<QAction *>("mnuReports");
    QVERIFY(reports && reports->isVisible());
    QCOMPARE(reports->text(), "&Reports");
    QVERIFY(!reports->menu()); // a top-level item without sub-items
    reports->trigger();
    QPointer<frmRunReport> window = m_window->reportWindow();
    QVERIFY(window && window->isVisible());
    // Its lists come from a job off the window's thread.
    QTRY_VERIFY(!window->loading());
    QCOMPARE(window->windowModality(), Qt::NonModal);
    QVERIFY(m_window->isVisible());
    // Outside executive mode the report window has no Setup menu.
    QVERIFY(!window->findChild<QMenuBar *>("mnuBar")->isVisible());

    // Asked for again while loaded: the same window, its lists as they were read.
    auto conn = m_db.connect(true);
    QVERIFY(conn->runText("INSERT INTO CallPointGroups (Name, StartRange, EndRange) VALUES ('North', 2000, 2999)").ok());
    reports->trigger();
    QCOMPARE(m_window->reportWindow(), window.data());
    QCOMPARE(window->findChild<QComboBox *>("cboCallPointGroups")->count(), 2);

    // Closed, it is unloaded and the station goes on; opened again, it reads the lists afresh.
    QTest::mouseClick(window->findChild<QPushButton *>("cmdClose"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window);
    QVERIFY(m_window->isVisible());
    reports->trigger();
    QTRY_VERIFY(!m_window->reportWindow()->loading());
    QCOMPARE(m_window->reportWindow()->findChild<QComboBox *>("cboCallPointGroups")->count(), 3);
}

void TestFrmMain::reportWindowWithoutItsLists()
{
    writeSettings("[Settings]\nPort=0\n");
    m_window = makeWindow();
    QVERIFY(m_window->Load());
    auto conn = m_db.connect(true);
    QVERIFY(conn->runText("DROP TABLE QuickPicks").ok());
    m_window->findChild<QAction *>("mnuReports")->trigger();
    // Shown at once; once the lists are known to be unreadable it goes, with one message why.
    QTRY_COMPARE(m_prompts.shown().size(), 1);
    QVERIFY2(m_prompts.shown().first().text.startsWith("The report window could not be opened.\n\n") &&
                 m_prompts.shown().first().text.size() > 45,
             qPrintable(m_prompts.shown().first().text));
    QCOMPARE(m_prompts.shown().first().icon, Prompts::Icon::Critical);
    QTRY_VERIFY(!m_window->reportWindow());
    QVERIFY(m_window->isVisible());
}

void TestFrmMain::executiveMode_data()
{
    QTest::addColumn<bool>("closeButton");
    QTest::addRow("Close ends at once") << true;
    QTest::addRow("the title-bar box ends in order") << false;
}

void TestFrmMain::executiveMode()
{
    QFETCH(bool, closeButton);
    writeSettings("[Settings]\nPort=0\nFunctionalityMode=2\n");
    m_window = makeWindow();
    QSignalSpy exits(m_window.get(), &frmMain::exitRequested);
    QVERIFY(m_window->Load());
    // Only the report window shows; the station works on behind it.
    frmRunReport *reports = m_window->reportWindow();
    QVERIFY(reports);
    QWidgetList visible;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            visible << w;
    }
    QCOMPARE(visible, QWidgetList{reports});
    QVERIFY(m_station->Connection()->isOpen());
    // Brought forward (a second start, the notification area), it is the report window that shows.
    reports->hide();
    m_window->showStation();
    QVERIFY(reports->isVisible());
    QVERIFY(!m_window->isVisible());

    // Setup > Settings... opens the settings window, modal over the report window.
    QString opened;
    QTimer::singleShot(0, this, [&opened] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal) {
            opened = modal->objectName() + " over " + modal->parentWidget()->objectName();
            modal->close();
        }
    });
    auto *settings = reports->findChild<QAction *>("mnuSetupSettings");
    QVERIFY(reports->findChild<QMenuBar *>("mnuBar")->isVisible());
    QVERIFY(settings && settings->isVisible());
    settings->trigger();
    QCOMPARE(opened, "frmSettings over frmRunReport");
    QCOMPARE(exits.size(), 0);
    QCOMPARE(actions().size(), 2); // started, and the settings window opened

    // Either way out ends the program: no station is left without a window.
    if (closeButton)
        QTest::mouseClick(reports->findChild<QPushButton *>("cmdClose"), Qt::LeftButton);
    else
        reports->close();
    QCOMPARE(exits.size(), 1);
    QCOMPARE(exits.first().first().toInt(), 0);
    // Close leaves at once, as File Exit does; the box in order, as the tray's exit does.
    QCOMPARE(actions().size(), closeButton ? 2 : 3);
    QCOMPARE(actions().last() == "Close Zelcor Monitor - Server Edition", !closeButton);
}

void TestFrmMain::callPointGroupsWindow()
{
    writeSettings("[Settings]\nPort=0\n");
    m_window = makeWindow();
    QVERIFY(m_window->Load());
    auto *entry = m_window->findChild<QAction *>("mnuSetupCallPointGroups");
    QVERIFY(entry);
    QCOMPARE(entry->text(), "Setup Call Point &Groups...");
    QCOMPARE(entry->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));

    // Outside administrator mode the entry opens nothing, even when triggered by its shortcut.
    QVERIFY(!m_station->adminMode());
    entry->trigger();
    QVERIFY(!m_window->callPointGroupsWindow());

    m_station->setAdminMode(true);
    entry->trigger();
    QPointer<frmCallPointGroups> groups = m_window->callPointGroupsWindow();
    QVERIFY(groups);
    QVERIFY(groups->isVisible());
    QCOMPARE(groups->windowModality(), Qt::NonModal);
    QVERIFY(groups->isWindow());
    auto *list = groups->findChild<QTreeWidget *>("lvwItems");
    QTRY_COMPARE(list->topLevelItemCount(), 2);

    // Asked for again while open: the same window, its list not reloaded.
    auto conn = m_db.connect(true);
    QVERIFY(
        conn->runText("INSERT INTO CallPointGroups (Name, StartRange, EndRange) VALUES ('North', 2000, 2999)").ok());
    entry->trigger();
    QCOMPARE(m_window->callPointGroupsWindow(), groups.data());
    QVERIFY(!groups->isBusy());
    QCOMPARE(list->topLevelItemCount(), 2);

    // Closed, it is gone; opened again, it reads the table afresh.
    groups->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!groups);
    entry->trigger();
    QVERIFY(m_window->callPointGroupsWindow());
    QTRY_COMPARE(m_window->callPointGroupsWindow()->findChild<QTreeWidget *>("lvwItems")->topLevelItemCount(), 3);
}

void TestFrmMain::boardShowsTheCalls()
{
    writeSettings("[Settings]\nPort=0\n");
    m_window = makeWindow();
    QVERIFY(m_window->Load());
    QVERIFY(board().isEmpty());
    auto conn = m_db.connect(true);
    auto now = conn->run(Sql::Id::ServerTime);
    QVERIFY(now.query.next());
    const QDateTime server = DbConnection::toDateTime(now.query.value(0));
    now.query.finish();
    auto insert = [&](const QString &point, const QString &code, const QDateTime &end, int closed) {
        QVERIFY(conn->runText("INSERT INTO CallTransactions (CallPointCode, CallPoint, CallStart, CallEnd, CallCode, "
                              "CallType, CallClosed) VALUES (?, ?, ?, ?, ?, '', ?)",
                              {point, point == "0004" ? "" : "Room " + point, server.addSecs(-100), end, code, closed})
                    .ok());
    };
    insert("0001", "NN", zeroDate(), 0);
    insert("0002", "NA", zeroDate(), 0);
    insert("0003", "NN", server.addSecs(-2), 1);
    insert("0004", "NN", server.addSecs(-8), 1);
    settledBoard();
    QStringList keys;
    auto ids = conn->runText("SELECT TransID FROM CallTransactions ORDER BY TransID");
    while (ids.query.next())
        keys << "k" + ids.query.value(0).toString();
    QCOMPARE(board(),
             (QStringList{keys[1] + "|Room 0002|#ff0000", keys[0] + "|Room 0001|-", keys[2] + "|Room 0003|#00ff00"}));
    auto *list = m_window->findChild<QTreeView *>("lvwQueue");
    QCOMPARE(list->model()->index(2, 2).data().toString(), "01:38"); // closed: its final duration
}

void TestFrmMain::overdueCallsStandOut_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("overdue");
    QTest::addColumn<bool>("escalated");
    QTest::addRow("overdue after a minute") << QByteArray("AssistOverdueSeconds=60\n") << true << false;
    QTest::addRow("overdue, then raised") << QByteArray("AssistOverdueSeconds=60\nAssistEscalateSeconds=90\n") << true
                                          << true;
    QTest::addRow("everything off: the board as it always was")
        << QByteArray("AssistReminderSeconds=0\nNormalReminderSeconds=0\nAssistOverdueSeconds=0\n"
                      "NormalOverdueSeconds=0\n")
        << false << false;
}

void TestFrmMain::overdueCallsStandOut()
{
    // An assist call open for 100 s and a normal one: the assist call is overdue after a
    // minute. Its row says so in words, the status bar and the tray's tip count it, the
    // tray tells it once, and the activity log holds one line for it.
    QFETCH(QByteArray, settings);
    QFETCH(bool, overdue);
    QFETCH(bool, escalated);
    m_tray.available = true;
    m_tray.messages.clear();
    writeSettings("[Settings]\nPort=0\n" + settings);
    m_window = makeWindow();
    QVERIFY(m_window->Load());
    m_window->show();
    if (escalated)
        m_window->hide(); // put away in the tray: the escalation brings it back
    auto conn = m_db.connect(true);
    auto now = conn->run(Sql::Id::ServerTime);
    QVERIFY(now.query.next());
    const QDateTime server = DbConnection::toDateTime(now.query.value(0));
    now.query.finish();
    for (const QString point : {"0001", "0002"}) {
        QVERIFY(conn->runText("INSERT INTO CallTransactions (CallPointCode, CallPoint, CallStart, CallEnd, CallCode, "
                              "CallType, CallClosed) VALUES (?, ?, ?, ?, ?, '', 0)",
                              {point, "Room " + point, server.addSecs(-100), zeroDate(), point == "0002" ? "NA" : "NN"})
                    .ok());
    }
    settledBoard();
    auto *list = m_window->findChild<QTreeView *>("lvwQueue");
    auto *panel = m_window->findChild<QLabel *>("StatusBarOverdue");
    QVERIFY(list && panel);
    const QAbstractItemModel *model = list->model();
    QCOMPARE(model->rowCount(), 2);
    const auto rowOf = [model](const QString &point) {
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->index(r, 0).data(BoardModel::PointCodeRole).toString() == point)
                return r;
        }
        return -1;
    };
    if (!overdue) {
        QTest::qWait(2500); // two ticks of the reminders' clock
        QCOMPARE(model->index(rowOf("0002"), 0).data().toString(), "Room 0002");
        QVERIFY(panel->isHidden());
        QCOMPARE(m_tray.tip, "Quorvel");
        QVERIFY(m_tray.messages.isEmpty());
        QVERIFY(!actions().join('\n').contains("overdue"));
        return;
    }
    QTRY_COMPARE(model->index(rowOf("0002"), 0).data().toString(), "Room 0002  OVERDUE");
    QVERIFY(model->index(rowOf("0002"), 0).data(BoardModel::OverdueRole).toBool());
    QCOMPARE(model->index(rowOf("0001"), 0).data().toString(), "Room 0001");
    // Inverted in one phase of the blink: white on the assist colour.
    QTRY_VERIFY(model->index(rowOf("0002"), 0).data(Qt::BackgroundRole).value<QColor>() == QColor(255, 0, 0) &&
                model->index(rowOf("0002"), 0).data(Qt::ForegroundRole).value<QColor>() == QColor(Qt::white));
    QTRY_VERIFY(panel->isVisible());
    QVERIFY2(panel->text().startsWith("1 call overdue, longest 1:4"), qPrintable(panel->text()));
    QVERIFY2(m_tray.tip.startsWith("Quorvel: 1 call overdue, longest 1:4"), qPrintable(m_tray.tip));
    if (qEnvironmentVariableIsSet("QUORVEL_TEST_GRABS")) {
        QTRY_VERIFY(model->index(rowOf("0002"), 0).data(Qt::BackgroundRole).isValid());
        m_window->grab().save(qEnvironmentVariable("QUORVEL_TEST_GRABS") + "/overdue-board.png");
    }
    QTest::qWait(2500); // told once, however many ticks follow
    QCOMPARE(m_tray.messages.filter("is overdue").size(), 1);
    const QStringList logged = actions().filter("overdue");
    QCOMPARE(logged, QStringList{"Call 0002 Room 0002 overdue after 1:00"});
    if (escalated) {
        QVERIFY(m_window->isVisible());
        QCOMPARE(m_tray.messages.filter("is still waiting").size(), 1);
    }
}

void TestFrmMain::silenceKeepsNewCallsAudible()
{
    // Reminders every second; Ctrl+M silences the call open now. A call that arrives
    // during the silence sounds at once and is reminded; the silenced one is not, and
    // stays on the board. The activity log holds one line for the silence.
    RecordingSounds sounds;
    writeSettings("[Settings]\nPort=1\nAlertSound=1\nAssistReminderSeconds=1\nSilenceMinutes=1\n[Serial]\nPort1=" +
                  m_pty.device().toUtf8() + "\n");
    m_window = makeWindow();
    m_station->setSoundPlayer(&sounds);
    QVERIFY(m_window->Load());
    m_window->show();
    auto *silence = m_window->findChild<QAction *>("actSilenceReminders");
    QVERIFY(silence);
    QVERIFY(!silence->isEnabled()); // nothing open to silence

    QSignalSpy reminders(m_station.get(), &Station::reminderDue);
    QVERIFY(m_pty.write("NA0001\r"));
    QTRY_VERIFY_WITH_TIMEOUT(reminders.size() >= 1, 5000);
    QTRY_VERIFY(silence->isEnabled());
    QCOMPARE(silence->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    silence->trigger();
    QVERIFY(m_station->remindersSilenced());
    QVERIFY(!silence->isEnabled());
    reminders.clear();
    sounds.played.clear();

    QVERIFY(m_pty.write("NA0002\r"));
    QTRY_COMPARE(sounds.played.value(0), "SystemAsterisk"); // its arrival, at once
    QTest::qWait(3500);
    QStringList remindedPoints;
    for (const QList<QVariant> &args : reminders)
        remindedPoints << args[0].value<BoardRow>().pointCode;
    QVERIFY2(!remindedPoints.isEmpty() && remindedPoints.filter("0001").isEmpty(),
             qPrintable(remindedPoints.join(' ')));
    QCOMPARE(board().size(), 2); // silenced, not hidden
    QCOMPARE(actions().filter("silenced"), QStringList{"Reminders silenced for 1 minute"});
}

void TestFrmMain::closeHidesOrMinimises_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addRow("notification area") << true;
    QTest::addRow("no notification area") << false;
}

void TestFrmMain::closeHidesOrMinimises()
{
    QFETCH(bool, tray);
    m_tray.available = tray;
    writeSettings("[Settings]\nPort=0\n");
    m_window = makeWindow();
    QVERIFY(m_window->Load());
    QCOMPARE(m_tray.added, tray);
    QCOMPARE(m_tray.tip, "Quorvel");
    m_prompts.clear();
    m_window->close();
    QCOMPARE(m_window->isVisible(), !tray);
    if (!tray)
        QVERIFY(m_window->isMinimized());
    QCOMPARE(m_prompts.shown().size(), 1);
    QVERIFY(
        m_prompts.texts().first().endsWith("is still running from the System Tray at the lower-right of your screen"));
    m_window->toggleFromTray();
    QVERIFY(m_window->isVisible());
    m_window->close();
    QCOMPARE(m_prompts.shown().size(), 1); // the notice comes once
    QCOMPARE(actions(), QStringList{"Started Zelcor Monitor - Server Edition"});
}

void TestFrmMain::theTwoExits_data()
{
    QTest::addColumn<bool>("fromTray");
    QTest::addRow("Exit Quorvel") << true;
    QTest::addRow("File Exit") << false;
}

void TestFrmMain::theTwoExits()
{
    QFETCH(bool, fromTray);
    writeSettings("[Settings]\nPort=0\n");
    m_window = makeWindow();
    QSignalSpy exits(m_window.get(), &frmMain::exitRequested);
    QVERIFY(m_window->Load());
    if (fromTray)
        m_window->findChild<QAction *>("mnuSysTrayExit")->trigger();
    else
        m_window->findChild<QAction *>("mnuFileExit")->trigger();
    // The program ends: its loop is told to, with 0.
    QCOMPARE(exits.size(), 1);
    QCOMPARE(exits.first().first().toInt(), 0);
    // What the program does once its loop has ended.
    m_station->stop();
    QString closes;
    QVERIFY2(m_db.toolQuery("SELECT COUNT(*) FROM AppActivity WHERE Action = 'Close Zelcor Monitor - Server Edition'",
                            &closes),
             qPrintable(m_db.errorString()));
    QCOMPARE(closes, fromTray ? QString("1") : QString("0"));
    QStringList expected{"Started Zelcor Monitor - Server Edition"};
    if (fromTray)
        expected << "Close Zelcor Monitor - Server Edition";
    QCOMPARE(actions(), expected);
    QCOMPARE(m_store->value(settingsApplication(), "Window", "Width").isEmpty(), !fromTray);
    QCOMPARE(m_store->value(settingsApplication(), "Window", "QueueColumn1").isEmpty(), !fromTray);
}

void TestFrmMain::testKeys()
{
    writeSettings("[Settings]\nPort=0\n");
    m_window = makeWindow();
    QVERIFY(m_window->Load());
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *debug = m_window->findChild<QPlainTextEdit *>("txtDebug");
    QVERIFY(!debug->isVisible());
    QTest::keyClick(m_window.get(), Qt::Key_3, Qt::ControlModifier);
    settledBoard();
    QVERIFY(board().isEmpty());

    QTest::keyClick(m_window.get(), Qt::Key_D, Qt::ControlModifier);
    QVERIFY(debug->isVisible());
    QTest::keyClick(m_window.get(), Qt::Key_3, Qt::ControlModifier);
    QTRY_COMPARE(board().size(), 1);
    QVERIFY(board().first().contains("|2001|"));
    QVERIFY(debug->toPlainText().contains("NN2001"));

    // Ctrl+1 waits about a second before its record, the window still answering.
    QTest::keyClick(m_window.get(), Qt::Key_1, Qt::ControlModifier);
    QVERIFY(board().size() == 1);
    QTRY_COMPARE_WITH_TIMEOUT(board().size(), 2, 5000);
    // Ctrl+9 clears 0002 (nothing open there) and opens 0001 (already open): nothing new.
    QTest::keyClick(m_window.get(), Qt::Key_9, Qt::ControlModifier);
    QTest::keyClick(m_window.get(), Qt::Key_D, Qt::ControlModifier);
    QVERIFY(!debug->isVisible());
    QTest::keyClick(m_window.get(), Qt::Key_4, Qt::ControlModifier); // hidden log: ignored
    settledBoard();
    QCOMPARE(board().size(), 2);
    QVERIFY(!board().join(' ').contains("#00ff00"));
}

void TestFrmMain::statusLineAndDebugLog()
{
    writeSettings("[Settings]\nPort=1\nAlertSound=0\nStatusRefreshTime=1\n[Serial]\nPort1=" + m_pty.device().toUtf8() +
                  "\n");
    m_window = makeWindow();
    QVERIFY(m_window->Load());
    auto *info = m_window->findChild<QLineEdit *>("txtInfo");
    auto *panel = m_window->findChild<QLabel *>("StatusBar1Panel3");
    auto *debug = m_window->findChild<QPlainTextEdit *>("txtDebug");
    QCOMPARE(info->text(), "Status: Processing");
    QCOMPARE(panel->text(), "Status: Waiting");
    QSignalSpy changed(&m_window->queue(), &clsQueueItems::Changed);
    QVERIFY(m_pty.write("NA0001\rNN0002\r"));
    QTRY_COMPARE_WITH_TIMEOUT(info->text(), "Status: Incoming Call", 3000);
    QCOMPARE(panel->text(), "Status: Incoming Call");
    QVERIFY(info->styleSheet().contains("blue"));
    QTRY_COMPARE(changed.count(), 2); // once each is stored
    // One poll, one line in the (hidden) debug log, stamped with the time.
    QCOMPARE(debug->toPlainText().count("NA0001"), 1);
    QVERIFY2(QRegularExpression("^NA0001\\s*NN0002\\s* \\d{1,2}:\\d{2}").match(debug->toPlainText()).hasMatch(),
             qPrintable(debug->toPlainText()));
    QTRY_COMPARE_WITH_TIMEOUT(info->text(), "Status: Processing", 3000);
    QVERIFY(info->styleSheet().contains("black"));
    // A double-click empties the log.
    debug->show();
    QTest::mouseDClick(debug->viewport(), Qt::LeftButton);
    QVERIFY(debug->toPlainText().isEmpty());
}

void TestFrmMain::debugLogStaysBounded()
{
    // Past its bound the widget keeps following the log: the newest text at its end, no more than the bound.
    constexpr qsizetype limit = 300;
    m_window = makeWindow(true, limit);
    QVERIFY(m_window->Load());
    auto *debug = m_window->findChild<QPlainTextEdit *>("txtDebug");
    const DebugLog &log = m_station->debugLog();
    for (int i = 1; i <= 12; ++i) {
        const qint64 before = log.dropped() + log.text().size();
        QVERIFY(m_pty.write(QStringLiteral("NN%1\rNC%1\r").arg(i, 4, 10, QLatin1Char('0')).toLatin1()));
        QTRY_VERIFY(log.dropped() + log.text().size() > before);
    }
    QVERIFY(log.dropped() > 0);
    const QString shown = debug->toPlainText();
    QString expected = log.text();
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QVERIFY2(shown.size() <= limit, qPrintable(shown));
    QVERIFY2(shown.size() > limit / 2, qPrintable(shown));
    QCOMPARE(shown.right(std::min(shown.size(), expected.size()) - 1),
             expected.right(std::min(shown.size(), expected.size()) - 1));
    QVERIFY(shown.contains("NC0012"));
}

void TestFrmMain::aboutBoxTellsModeAndPort_data()
{
    QTest::addColumn<bool>("withPort");
    QTest::addColumn<QString>("portLine");
    QTest::addRow("port open") << true << "COM Port: 1 - Settings: 4800,n,8,1";
    QTest::addRow("no port") << false << "COM Port: Disabled";
}

void TestFrmMain::aboutBoxTellsModeAndPort()
{
    QFETCH(bool, withPort);
    QFETCH(QString, portLine);
    if (withPort)
        writeSettings("[Settings]\nPort=1\nFunctionalityMode=1\n[Serial]\nPort1=" + m_pty.device().toUtf8() + "\n");
    else
        writeSettings("[Settings]\nPort=0\nFunctionalityMode=1\n");
    m_window = makeWindow();
    QVERIFY(m_window->Load());
    QStringList lines;
    // The About box is modal: read it from inside its own event loop, then close it with Escape.
    QTimer::singleShot(200, this, [&] {
        QWidget *about = QApplication::activeModalWidget();
        if (!about)
            return;
        for (const char *name : {"lblAdditionalInfo", "lblAdditionalInfo2"}) {
            if (auto *label = about->findChild<QLabel *>(name))
                lines << label->text();
        }
        QTest::keyClick(about, Qt::Key_Escape);
    });
    m_window->findChild<QAction *>("mnuAbout")->trigger();
    QCOMPARE(lines, (QStringList{portLine, "Relay Mode"}));
}

void TestFrmMain::reconnectsWhenTheServerReturns()
{
    if (m_db.engine() != Engine::PostgreSql)
        return; // a file does not go away like a server
    m_window = makeWindow();
    QVERIFY(m_window->Load());
    QVERIFY(m_pty.write("NA0001\r"));
    // Stored and read back: a row of the database, not the arrival's own entry.
    QTRY_VERIFY_WITH_TIMEOUT(board().size() == 1 && board().first().startsWith('k'), 5000);

    QVERIFY(m_db.server()->stop());
    bool visibleDuringWait = false;
    QStringList boardDuringWait;
    QString statusDuringWait;
    QString pendingDuration;
    bool pendingItalic = false;
    bool started = false;
    // While the wait runs: a call arrives, the window is checked, the server comes back.
    // The known call's duration, early and late in the wait: it goes on running.
    auto knownDuration = [this] {
        auto *list = m_window->findChild<QTreeView *>("lvwQueue");
        const QStringList parts =
            list->model()->rowCount() > 0 ? list->model()->index(0, 2).data().toString().split(':') : QStringList();
        return parts.size() == 2 ? parts[0].toInt() * 60 + parts[1].toInt() : -1;
    };
    int durationEarly = -1;
    int durationLate = -1;
    QTimer::singleShot(1000, this, [&] {
        statusDuringWait = m_window->findChild<QLineEdit *>("txtInfo")->text();
        durationEarly = knownDuration();
    });
    QTimer::singleShot(1500, this, [&] { m_pty.write("NN0002\r"); });
    QTimer::singleShot(3000, this, [&] {
        visibleDuringWait = m_window->isVisible();
        boardDuringWait = board();
        durationLate = knownDuration();
        if (auto *list = m_window->findChild<QTreeView *>("lvwQueue"); list && list->model()->rowCount() > 1) {
            pendingDuration = list->model()->index(1, 2).data().toString();
            pendingItalic = list->model()->index(1, 0).data(Qt::FontRole).value<QFont>().italic();
        }
        started = m_db.server()->start();
    });
    m_window->RefreshCallBoard(); // the database thread notices the lost connection, and the station waits
    QTRY_VERIFY_WITH_TIMEOUT(started, 10000);
    // The board stays up with the calls it knew, and says why nothing is stored.
    QVERIFY(visibleDuringWait);
    QVERIFY2(boardDuringWait.join(' ').contains("|0001|"), qPrintable(boardDuringWait.join(' ')));
    // The call pressed during the outage is on the board at once (a normal call: the
    // list's own colour), marked as not stored yet.
    QVERIFY2(boardDuringWait.contains("pending|0002|-"), qPrintable(boardDuringWait.join(' ')));
    QVERIFY2(pendingDuration == "NOT STORED" && pendingItalic, qPrintable(pendingDuration));
    QVERIFY2(statusDuringWait.contains("Database unavailable"), qPrintable(statusDuringWait));
    // Its duration ran on by this computer's clock, 2 s apart (the durations are rewritten every second).
    QVERIFY2(durationEarly >= 0 && durationLate >= durationEarly + 1,
             qPrintable(QString("%1 s, then %2 s").arg(durationEarly).arg(durationLate)));
    QVERIFY(m_window->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(board().size(), 2, 8000);
    QVERIFY(board().join(' ').contains("|0002|"));
}

void TestFrmMain::callsBeforeTheServerStartsAreKept()
{
    if (m_db.engine() != Engine::PostgreSql)
        return;
    // The station starts before its server: a call pressed during the wait is kept and written.
    QVERIFY(m_db.server()->stop());
    m_window = makeWindow();
    bool started = false;
    QTimer::singleShot(800, this, [&] { m_pty.write("NA0005\r"); });
    QTimer::singleShot(2500, this, [&] { started = m_db.server()->start(); });
    QVERIFY(m_window->Load());
    QVERIFY(started);
    QTRY_COMPARE_WITH_TIMEOUT(board().size(), 1, 5000);
    QVERIFY(board().first().contains("|0005|#ff0000"));
}

void TestFrmMain::setupCallPointsOpensOneEditor()
{
    writeSettings("[Settings]\nPort=0\n");
    m_window = makeWindow();
    QVERIFY(m_window->Load());
    auto *entry = m_window->findChild<QAction *>("mnuSetupCallPoints");
    QCOMPARE(entry->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    entry->trigger();
    QList<frmCallPoints *> editors = m_window->findChildren<frmCallPoints *>();
    QCOMPARE(editors.size(), 1);
    QPointer<frmCallPoints> editor = editors.first();
    QVERIFY(editor->isVisible());
    QVERIFY(!editor->isModal());
    // The editor reads the station's database: its two groups.
    QTRY_COMPARE(editor->findChild<QComboBox *>("cboGroupings")->count(), 2);

    // Again while it is open: the same window.
    entry->trigger();
    QCOMPARE(m_window->findChildren<frmCallPoints *>(), editors);

    // Closed, it is gone; the next choice opens a fresh one.
    editor->close();
    QTRY_VERIFY(editor.isNull());
    entry->trigger();
    QCOMPARE(m_window->findChildren<frmCallPoints *>().size(), 1);
    QTRY_VERIFY(!m_window->findChild<frmCallPoints *>()->isBusy());
}

QTEST_MAIN(TestFrmMain)
#include "tst_frmmain.moc"
