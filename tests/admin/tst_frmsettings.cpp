// The settings window, administrator mode and the administrator password on a
// running station window: a real database (the engine named by
// QUORVEL_TEST_ENGINE), real pseudo-terminals as serial ports, offscreen, with
// scripted prompts and XDG_CONFIG_HOME in a temporary folder.

#include "Faults.h"
#include "LoopTicks.h"
#include "PgServer.h"
#include "Pty.h"
#include "ScriptedPrompts.h"
#include "TestDatabases.h"
#include "admin/AdminPassword.h"
#include "admin/BoardPassword.h"
#include "database/modAudit.h"
#include "database/modDatabase.h"
#include "platform/Clock.h"
#include "platform/TrayIcon.h"
#include "settings/Product.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "settings/frmSettings.h"
#include "shell/frmMain.h"
#include "station/Station.h"
#include "WebBoard.h"
#include "WebBoardService.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSettings>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace std::chrono_literals;

namespace {
// A tray that is not available and takes no icon. startWindow() hands it to the main window, so
// the tests do not depend on the desktop they run on.
struct NoTray : TrayIcon
{
    bool isAvailable() const override { return false; }
    void add(const QIcon &, const QString &, QMenu *) override {}
    void remove() override {}
    bool isAdded() const override { return false; }
};

// Marks a cancelled prompt in the data tables, where a text column cannot tell Cancel from an
// empty answer. scripted() turns it into nullopt. boardPassword_data() spells the same text out,
// so the two have to stay equal.
const QString kCancel = QStringLiteral("<cancel>");

std::optional<QString> scripted(const QString &answer)
{
    return answer == kCancel ? std::nullopt : std::optional<QString>(answer);
}

// The keys a save writes into the [Settings] group, whether changed or not.
// applyReachesTheRunningStation() and okSavesAndCloses() compare the sorted list with the file, so
// a setting added to the window in that group has to be added here too. The web board's keys lie
// in a group of their own and are not listed.
const QStringList kDialogKeys{
    "AutoRemoveCall",        "StatusRefreshTime",     "CalculateCallLength",  "Port",
    "AlertSound",            "NormalSound",           "CommPortGlimra",       "DisplayFontSize",
    "ShowColumnInitiated",   "ShowColumnDuration",    "ColumnLocationText",   "ColumnInitiatedText",
    "ColumnDurationText",    "Use24HourClock",        "HideHeaderBar",        "FunctionalityMode",
    "AssistReminderSeconds", "NormalReminderSeconds", "AssistOverdueSeconds", "NormalOverdueSeconds",
    "AssistEscalateSeconds", "NormalEscalateSeconds", "SilenceMinutes",       "AssistReminderSound",
    "NormalReminderSound"};

// The Reminders tab's boxes with their keys, in the order of ReminderSettings.
const QList<QPair<const char *, QString>> kReminderBoxes{
    {"txtAssistReminderSeconds", "AssistReminderSeconds"}, {"txtNormalReminderSeconds", "NormalReminderSeconds"},
    {"txtAssistOverdueSeconds", "AssistOverdueSeconds"},   {"txtNormalOverdueSeconds", "NormalOverdueSeconds"},
    {"txtAssistEscalateSeconds", "AssistEscalateSeconds"}, {"txtNormalEscalateSeconds", "NormalEscalateSeconds"},
    {"txtSilenceMinutes", "SilenceMinutes"},               {"txtAssistReminderSound", "AssistReminderSound"},
    {"txtNormalReminderSound", "NormalReminderSound"},
};

// A station's reminder settings as the tab's texts, in the order of kReminderBoxes.
QStringList reminderTexts(const ReminderSettings &r)
{
    QStringList texts;
    // Seven numbers first, then the two sound names. The tests compare these texts with the boxes
    // by position, so a changed order here would set unrelated fields against each other.
    for (const qint32 v : {r.assistReminder, r.normalReminder, r.assistOverdue, r.normalOverdue, r.assistEscalate,
                           r.normalEscalate, r.silenceMinutes})
        texts << QString::number(v);
    return texts << r.assistSound << r.normalSound;
}

// A TCP port nobody listens on at the moment.
quint16 freePort()
{
    // Listening on port 0 lets the system choose a free port. The probe closes on return, which
    // gives the port back for the board to use. A result of 0 means that none was found, and the
    // caller checks for it.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The first line of the answer to GET path on 127.0.0.1:port ("" when nothing answers).
// The board answers on this thread, so the wait runs the event loop.
QByteArray statusLine(quint16 port, const QByteArray &path)
{
    QTcpSocket socket;
    QByteArray answer;
    // Set by the first complete line or by a socket error. A refused connection therefore ends the
    // wait at once with an empty answer, which the tests take as proof that the port is closed;
    // silence for 10 seconds gives a text of its own instead.
    bool done = false;
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] {
        socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                     "\r\nConnection: close\r\n\r\n");
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] {
        answer += socket.readAll();
        done = done || answer.contains("\r\n");
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [&] { done = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return "<no answer in 10 s>";
    return answer.left(answer.indexOf("\r\n")).trimmed();
}
} // namespace

// init() gives each data row a new database, settings file and set of prompts. A test then usually
// starts the station's window, opens the settings window on it and compares three places: what the
// widgets show, what the file and the database hold, and what the running station uses. The
// database engine and the two pseudo-terminals serve the whole run.
class TestFrmSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void loadShowsTheStore();
    void runModeShown_data();
    void runModeShown();
    void digitsOnlyBoxes_data();
    void digitsOnlyBoxes();
    void fontSize_data();
    void fontSize();
    void applyReachesTheRunningStation();
    void remindersTab_data();
    void remindersTab();
    void playReminderSound_data();
    void playReminderSound();
    void remindersTabLayout_data();
    void remindersTabLayout();
    void intervalBounds_data();
    void intervalBounds();
    void storedIntervalOutOfRange_data();
    void storedIntervalOutOfRange();
    void portThatDoesNotOpenOnApply_data();
    void portThatDoesNotOpenOnApply();
    void closeWritesNothing_data();
    void closeWritesNothing();
    void okSavesAndCloses();
    void backupFolderFromTheMenu();
    void backupFolderBesideALock_data();
    void backupFolderBesideALock();
    void openInFileManager();
    void adminMode_data();
    void adminMode();
    void passwordChange_data();
    void passwordChange();
    void passwordBesideALock();
    void quorvelctlPassword_data();
    void quorvelctlPassword();
    void quorvelctlPasswordOnATerminal_data();
    void quorvelctlPasswordOnATerminal();
    void autoStartCheckBox();
    void webBoardFollowsTheSettings();
    void boardPassword_data();
    void boardPassword();
    void failedUpgradeKeepsTheAdministrator_data();
    void failedUpgradeKeepsTheAdministrator();

private:
    void writeSettings(const QByteArray &ini);
    // With false, the messages shown during start-up stay in the prompts for the test to read, as
    // failedUpgradeKeepsTheAdministrator() needs. Otherwise they are cleared, so that the counts
    // in the tests begin at nought.
    void startWindow(bool clearPrompts = true);
    std::unique_ptr<frmSettings> openDialog();
    // Whether the window's database jobs have answered: the stored folder shown, no save waiting.
    bool jobsDone(frmSettings *dialog);
    QByteArray iniBytes() const;
    QStringList storedKeys() const;
    QString stored(const QString &key) const;
    QStringList actions();
    QStringList settingsRowTexts();
    QString storedHash();
    QString storedBackupPath();
    void sql(const QString &statement);
    bool switchAdminMode(const QString &answer);
    template <typename T> T *child(QWidget *parent, const char *name)
    {
        auto *widget = parent->findChild<T *>(QString::fromLatin1(name));
        // The callers use the pointer without a check, so the name is logged first: a renamed
        // widget can then be told from the log.
        if (!widget)
            qWarning("No child %s", name);
        return widget;
    }

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<ScriptedPrompts> m_promptsOwner;
    ScriptedPrompts *m_prompts{nullptr}; // new for each test: no answer left over from another
    NoTray m_tray;
    Pty m_pty1;
    Pty m_pty2;
    // These three are declared in the order in which they depend on each other. Members are
    // destroyed in reverse, so the window goes before the station it points to, and the station
    // before the settings it refers to. The store and the prompts stand further up and outlive all
    // three.
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<frmMain> m_window;
};

// Runs once before the tests. When a check fails here, QTest runs none of the test functions,
// since they could not work without the engine and the two serial lines.
void TestFrmSettings::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QVERIFY(m_pty1.isValid() && m_pty2.isValid());
}

void TestFrmSettings::init()
{
    // The database is dropped and built again, so nothing of the previous row is left in it. The
    // connection made with false has to work without the database, which does not exist at that
    // moment.
    QVERIFY(m_db.dropDatabase());
    auto server = m_db.connect(false);
    QCOMPARE(modDatabase::CreateDatabase(*server, m_db.serverString()).error, QString());
    // "quilmark" becomes the administrator password that the tests type and that a refused change
    // has to leave in place.
    QCOMPARE(modDatabase::UpgradeDatabase(*server, nullptr, "quilmark").error, QString());
    m_home = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath("xdg")));
    m_store = std::make_unique<SettingsStore>(m_home->filePath("config"));
    // cleanup() has already destroyed the window and the station that used the former prompts, so
    // they can be replaced here.
    m_promptsOwner = std::make_unique<ScriptedPrompts>();
    m_prompts = m_promptsOwner.get();
    // The [Serial] group maps port numbers to the two pseudo-terminals, so typing 2 into the port
    // box moves the station to the second one. AlertSound=0 differs from the default, which is on.
    writeSettings("[Settings]\nPort=1\nAlertSound=0\n[Serial]\nPort1=" + m_pty1.device().toUtf8() +
                  "\nPort2=" + m_pty2.device().toUtf8() + "\n");
}

// Runs after each data row, also after a failed one. The window goes first because it points to
// the station, and the station goes before the settings it refers to.
void TestFrmSettings::cleanup()
{
    m_window.reset();
    m_station.reset();
    m_settings.reset();
}

// Replaces the whole file. A test that writes its own text loses the [Serial] lines from init()
// unless it repeats them, as portThatDoesNotOpenOnApply() does. It has to come before
// startWindow(), which builds the settings from this file.
void TestFrmSettings::writeSettings(const QByteArray &ini)
{
    QDir().mkpath(m_store->folder());
    QFile file(m_store->filePath(settingsApplication()));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ini);
}

void TestFrmSettings::startWindow(bool clearPrompts)
{
    // A test may call this with a window still open, so the old window and station go before
    // m_settings is replaced, since the station holds a reference to the old object.
    m_window.reset();
    m_station.reset();
    m_settings = std::make_unique<Settings>(*m_store);
    Station::Options options;
    options.udlPath = m_db.writeDataLinkFile();
    options.journalPath = m_home->filePath("journal");
    options.waitTimings = {15, 29, std::chrono::milliseconds(10)};
    m_station = std::make_unique<Station>(*m_settings, *m_prompts, Clock::system(), options);
    frmMain::Environment env;
    env.station = m_station.get();
    env.prompts = m_prompts;
    env.tray = &m_tray;
    env.showSplash = false;
    m_window = std::make_unique<frmMain>(env);
    QVERIFY(m_window->Load());
    if (clearPrompts)
        m_prompts->clear();
}

// The window comes back hidden; tests that need key presses, focus or visibility call show()
// themselves. The main window is its parent, but the caller owns it through the pointer, which is
// local to the test and so ends before the main window does.
std::unique_ptr<frmSettings> TestFrmSettings::openDialog()
{
    return std::make_unique<frmSettings>(*m_station, *m_prompts, m_window.get());
}

// Reads the state of the jobs off the widgets: the tests count on at least one of these four being
// disabled while a job is out. That is why they wait for this and not for a fixed time.
bool TestFrmSettings::jobsDone(frmSettings *dialog)
{
    return child<QLineEdit>(dialog, "txtBackupLocation")->isEnabled() &&
           child<QPushButton>(dialog, "cmdSave")->isEnabled() && child<QPushButton>(dialog, "cmdOK")->isEnabled() &&
           child<QPushButton>(dialog, "cmdChangePassword")->isEnabled();
}

// The raw bytes, so that a test for "stores nothing" also notices a file that was rewritten with
// the same values in another order or form. A missing file gives an empty array.
QByteArray TestFrmSettings::iniBytes() const
{
    QFile file(m_store->filePath(settingsApplication()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Only the keys directly in the [Settings] group, sorted so that the order in the file plays no
// part in the comparison.
QStringList TestFrmSettings::storedKeys() const
{
    QSettings ini(m_store->filePath(settingsApplication()), QSettings::IniFormat);
    ini.beginGroup("Settings");
    QStringList keys = ini.childKeys();
    keys.sort();
    return keys;
}

QString TestFrmSettings::stored(const QString &key) const
{
    // The fallback keeps a key that was not written apart from one stored as an empty text, which
    // is a valid value for the font size, for example.
    return m_store->value(settingsApplication(), "Settings", key, "<missing>");
}

QStringList TestFrmSettings::actions()
{
    QStringList result;
    // The lines are written on the log's own thread: those logged so far first.
    modAudit::waitUntilLogged(60s);
    // A connection of the test's own sees what has reached the database, and not what the station
    // holds in memory. The lines are sorted by ID, so last() in the tests is the newest one.
    auto conn = m_db.connect(true);
    auto r = conn->runText("SELECT Action FROM AppActivity ORDER BY ID");
    while (r.query.next())
        result << r.query.value(0).toString();
    return result;
}

// Every column of the Settings row as text.
QStringList TestFrmSettings::settingsRowTexts()
{
    QStringList texts;
    auto conn = m_db.connect(true);
    // Takes all columns instead of naming them, so a column added later is covered too when
    // passwordChange() looks for a password in clear text.
    QSqlQuery query(conn->database());
    if (!query.exec("SELECT * FROM Settings"))
        return {"<query failed>"};
    while (query.next()) {
        for (int i = 0; i < query.record().count(); ++i)
            texts << query.value(i).toString();
    }
    return texts;
}

QString TestFrmSettings::storedHash()
{
    auto conn = m_db.connect(true);
    const auto hash = AdminPassword::readHash(*conn);
    return hash ? hash.value() : QString("<failed>");
}

QString TestFrmSettings::storedBackupPath()
{
    auto conn = m_db.connect(true);
    auto r = conn->runText("SELECT BackupPath FROM Settings");
    return r.query.next() ? r.query.value(0).toString() : QString("<none>");
}

// The tests call this before startWindow(), so that the station finds the changed row when it
// starts.
void TestFrmSettings::sql(const QString &statement)
{
    auto conn = m_db.connect(true);
    const auto r = conn->runText(statement);
    QVERIFY2(r.ok(), qPrintable(r.error));
}

bool TestFrmSettings::switchAdminMode(const QString &answer)
{
    // Switching the mode off asks no question. An answer queued then would stay behind and be
    // taken by the next prompt.
    if (!m_station->adminMode())
        m_prompts->queueInput(scripted(answer));
    m_window->findChild<QAction *>("mnuSetupAdminMode")->trigger();
    // The answer is the mode after the click and not whether the click worked: switching off
    // successfully returns false.
    return m_station->adminMode();
}

void TestFrmSettings::loadShowsTheStore()
{
    // The ticks are stored as 0, 1 and True on purpose: NormalSound=True has to tick its box just
    // as a 1 does.
    writeSettings("[Settings]\nAutoRemoveCall=7\nStatusRefreshTime=4\nCalculateCallLength=3\nPort=0\n"
                  "CommPortGlimra=5\nAlertSound=0\nNormalSound=True\nFunctionalityMode=1\nDisplayFontSize=13\n"
                  "ShowColumnInitiated=0\nShowColumnDuration=1\nColumnLocationText=Room\nColumnInitiatedText=Since\n"
                  "ColumnDurationText=For\nUse24HourClock=1\nHideHeaderBar=1\n");
    sql("UPDATE Settings SET BackupPath='/srv/quorvel backups/'");
    startWindow();
    const auto dialog = openDialog();
    // The backup folder comes from the database by a job, so its box is filled only after
    // openDialog() has returned. The other boxes are compared after the same wait.
    QTRY_VERIFY(jobsDone(dialog.get()));
    const QList<QPair<const char *, QString>> texts{
        {"txtAutoRemoveCall", "7"},        {"txtStatusRefreshTime", "4"}, {"txtCalculateCallLength", "3"},
        {"txtPort", "0"},                  {"txtPortGlimra", "5"},        {"txtDisplayFontSize", "13"},
        {"txtColumnLocation", "Room"},     {"txtColumnInitiated", "Since"}, {"txtColumnDuration", "For"},
        {"txtBackupLocation", "/srv/quorvel backups/"},
    };
    for (const auto &[name, text] : texts)
        QCOMPARE(child<QLineEdit>(dialog.get(), name)->text(), text);
    const QList<QPair<const char *, bool>> ticks{
        {"chkColumnCallPoint", true}, {"chkColumnInitiated", false}, {"chkColumnDuration", true},
        {"chkHideHeaderBar", true},   {"chkUse24HourClock", true},   {"chkPlayAlertSound", false},
        {"chkPlayNormalSound", true}, {"chkAutoStart", false},
    };
    for (const auto &[name, ticked] : ticks)
        QVERIFY2(child<QCheckBox>(dialog.get(), name)->isChecked() == ticked, name);
    // The call point column cannot be switched off: its box is ticked and disabled.
    QVERIFY(!child<QCheckBox>(dialog.get(), "chkColumnCallPoint")->isEnabled());
    QVERIFY(child<QRadioButton>(dialog.get(), "optFunctionality1")->isChecked());
    // The backup note shows only where the server writes the file elsewhere; these engines
    // back up from the station itself.
    QTRY_COMPARE(child<QLabel>(dialog.get(), "lblBackupVerifyOnServer")->text(), QString());
    QCOMPARE(actions().last(), QString("Opened Zelcor Monitor - Server Edition Settings"));

    QCOMPARE(dialog->windowTitle(), QString("Settings"));
    auto *tabs = child<QTabWidget>(dialog.get(), "tabSettings");
    QStringList captions;
    QStringList keys;
    for (int i = 0; i < tabs->count(); ++i) {
        captions << tabs->tabText(i);
        keys << tabs->tabBar()->tabData(i).toString();
        // The panels are named by position, picPanel0 onwards. A tab inserted in the middle
        // therefore means new names for the panels after it, besides the two lists below.
        QCOMPARE(tabs->widget(i)->objectName(), QString("picPanel%1").arg(i));
    }
    QCOMPARE(captions, QStringList({"Display", "Communications", "Sound", "User Interface", "Backup", "Reminders",
                                    "Web Board"}));
    QCOMPARE(keys, QStringList({"display", "communications", "sound", "UI", "backup", "reminders", "webboard"}));
    QCOMPARE(child<QCheckBox>(dialog.get(), "chkAutoStart")->text(),
             QString("Auto start Zelcor Monitor - Server Edition on Windows Login"));
    QCOMPARE(child<QPushButton>(dialog.get(), "cmdOK")->text(), QString("&Ok"));
    QCOMPARE(child<QPushButton>(dialog.get(), "cmdCancel")->text(), QString("&Close"));
    QCOMPARE(child<QPushButton>(dialog.get(), "cmdSave")->text(), QString("&Apply"));
}

void TestFrmSettings::runModeShown_data()
{
    QTest::addColumn<QByteArray>("storedMode");
    QTest::addColumn<int>("shown");
    QTest::addRow("relay") << QByteArray("1") << 1;
    QTest::addRow("executive") << QByteArray("2") << 2;
    QTest::addRow("3 shows full") << QByteArray("3") << 0;
    QTest::addRow("-1 shows full") << QByteArray("-1") << 0;
}

void TestFrmSettings::runModeShown()
{
    QFETCH(QByteArray, storedMode);
    QFETCH(int, shown);
    writeSettings("[Settings]\nPort=0\n");
    // Started on a mode that is in order; the odd one is stored afterwards and read by reload(),
    // so the window itself has to cope with it.
    startWindow();
    // Stored behind the running station's back, as another copy of the program might.
    m_store->setValue(settingsApplication(), "Settings", "FunctionalityMode", QString::fromLatin1(storedMode));
    m_settings->reload();
    const auto dialog = openDialog();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(child<QRadioButton>(dialog.get(), QString("optFunctionality%1").arg(i).toLatin1())->isChecked(),
                 i == shown);
    }
    QVERIFY(dialog->Apply());
    // Apply stores what is shown and does not preserve what was there: a stored 3 selects the
    // first button, and 0 is written back.
    QCOMPARE(stored("FunctionalityMode"), QString::number(shown));
}

void TestFrmSettings::digitsOnlyBoxes_data()
{
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addRow("auto remove") << QByteArray("txtAutoRemoveCall") << "1a2" << "12";
    QTest::addRow("call length") << QByteArray("txtCalculateCallLength") << "1-2." << "12";
    QTest::addRow("status time") << QByteArray("txtStatusRefreshTime") << " 1a2" << "12";
    // The letter is dropped, 1 and 2 fill the two places, and the 3 finds no room.
    QTest::addRow("port, two at most") << QByteArray("txtPort") << "1a23" << "12";
    QTest::addRow("second port is not filtered") << QByteArray("txtPortGlimra") << "1a" << "1a";
    QTest::addRow("font size is not filtered") << QByteArray("txtDisplayFontSize") << "1a2" << "1a2";
    QTest::addRow("reminder interval") << QByteArray("txtNormalReminderSeconds") << "-6a0" << "60";
    // Only the point is dropped and the digits close up, so 1.5 becomes 15 and not 1.
    QTest::addRow("silence minutes") << QByteArray("txtSilenceMinutes") << "1.5" << "15";
    QTest::addRow("sound name is not filtered") << QByteArray("txtAssistReminderSound") << "bell-2" << "bell-2";
}

void TestFrmSettings::digitsOnlyBoxes()
{
    QFETCH(QByteArray, box);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    startWindow();
    const auto dialog = openDialog();
    dialog->show();
    auto *edit = child<QLineEdit>(dialog.get(), box.constData());
    edit->clear();
    // Sent as single key presses because the filter works on keys. setText() and insert() go past
    // it, as the last check in this test shows.
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), shown);
    // A filter that lets only digits through would also swallow the editing keys, so Backspace has
    // to be let past it.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), shown.chopped(1));
    // Pasted text is not filtered.
    edit->clear();
    edit->insert("9x");
    // Letters can therefore still be in a box when it is saved, and the checks made on saving have
    // to deal with them.
    QCOMPARE(edit->text(), QString("9x"));
}

// fontSize() stores 11 beforehand, so 11 in the second column means that the stored size was left
// alone. An empty text there is a value of its own: the designed size.
void TestFrmSettings::fontSize_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<bool>("refused");
    QTest::addRow("negative saved positive") << "-14" << "14" << false;
    QTest::addRow("zero keeps the size") << "0" << "11" << false;
    QTest::addRow("not a number keeps it") << "large" << "11" << false;
    QTest::addRow("empty stores the designed size") << "" << "" << false;
    QTest::addRow("beyond 16 bits is refused") << "40000" << "11" << true;
}

void TestFrmSettings::fontSize()
{
    QFETCH(QString, typed);
    QFETCH(QString, storedAfter);
    QFETCH(bool, refused);
    writeSettings("[Settings]\nPort=0\nDisplayFontSize=11\n");
    startWindow();
    const auto dialog = openDialog();
    child<QLineEdit>(dialog.get(), "txtPort")->setText("1"); // a change that a refusal must not store
    child<QLineEdit>(dialog.get(), "txtDisplayFontSize")->setText(typed);
    // Taken after typing and before the click, so that a difference can come only from saving.
    const QByteArray before = iniBytes();
    QTest::mouseClick(child<QPushButton>(dialog.get(), "cmdSave"), Qt::LeftButton);
    QCOMPARE(stored("DisplayFontSize"), storedAfter);
    if (refused) {
        // The whole file is unchanged, the new port included: the window has to check the values
        // before it writes the first of them. Checking each one as it is stored would leave Port=1
        // behind.
        QCOMPARE(iniBytes(), before);
        QCOMPARE(m_prompts->shown().size(), 1);
        QVERIFY(m_prompts->shown().first().text.contains("40000"));
        QVERIFY(!actions().contains("Saved Zelcor Monitor - Server Edition Settings"));
    } else {
        QCOMPARE(stored("Port"), QString("1"));
        // The record holds the size as text, which lets the empty text for the designed size stay
        // apart from a number.
        QCOMPARE(m_settings->record().DisplayFontSize, storedAfter);
    }
}

void TestFrmSettings::applyReachesTheRunningStation()
{
    startWindow();
    // Checked before the change, so that the second device found at the end is known to come from
    // the save.
    QCOMPARE(m_station->serialSettings().device, m_pty1.device());
    const auto dialog = openDialog();
    child<QLineEdit>(dialog.get(), "txtPort")->setText("2");
    child<QLineEdit>(dialog.get(), "txtStatusRefreshTime")->setText("7");
    child<QLineEdit>(dialog.get(), "txtCalculateCallLength")->setText("4");
    child<QLineEdit>(dialog.get(), "txtAutoRemoveCall")->setText("9");
    child<QLineEdit>(dialog.get(), "txtDisplayFontSize")->setText("14");
    child<QLineEdit>(dialog.get(), "txtColumnLocation")->setText("Room");
    child<QCheckBox>(dialog.get(), "chkColumnInitiated")->setChecked(false);
    child<QCheckBox>(dialog.get(), "chkPlayNormalSound")->setChecked(true);
    child<QRadioButton>(dialog.get(), "optFunctionality1")->setChecked(true);
    QTest::mouseClick(child<QPushButton>(dialog.get(), "cmdSave"), Qt::LeftButton);
    QVERIFY2(m_prompts->shown().isEmpty(), qPrintable(m_prompts->texts().join('\n')));

    // Exactly the dialog's keys, each written, the unchanged ones included.
    QStringList expectedKeys = kDialogKeys;
    expectedKeys.sort();
    QCOMPARE(storedKeys(), expectedKeys);
    // Not all of these were touched above. AlertSound keeps the 0 from init(), while
    // CommPortGlimra, ShowColumnDuration, ColumnInitiatedText and Use24HourClock stood neither in
    // the file nor among the changes: their defaults are written out by the save.
    const QList<QPair<QString, QString>> values{
        {"Port", "2"},           {"StatusRefreshTime", "7"},   {"CalculateCallLength", "4"},
        {"AutoRemoveCall", "9"}, {"DisplayFontSize", "14"},    {"ColumnLocationText", "Room"},
        {"AlertSound", "0"},     {"NormalSound", "1"},         {"ShowColumnInitiated", "0"},
        {"ShowColumnDuration", "1"}, {"CommPortGlimra", "0"},  {"FunctionalityMode", "1"},
        {"ColumnInitiatedText", "Initiated"}, {"Use24HourClock", "0"},
    };
    for (const auto &[key, value] : values)
        QCOMPARE(stored(key), value);
    // The save has to leave other groups alone: the device paths in [Serial] are still there, and
    // no [Window] group has appeared.
    QSettings ini(m_store->filePath(settingsApplication()), QSettings::IniFormat);
    QCOMPARE(ini.value("Serial/Port1").toString(), m_pty1.device());
    QVERIFY(!ini.childGroups().contains("Window"));
    QCOMPARE(actions().last(), QString("Saved Zelcor Monitor - Server Edition Settings"));

    // The running station: the new port, intervals and sounds at once.
    QCOMPARE(m_station->serialSettings().device, m_pty2.device());
    QVERIFY(m_station->portOpen());
    // The boxes take seconds and the station counts in milliseconds, so 7 becomes 7000 ms and 4
    // becomes 4000 ms.
    QCOMPARE(m_station->statusInterval(), 7000ms);
    QCOMPARE(m_station->durationsInterval(), 4000ms);
    QVERIFY(m_station->record().NormalSound);
    // Sends a message down the second line. The call stored for 0007 shows that the station really
    // reads from the new port and does not merely report its name.
    QVERIFY(m_pty2.write("NA0007\r"));
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            auto conn = m_db.connect(true);
            auto r = conn->runText("SELECT COUNT(*) FROM CallTransactions WHERE CallPointCode='0007'");
            return r.query.next() && r.query.value(0).toInt() == 1;
        }(),
        20000);
    // The board's display.
    auto *board = m_window->findChild<QTreeView *>("lvwQueue");
    QCOMPARE(board->model()->headerData(0, Qt::Horizontal).toString(), QString("Room"));
    // Column 1 is the one whose box was cleared above; column 0 carries the new caption.
    QVERIFY(board->isColumnHidden(1));
    QCOMPARE(board->font().pointSize(), 14);
}

void TestFrmSettings::remindersTab_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("shown"); // in the order of kReminderBoxes
    QTest::addColumn<QStringList>("typed");
    // The first row has no reminder keys in its file, so these are the station's own values. The
    // last row expects them too: 90000 is above 86400, "soon" is not a number and -1 is below 0,
    // so 10, 300 and 2 take their places.
    const QStringList defaults{"10", "60", "120", "300", "0", "0", "2", "alarm-clock-elapsed", "bell"};
    QTest::addRow("defaults shown, new values stored")
        << QByteArray() << defaults
        << QStringList{"15", "90", "180", "600", "240", "900", "5", " dialog-warning ", "message-new-instant "};
    QTest::addRow("stored shown, every step turned off")
        << QByteArray("AssistReminderSeconds=20\nNormalReminderSeconds=120\nAssistOverdueSeconds=60\n"
                      "NormalOverdueSeconds=600\nAssistEscalateSeconds=300\nNormalEscalateSeconds=1200\n"
                      "SilenceMinutes=30\nAssistReminderSound=complete\nNormalReminderSound=phone-incoming-call")
        << QStringList{"20", "120", "60", "600", "300", "1200", "30", "complete", "phone-incoming-call"}
        << QStringList{"0", "0", "0", "0", "0", "0", "0", "bell", "bell"};
    // What the station uses is what the tab shows, and Apply then stores it.
    QTest::addRow("bad stored values show the defaults")
        << QByteArray("AssistReminderSeconds=90000\nNormalOverdueSeconds=soon\nSilenceMinutes=-1") << defaults
        << defaults;
}

void TestFrmSettings::remindersTab()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, typed);
    writeSettings("[Settings]\nPort=0\n" + ini + "\n");
    startWindow();
    const auto dialog = openDialog();
    for (qsizetype i = 0; i < kReminderBoxes.size(); ++i) {
        auto *box = child<QLineEdit>(dialog.get(), kReminderBoxes[i].first);
        QCOMPARE(box->text(), shown[i]);
        // Each box is checked before it is overwritten, so one pass tests both what was loaded and
        // what will be saved.
        box->setText(typed[i]);
    }
    QTest::mouseClick(child<QPushButton>(dialog.get(), "cmdSave"), Qt::LeftButton);
    QVERIFY2(m_prompts->shown().isEmpty(), qPrintable(m_prompts->texts().join('\n')));

    // The sound names in the first row are typed with blanks around them. The trimmed texts are
    // then expected in the file, in the station's record, in the reminder schedule and in a window
    // opened afterwards.
    QStringList expected;
    for (const QString &text : typed)
        expected << text.trimmed();
    for (qsizetype i = 0; i < kReminderBoxes.size(); ++i)
        QCOMPARE(stored(kReminderBoxes[i].second), expected[i]);
    // The running station at once: its record and the schedule its reminders follow.
    QCOMPARE(reminderTexts(m_station->record().Reminders), expected);
    // The schedule answers for settings of its own, so a save that updated the record alone would
    // be noticed here.
    QCOMPARE(reminderTexts(m_station->reminders().settings()), expected);
    // And a window opened afterwards shows what was stored.
    const auto again = openDialog();
    for (qsizetype i = 0; i < kReminderBoxes.size(); ++i)
        QCOMPARE(child<QLineEdit>(again.get(), kReminderBoxes[i].first)->text(), expected[i]);
}

void TestFrmSettings::playReminderSound_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("withPlayer");
    QTest::addColumn<bool>("playerAnswer");
    QTest::addColumn<QStringList>("played");
    QTest::addColumn<bool>("told"); // a message says the sound was not played
    const QByteArray assist = "cmdPlayAssistReminderSound";
    const QByteArray normal = "cmdPlayNormalReminderSound";
    // The typed name reaches the player without its blanks and without having been saved: the file
    // still holds no reminder sound at that point.
    QTest::addRow("assist: the name as typed, not as stored")
        << assist << QByteArray("txtAssistReminderSound") << " dialog-warning " << true << true
        << QStringList{"dialog-warning"} << false;
    QTest::addRow("normal: its own box") << normal << QByteArray("txtNormalReminderSound") << "message" << true << true
                                         << QStringList{"message"} << false;
    QTest::addRow("a sound the player cannot play is told")
        << normal << QByteArray("txtNormalReminderSound") << "no-such-sound" << true << false
        << QStringList{"no-such-sound"} << true;
    // Two blanks trim to an empty name. The button can be clicked, but the player is not asked and
    // no message appears.
    QTest::addRow("no name plays nothing")
        << assist << QByteArray("txtAssistReminderSound") << "  " << true << true << QStringList{} << false;
    // The Play button is disabled here, so the click has no effect and the player's answer plays
    // no part.
    QTest::addRow("a station without a player has no Play")
        << assist << QByteArray("txtAssistReminderSound") << "bell" << false << true << QStringList{} << false;
}

void TestFrmSettings::playReminderSound()
{
    QFETCH(QByteArray, button);
    QFETCH(QByteArray, box);
    QFETCH(QString, typed);
    QFETCH(bool, withPlayer);
    QFETCH(bool, playerAnswer);
    QFETCH(QStringList, played);
    QFETCH(bool, told);
    writeSettings("[Settings]\nPort=0\n");
    startWindow();
    // Notes the names it is asked to play and gives the answer set here, so a row can let the
    // playing fail without a sound device.
    RecordingSounds sounds;
    sounds.answer = playerAnswer;
    if (withPlayer)
        m_station->setSoundPlayer(&sounds);
    // The player is local to this function, while the station lives on until cleanup(). The guard
    // takes the pointer back even when a failed check returns early, and it runs before the player
    // is destroyed, because it was declared after it.
    const auto detach = qScopeGuard([this] { m_station->setSoundPlayer(nullptr); });
    const QByteArray before = iniBytes();
    const auto dialog = openDialog();
    dialog->show();
    child<QLineEdit>(dialog.get(), box.constData())->setText(typed);
    auto *play = child<QPushButton>(dialog.get(), button.constData());
    // The button follows from the player alone: a station that has none offers nothing to click.
    QCOMPARE(play->isEnabled(), withPlayer);
    QTest::mouseClick(play, Qt::LeftButton);
    QCOMPARE(sounds.played, played);
    QCOMPARE(m_prompts->shown().size(), told ? 1 : 0);
    if (told) {
        const QString text = m_prompts->shown().first().text;
        QVERIFY2(text.contains("\"" + typed + "\""), qPrintable(text));
        QCOMPARE(m_prompts->shown().first().icon, Prompts::Icon::Information);
    }
    // Playing stores nothing.
    QCOMPARE(iniBytes(), before);
}

// The caption finds the tab by its text. The picture is only a file name, used when the folder for
// pictures is given in the environment.
void TestFrmSettings::remindersTabLayout_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("picture");
    QTest::addRow("Reminders") << "Reminders" << "reminders-tab.png";
    QTest::addRow("Web Board") << "Web Board" << "webboard-tab.png";
}

void TestFrmSettings::remindersTabLayout()
{
    QFETCH(QString, caption);
    QFETCH(QString, picture);
    startWindow();
    RecordingSounds sounds; // the Play buttons as a station with a player shows them
    m_station->setSoundPlayer(&sounds);
    const auto detach = qScopeGuard([this] { m_station->setSoundPlayer(nullptr); });
    const auto dialog = openDialog();
    // Without a service the window could not show the state of the board, which the last check for
    // the Web Board tab reads.
    dialog->setWebBoard(m_window->webBoardService());
    auto *tabs = child<QTabWidget>(dialog.get(), "tabSettings");
    QWidget *panel = nullptr;
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == caption)
            panel = tabs->widget(i);
    }
    // Stops a row whose caption no longer matches a tab, before the panel is used below.
    QVERIFY(panel);
    tabs->setCurrentWidget(panel);
    dialog->show();
    // The layout settles the widgets' places when the window is shown. Sizes read earlier would
    // say nothing about what a user sees.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    // No caption is cut and nothing leaves the panel.
    for (QWidget *widget : panel->findChildren<QWidget *>()) {
        const QString what = widget->objectName().isEmpty() ? widget->metaObject()->className() : widget->objectName();
        QVERIFY2(panel->rect().contains(widget->geometry()), qPrintable(what));
        // A wrapped label may be narrower than its text on one line, so it is judged by the height
        // it needs at its actual width. Other labels, buttons and check boxes stay on one line and
        // need at least the width of their size hint.
        if (auto *label = qobject_cast<QLabel *>(widget); label && label->wordWrap())
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
        else if (label || qobject_cast<QPushButton *>(widget) || qobject_cast<QCheckBox *>(widget))
            QVERIFY2(widget->width() >= widget->sizeHint().width(), qPrintable(what));
    }
    // x() counts from the widget's own parent, so these comparisons hold for widgets that lie side
    // by side in the same panel.
    auto left = [&](const char *name) { return child<QWidget>(dialog.get(), name)->x(); };
    if (caption == "Reminders") {
        // The boxes of a call type line up in one column, the Play buttons in another.
        for (const char *name : {"txtAssistOverdueSeconds", "txtAssistEscalateSeconds", "txtAssistReminderSound",
                                 "txtNormalReminderSound", "txtSilenceMinutes"})
            QCOMPARE(left(name), left("txtAssistReminderSeconds"));
        for (const char *name : {"txtNormalOverdueSeconds", "txtNormalEscalateSeconds"})
            QCOMPARE(left(name), left("txtNormalReminderSeconds"));
        QCOMPARE(left("cmdPlayNormalReminderSound"), left("cmdPlayAssistReminderSound"));
        QVERIFY(left("txtNormalReminderSeconds") > left("txtAssistReminderSeconds"));
    } else {
        for (const char *name : {"txtWebBoardPort", "txtWebBoardCertificate", "txtWebBoardKey",
                                 "txtWebBoardSessionHours"})
            QCOMPARE(left(name), left("txtWebBoardAddress"));
        // The file from init() has no [WebBoard] group, and the board is off by default.
        QCOMPARE(child<QLabel>(dialog.get(), "lblWebBoardState")->text(), QString("The web board is off."));
    }

    // For a look at the tab: QUORVEL_TEST_GRAB_DIR names a folder for its picture.
    if (const QString folder = qEnvironmentVariable("QUORVEL_TEST_GRAB_DIR"); !folder.isEmpty())
        QVERIFY(dialog->grab().save(QDir(folder).filePath(picture)));
}

void TestFrmSettings::intervalBounds_data()
{
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("range"); // as the refusal names it
    // A day is 24 x 3600 = 86400 seconds. As 86,400,000 milliseconds it still fits in 32 bits,
    // where the limit for a signed number is 2,147,483,647.
    const QString day = "0 to 86400 seconds";
    // 3,000,000 seconds are more milliseconds than 32 bits hold.
    QTest::addRow("status time beyond a day")
        << QByteArray("txtStatusRefreshTime") << "StatusRefreshTime" << "3000000" << true << day;
    QTest::addRow("call length beyond a day")
        << QByteArray("txtCalculateCallLength") << "CalculateCallLength" << "3000000" << true << day;
    // The first value past the bound. Together with the rows of exactly 86400 it fixes the bound
    // as included.
    QTest::addRow("auto remove beyond a day")
        << QByteArray("txtAutoRemoveCall") << "AutoRemoveCall" << "86401" << true << day;
    QTest::addRow("status time of a day")
        << QByteArray("txtStatusRefreshTime") << "StatusRefreshTime" << "86400" << false << day;
    QTest::addRow("call length of a day")
        << QByteArray("txtCalculateCallLength") << "CalculateCallLength" << "86400" << false << day;
    QTest::addRow("auto remove at once") << QByteArray("txtAutoRemoveCall") << "AutoRemoveCall" << "0" << false << day;
    QTest::addRow("assist reminder beyond a day")
        << QByteArray("txtAssistReminderSeconds") << "AssistReminderSeconds" << "86401" << true << day;
    QTest::addRow("normal overdue that overflows")
        << QByteArray("txtNormalOverdueSeconds") << "NormalOverdueSeconds" << "3000000" << true << day;
    // setText() brings the minus sign in past the key filter, as a paste would, so it is the check
    // on saving that has to refuse it.
    QTest::addRow("negative escalation pasted")
        << QByteArray("txtAssistEscalateSeconds") << "AssistEscalateSeconds" << "-5" << true << day;
    QTest::addRow("silence beyond a day")
        << QByteArray("txtSilenceMinutes") << "SilenceMinutes" << "1441" << true << "0 to 1440 minutes";
    QTest::addRow("normal escalation of a day")
        << QByteArray("txtNormalEscalateSeconds") << "NormalEscalateSeconds" << "86400" << false << day;
    // 24 x 60 = 1440. This box counts in minutes, so its bound and the text of its refusal differ
    // from the others.
    QTest::addRow("silence of a day")
        << QByteArray("txtSilenceMinutes") << "SilenceMinutes" << "1440" << false << "0 to 1440 minutes";
}

void TestFrmSettings::intervalBounds()
{
    QFETCH(QByteArray, box);
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    QFETCH(QString, range);
    startWindow();
    // The running values are noted first, because a refusal has to leave the station as it was and
    // not only the file.
    const auto statusBefore = m_station->statusInterval();
    const auto durationsBefore = m_station->durationsInterval();
    const ReminderSettings remindersBefore = m_station->record().Reminders;
    const QByteArray before = iniBytes();
    const auto dialog = openDialog();
    child<QLineEdit>(dialog.get(), "txtColumnLocation")->setText("Room"); // a change that a refusal must not store
    child<QLineEdit>(dialog.get(), box.constData())->setText(typed);
    QTest::mouseClick(child<QPushButton>(dialog.get(), "cmdSave"), Qt::LeftButton);
    if (refused) {
        QCOMPARE(iniBytes(), before);
        QCOMPARE(m_prompts->shown().size(), 1);
        const QString text = m_prompts->shown().first().text;
        // The message has to name both the value typed and the range allowed, so that the user can
        // tell which box is meant and what to enter.
        QVERIFY2(text.contains(typed) && text.contains(range), qPrintable(text));
        QCOMPARE(m_station->statusInterval(), statusBefore);
        QCOMPARE(m_station->durationsInterval(), durationsBefore);
        QCOMPARE(reminderTexts(m_station->record().Reminders), reminderTexts(remindersBefore));
        QVERIFY(!actions().contains("Saved Zelcor Monitor - Server Edition Settings"));
    } else {
        QVERIFY2(m_prompts->shown().isEmpty(), qPrintable(m_prompts->texts().join('\n')));
        QCOMPARE(stored("ColumnLocationText"), QString("Room"));
        QCOMPARE(stored(key), typed);
        // The three older intervals are followed into the running station here: 86400 seconds
        // become 86,400,000 ms, and an auto remove time of 0 arrives as 0. remindersTab() does the
        // same for the reminder values.
        if (box == "txtStatusRefreshTime")
            QCOMPARE(m_station->statusInterval(), 86400000ms);
        if (box == "txtCalculateCallLength")
            QCOMPARE(m_station->durationsInterval(), 86400000ms);
        if (box == "txtAutoRemoveCall")
            QCOMPARE(m_station->record().AutoRemoveCall, 0);
    }
}

void TestFrmSettings::storedIntervalOutOfRange_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<qint64>("statusMs");
    QTest::addColumn<qint64>("durationsMs");
    // 3,000,000 seconds would be 3,000,000,000 ms, more than a signed 32-bit number holds. The
    // station falls back to its defaults instead, 2 seconds for the status and 1 second for the
    // durations.
    QTest::addRow("status time that overflows") << QByteArray("StatusRefreshTime=3000000") << 2000LL << 1000LL;
    QTest::addRow("call length that overflows") << QByteArray("CalculateCallLength=3000000") << 2000LL << 1000LL;
    QTest::addRow("negative status time") << QByteArray("StatusRefreshTime=-5") << 2000LL << 1000LL;
    // The largest value allowed is taken as it is, so the fallback does not begin too early.
    QTest::addRow("largest of both") << QByteArray("StatusRefreshTime=86400\nCalculateCallLength=86400")
                                     << 86400000LL << 86400000LL;
}

void TestFrmSettings::storedIntervalOutOfRange()
{
    QFETCH(QByteArray, ini);
    QFETCH(qint64, statusMs);
    QFETCH(qint64, durationsMs);
    writeSettings("[Settings]\nPort=0\n" + ini + "\n");
    startWindow();
    QCOMPARE(qint64(m_station->statusInterval().count()), statusMs);
    QCOMPARE(qint64(m_station->durationsInterval().count()), durationsMs);
    // The settings window shows what the station uses.
    const auto dialog = openDialog();
    // The box counts in seconds, so 2000 ms show as 2, and the -5 or 3000000 in the file does not
    // appear.
    QCOMPARE(child<QLineEdit>(dialog.get(), "txtStatusRefreshTime")->text(),
             QString::number(statusMs / 1000));
}

void TestFrmSettings::portThatDoesNotOpenOnApply_data()
{
    QTest::addColumn<bool>("held");
    QTest::addRow("no such device") << false;
    QTest::addRow("a device another program holds") << true;
}

void TestFrmSettings::portThatDoesNotOpenOnApply()
{
    QFETCH(bool, held);
    // Port 3 leads either to the second pseudo-terminal, which is opened below before the window
    // starts, or to a path where there is no device.
    const QString device = held ? m_pty2.device() : m_home->filePath("no-such-tty");
    writeSettings("[Settings]\nPort=1\nAlertSound=0\n[Serial]\nPort1=" + m_pty1.device().toUtf8() +
                  "\nPort3=" + device.toUtf8() + "\n");
    QSerialPort other(m_pty2.device());
    // QSerialPort opens a device for exclusive use, so the station's own attempt has to fail while
    // this object lives. In the other row the object is made but not opened.
    if (held)
        QVERIFY2(other.open(QIODevice::ReadOnly), qPrintable(other.errorString()));
    startWindow();
    const auto dialog = openDialog();
    child<QLineEdit>(dialog.get(), "txtPort")->setText("3");
    QTest::mouseClick(child<QPushButton>(dialog.get(), "cmdSave"), Qt::LeftButton);
    // The station does not fall back to port 1 when port 3 fails: after the save no port is open.
    QVERIFY(!m_station->portOpen());
    const auto shown = m_prompts->shown();
    // Port 1 opened at the start and the messages up to then were cleared, so the one found here
    // belongs to the save.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().icon, Prompts::Icon::Critical);
    // The port, the device it stands for and why, in words.
    const QString prefix = "COM3 (" + device + "): ";
    QVERIFY2(shown.first().text.startsWith(prefix), qPrintable(shown.first().text));
    const QString why = shown.first().text.mid(prefix.size());
    // The wording for a held device is left open, and only has to begin with something other than
    // a digit, so that a bare error number does not pass. For a missing path the system's own text
    // is expected.
    if (held)
        QVERIFY2(!why.isEmpty() && !why.front().isDigit(), qPrintable(why));
    else
        QCOMPARE(why, QString("No such file or directory"));
}

void TestFrmSettings::closeWritesNothing_data()
{
    QTest::addColumn<bool>("escape");
    QTest::addRow("Close") << false;
    QTest::addRow("Escape on Close") << true;
}

void TestFrmSettings::closeWritesNothing()
{
    QFETCH(bool, escape);
    sql("UPDATE Settings SET BackupPath='/srv/old/'");
    startWindow();
    // Noted before the window is opened, so opening it is covered as well as closing it.
    const QByteArray before = iniBytes();
    const auto dialog = openDialog();
    dialog->show();
    child<QLineEdit>(dialog.get(), "txtPort")->setText("2");
    child<QLineEdit>(dialog.get(), "txtColumnLocation")->setText("Room");
    child<QCheckBox>(dialog.get(), "chkPlayAlertSound")->setChecked(true);
    child<QLineEdit>(dialog.get(), "txtBackupLocation")->setText("/srv/new");
    auto *close = child<QPushButton>(dialog.get(), "cmdCancel");
    // Escape is sent to the Close button itself, which needs the focus for that. Both ways out
    // have to end with the same result.
    if (escape) {
        close->setFocus();
        QTest::keyClick(close, Qt::Key_Escape);
    } else {
        QTest::mouseClick(close, Qt::LeftButton);
    }
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    // The values typed above belong in two places, the file and the database, and neither may have
    // moved. The station's port and the log are checked too: no save was carried out and then
    // undone.
    QCOMPARE(iniBytes(), before);
    QCOMPARE(storedBackupPath(), QString("/srv/old/"));
    QCOMPARE(m_station->serialSettings().device, m_pty1.device());
    QVERIFY(!actions().contains("Saved Zelcor Monitor - Server Edition Settings"));
    QVERIFY(m_prompts->shown().isEmpty());
}

void TestFrmSettings::okSavesAndCloses()
{
    startWindow();
    const auto dialog = openDialog();
    dialog->show();
    // A refused value keeps the window open and stores nothing.
    child<QLineEdit>(dialog.get(), "txtDisplayFontSize")->setText("99999");
    child<QLineEdit>(dialog.get(), "txtColumnLocation")->setText("Room");
    QTest::mouseClick(child<QPushButton>(dialog.get(), "cmdOK"), Qt::LeftButton);
    QVERIFY(dialog->isVisible());
    // The file from init() has no such key, so anything but the fallback text would mean that part
    // of the refused save was written.
    QCOMPARE(stored("ColumnLocationText"), QString("<missing>"));
    child<QLineEdit>(dialog.get(), "txtDisplayFontSize")->setText("12");
    // The same window is used again after the refusal. No backup folder was typed, and the window
    // is expected to be closed as soon as the click returns, whereas backupFolderBesideALock()
    // shows OK waiting for a database write.
    QTest::mouseClick(child<QPushButton>(dialog.get(), "cmdOK"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QStringList expectedKeys = kDialogKeys;
    expectedKeys.sort();
    QCOMPARE(storedKeys(), expectedKeys);
    QCOMPARE(stored("ColumnLocationText"), QString("Room"));
    QCOMPARE(stored("DisplayFontSize"), QString("12"));
}

void TestFrmSettings::backupFolderFromTheMenu()
{
    startWindow();
    auto *backup = m_window->findChild<QAction *>("mnuFileBackup");
    // The item needs more than a start of the program: it is checked again below, once
    // administrator mode is on and a backup folder has been stored.
    QVERIFY(!backup->isVisible());
    QVERIFY(switchAdminMode("quilmark"));
    auto *settingsItem = m_window->findChild<QAction *>("mnuSetupSettings");
    auto runDialog = [&](const QString &folder) {
        QString shownFolder;
        // trigger() runs the window modally and returns only when it has closed. The steps are
        // therefore queued first and run inside its event loop. They may use the local variables
        // by reference, because this function is still waiting in trigger() meanwhile.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<frmSettings *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QTRY_VERIFY(jobsDone(dialog));
            child<QLineEdit>(dialog, "txtBackupLocation")->setText(folder);
            QTest::mouseClick(child<QPushButton>(dialog, "cmdSave"), Qt::LeftButton);
            // Read straight after the click: the box already shows the folder as it will be
            // stored, with its final separator, before the job has answered.
            shownFolder = child<QLineEdit>(dialog, "txtBackupLocation")->text();
            QTRY_VERIFY(jobsDone(dialog));
            // OK stores the folder again and closes the window once that is done.
            QTest::mouseClick(child<QPushButton>(dialog, "cmdOK"), Qt::LeftButton);
        });
        settingsItem->trigger();
        return shownFolder;
    };
    QCOMPARE(runDialog("/srv/quorvel backups"), QString("/srv/quorvel backups/"));
    QCOMPARE(storedBackupPath(), QString("/srv/quorvel backups/"));
    // The record follows without a restart of the station, and the menu item checked next depends
    // on the folder being known there.
    QCOMPARE(m_station->record().BackupPath, QString("/srv/quorvel backups/"));
    QVERIFY(backup->isVisible());
    // An emptied box keeps the folder stored before.
    QCOMPARE(runDialog("  "), QString("  "));
    // Two blanks stay in the box as typed and nothing is written, so clearing the box does not
    // remove the folder or hide the menu item again.
    QCOMPARE(storedBackupPath(), QString("/srv/quorvel backups/"));
    QVERIFY(backup->isVisible());
    QVERIFY(m_prompts->shown().size() == 1); // the password prompt only
}

// The rows cross the two buttons with the two outcomes. After a successful write Apply leaves the
// window open and OK closes it; after a failed one both leave it open.
void TestFrmSettings::backupFolderBesideALock_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<bool>("releasedInTime");
    QTest::addRow("Apply, lock released") << QByteArray("cmdSave") << true;
    QTest::addRow("Ok, lock released") << QByteArray("cmdOK") << true;
    QTest::addRow("Apply, lock kept past the time-out") << QByteArray("cmdSave") << false;
    QTest::addRow("Ok, lock kept past the time-out") << QByteArray("cmdOK") << false;
}

void TestFrmSettings::backupFolderBesideALock()
{
    // Another process holds the database's write lock (SQLite) or the settings table
    // (PostgreSQL) while the new backup folder is saved.
    QFETCH(QByteArray, button);
    QFETCH(bool, releasedInTime);
    if (m_db.engine() != Engine::Sqlite && !releasedInTime)
        QSKIP("A server's lock held past the time-out ends the same way as a file's");
    sql("UPDATE Settings SET BackupPath='/srv/old/'");
    startWindow();
    const auto dialog = openDialog();
    dialog->show();
    // The stored folder has to be read before the lock is taken. Otherwise that job could wait for
    // the lock too, and the checks below would not be about the save alone.
    QTRY_VERIFY(jobsDone(dialog.get()));
    auto *box = child<QLineEdit>(dialog.get(), "txtBackupLocation");
    QCOMPARE(box->text(), QString("/srv/old/"));
    box->setText("/srv/quorvel backups");

    // Both locks are declared, and only the one for the engine in use is taken. held() and
    // release() below cover both, so the rest of the test does not need to know which it is.
    SqliteWriteLock fileLock;
    PgTableLock tableLock;
    if (m_db.engine() == Engine::Sqlite)
        QVERIFY(fileLock.hold(m_db.folder() + "/data/quorvel.db"));
    else
        QVERIFY(tableLock.hold(m_db, "Settings"));
    const auto held = [&] { return fileLock.held() || tableLock.held(); };
    const auto release = [&] {
        fileLock.release();
        tableLock.release();
    };
    LoopTicks ticks; // the window's thread
    QTest::mouseClick(child<QPushButton>(dialog.get(), button.constData()), Qt::LeftButton);
    // The click is over while the write waits for the lock on its own thread: the window's
    // thread runs on, and the window waits for the answer with its buttons off.
    const int ticksAfterClick = ticks.count();
    // A hundred more ticks while the lock is held show that the event loop keeps turning. With the
    // write on the window's own thread, the click would not return until the lock was gone or the
    // time-out had passed.
    QTRY_VERIFY(ticks.count() > ticksAfterClick + 100);
    QVERIFY(held());
    QVERIFY(!jobsDone(dialog.get()));
    // Closing is barred as well while the write is out, so the answer still finds its window.
    QVERIFY(!child<QPushButton>(dialog.get(), "cmdCancel")->isEnabled());
    QVERIFY2(m_prompts->shown().isEmpty(), qPrintable(m_prompts->texts().join('\n')));
    QVERIFY(dialog->isVisible());
    // The final separator is added when the button is clicked and does not wait for the write.
    QCOMPARE(box->text(), QString("/srv/quorvel backups/"));

    if (releasedInTime)
        release();
    // The long limit leaves room for the rows in which the write first has to run into its own
    // time-out.
    QTRY_VERIFY_WITH_TIMEOUT(jobsDone(dialog.get()), 60000);
    // Frees the lock where it was kept to the end, before the row is read back. In the other rows
    // it is a repeat.
    release();
    QString stored;
    QVERIFY2(m_db.toolQuery("SELECT BackupPath FROM Settings", &stored), qPrintable(m_db.errorString()));
    if (releasedInTime) {
        QVERIFY2(m_prompts->shown().isEmpty(), qPrintable(m_prompts->texts().join('\n')));
        QCOMPARE(stored, QString("/srv/quorvel backups/"));
        QCOMPARE(m_station->record().BackupPath, QString("/srv/quorvel backups/"));
        // Both buttons have stored the folder by now; they differ only in whether the window is
        // still there.
        QCOMPARE(dialog->isVisible(), button == "cmdSave");
        if (button == "cmdOK")
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
        return;
    }
    // One message; the window stays open with what was typed, and nothing changed.
    QCOMPARE(m_prompts->shown().size(), 1);
    const auto &shown = m_prompts->shown().first();
    QVERIFY2(shown.text.endsWith(" - the backup location was not saved"), qPrintable(shown.text));
    QCOMPARE(shown.icon, Prompts::Icon::Critical);
    QVERIFY(dialog->isVisible());
    QCOMPARE(box->text(), QString("/srv/quorvel backups/"));
    QCOMPARE(stored, QString("/srv/old/"));
    QCOMPARE(m_station->record().BackupPath, QString("/srv/old/"));
}

void TestFrmSettings::openInFileManager()
{
    sql("UPDATE Settings SET BackupPath='/srv/quorvel backups/'");
    startWindow();
    const auto dialog = openDialog();
    QTRY_VERIFY(jobsDone(dialog.get()));
    QList<QUrl> opened;
    bool succeed = true;
    // Replaces the call that would start a file manager. It captures by reference, so changing
    // succeed further down changes what the next click meets.
    dialog->setFolderOpener([&](const QUrl &url) {
        opened << url;
        return succeed;
    });
    auto *button = child<QPushButton>(dialog.get(), "cmdBackupOpenInExplorer");
    QCOMPARE(button->text(), QString("Open in Explorer..."));
    QTest::mouseClick(button, Qt::LeftButton);
    // The folder has a blank in its name and has to arrive as a local file address with that blank
    // intact.
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile("/srv/quorvel backups/")});
    QVERIFY(m_prompts->shown().isEmpty());
    succeed = false;
    QTest::mouseClick(button, Qt::LeftButton);
    // The first click gave no message, so the single one here comes from the opener's refusal.
    QCOMPARE(m_prompts->shown().size(), 1);
}

void TestFrmSettings::adminMode_data()
{
    QTest::addColumn<bool>("emptyStored");
    QTest::addColumn<bool>("relay");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("message");
    const QString incorrect = "Incorrect password";
    QTest::addRow("as stored") << false << false << "quilmark" << true << "";
    QTest::addRow("capitals accepted") << false << false << "QUILMARK" << true << "";
    QTest::addRow("leading blank refused") << false << false << " quilmark" << false << incorrect;
    QTest::addRow("trailing blank refused") << false << false << "quilmark " << false << incorrect;
    QTest::addRow("wrong") << false << false << "quilmarks" << false << incorrect;
    QTest::addRow("cancel is silent") << false << false << kCancel << false << "";
    // Blanks alone count as no answer, like Cancel, and get no message. Blanks around the right
    // password are another matter: they make it wrong, as two rows above show.
    QTest::addRow("blank answer is silent") << false << false << "   " << false << "";
    QTest::addRow("relay mode shows the setup items") << false << true << "quilmark" << true << "";
    // Without a stored password the mode cannot be switched on at all: an empty answer counts as
    // none, and any other does not match, as the next row shows.
    QTest::addRow("empty stored, empty answer") << true << false << "" << false << "";
    QTest::addRow("empty stored, any answer") << true << false << "quilmark" << false << incorrect;
}

void TestFrmSettings::adminMode()
{
    QFETCH(bool, emptyStored);
    QFETCH(bool, relay);
    QFETCH(QString, answer);
    QFETCH(bool, on);
    QFETCH(QString, message);
    // NULL here and empty texts in passwordChange() cover both forms in which the row can hold no
    // password.
    if (emptyStored)
        sql("UPDATE Settings SET PasswordHash=NULL, Password=NULL");
    writeSettings(relay ? "[Settings]\nPort=0\nFunctionalityMode=1\n" : "[Settings]\nPort=0\n");
    startWindow();
    auto *item = m_window->findChild<QAction *>("mnuSetupAdminMode");
    const QStringList guarded{"mnuSetupCallPointGroups", "mnuSetupCallPoints", "mnuSetupSettings", "mnuSetupSep01"};
    auto guardedVisible = [&](bool visible) {
        for (const QString &name : guarded) {
            // A missing action fails the check whichever state is asked for, so a renamed item
            // cannot pass as hidden.
            auto *action = m_window->findChild<QAction *>(name);
            if (!action || action->isVisible() != visible)
                return false;
        }
        return true;
    };
    QVERIFY(item->isVisible());
    QVERIFY2(guardedVisible(false), "at start the Setup menu shows only Administrator Mode");

    QCOMPARE(switchAdminMode(answer), on);
    // The password prompt is counted too, so silence means one entry and a refusal means two.
    QCOMPARE(m_prompts->shown().size(), message.isEmpty() ? 1 : 2);
    const auto &prompt = m_prompts->shown().first();
    QCOMPARE(prompt.text, QString("Enter the Administrator password for Zelcor Monitor - Server Edition"));
    QCOMPARE(prompt.title, QString("Password to activate Admin Mode"));
    QVERIFY2(prompt.hidden, "the password is typed hidden");
    if (!message.isEmpty()) {
        QCOMPARE(m_prompts->shown().last().text, message);
        QCOMPARE(m_prompts->shown().last().icon, Prompts::Icon::Warning);
    }
    QCOMPARE(item->isChecked(), on);
    // All the guarded items have to follow the mode together, also when it was refused and they
    // must stay hidden.
    QCOMPARE(guardedVisible(on), true);
    QCOMPARE(m_window->windowTitle(),
             on ? QString("Zelcor Monitor - Server Edition - Administrator Mode") : productName());
    if (!on)
        return;
    // Off again without a question.
    m_prompts->clear();
    // The mode is on at this point, so switchAdminMode() queues no answer, and the argument is not
    // used. False is the mode after the click.
    QVERIFY(!switchAdminMode({}));
    QVERIFY(m_prompts->shown().isEmpty());
    QVERIFY(!item->isChecked());
    QVERIFY(guardedVisible(false));
    QCOMPARE(m_window->windowTitle(), productName());
}

// The answers list stops where the questions are expected to stop. A wrong existing password has
// one entry, since the new one must not be asked for after it.
void TestFrmSettings::passwordChange_data()
{
    QTest::addColumn<bool>("emptyStored");
    QTest::addColumn<QStringList>("answers"); // existing, new, confirmation
    QTest::addColumn<QString>("question");    // the answer to the empty-password question: Yes, No or none
    QTest::addColumn<QString>("newPassword"); // what the stored hash then matches; empty: unchanged
    QTest::addColumn<QString>("message");
    const QString incorrect = "The password was incorrect. You cannot change the password without correctly "
                              "entering the existing password";
    const QString different = "The passwords were different and Zelcor Monitor - Server Edition could not save. "
                              "Please try again.";
    // Typed as Evening7 and matched as evening7: case does not count when a password is checked
    // later.
    QTest::addRow("changed") << false << QStringList{"quilmark", "Evening7", "Evening7"} << "" << "evening7" << "";
    QTest::addRow("existing in capitals") << false << QStringList{"QUILMARK", "Evening7", "Evening7"} << ""
                                          << "EVENING7" << "";
    QTest::addRow("wrong existing") << false << QStringList{"quilmarks"} << "" << "" << incorrect;
    QTest::addRow("cancelled existing") << false << QStringList{kCancel} << "" << "" << incorrect;
    // The new password is trimmed before it is compared with its confirmation, so blanks around
    // one of the two are no difference.
    QTest::addRow("blanks around the new one dropped")
        << false << QStringList{"quilmark", "  Evening7  ", "Evening7"} << "" << "Evening7" << "";
    // The two entries have to agree in case as well, although case does not count once the
    // password is in use.
    QTest::addRow("confirmation differs in case")
        << false << QStringList{"quilmark", "Evening7", "evening7"} << "" << "" << different;
    QTest::addRow("empty new one, No") << false << QStringList{"quilmark", "", ""} << "No" << "" << "";
    // A blank and an empty entry both come down to no password, which is stored only after a Yes.
    // "<empty>" is needed in the next column because an empty text there already means that the
    // hash is unchanged.
    QTest::addRow("empty new one, Yes") << false << QStringList{"quilmark", " ", ""} << "Yes" << "<empty>" << "";
    QTest::addRow("longer than 20 characters")
        << false << QStringList{"quilmark", "The night desk on ward 4 east", "The night desk on ward 4 east"} << ""
        << "the night desk on ward 4 east" << "";
    // With nothing stored, the existing password is still asked for, and the empty answer is the
    // right one.
    QTest::addRow("empty stored, empty existing")
        << true << QStringList{"", "Evening7", "Evening7"} << "" << "evening7" << "";
}

void TestFrmSettings::passwordChange()
{
    QFETCH(bool, emptyStored);
    QFETCH(QStringList, answers);
    QFETCH(QString, question);
    QFETCH(QString, newPassword);
    QFETCH(QString, message);
    if (emptyStored)
        sql("UPDATE Settings SET PasswordHash='', Password=''");
    startWindow();
    const QString hashBefore = storedHash();
    const auto dialog = openDialog();
    m_prompts->clear();
    // Queued in the order of the questions. The click below works through them, and a question
    // left without an answer would show in the count further down.
    for (const QString &answer : answers)
        m_prompts->queueInput(scripted(answer));
    if (question == "Yes")
        m_prompts->queueAnswer(Prompts::Answer::Yes);
    else if (question == "No")
        m_prompts->queueAnswer(Prompts::Answer::No);
    QTest::mouseClick(child<QPushButton>(dialog.get(), "cmdChangePassword"), Qt::LeftButton);
    // The new hash is written by a job, so the database is read only after the buttons are back.
    QTRY_VERIFY(jobsDone(dialog.get()));

    const auto &shown = m_prompts->shown();
    const QStringList titles{"Existing Password", "New Password", "Confirm New Password"};
    // Goes through the questions by position: existing, new, confirmation. Each has to hide what
    // is typed.
    for (qsizetype i = 0; i < answers.size(); ++i) {
        QCOMPARE(shown.at(i).title, titles.at(i));
        QVERIFY(shown.at(i).hidden);
    }
    // A plain change gives 3 entries. A confirmation that differs gives 3 + 1 for the message, and
    // an empty new password 3 + 1 for the question.
    QCOMPARE(shown.size(), answers.size() + (message.isEmpty() ? 0 : 1) + (question.isEmpty() ? 0 : 1));
    if (!message.isEmpty())
        QCOMPARE(shown.last().text, message);
    if (!question.isEmpty()) {
        QCOMPARE(shown.last().text, QString("Are you sure you want to save with no Password. This is highly not "
                                            "recommended and could create a security risk."));
        QCOMPARE(shown.last().buttons, Prompts::Buttons::YesNo);
        QCOMPARE(shown.last().icon, Prompts::Icon::Critical);
    }

    const QString hash = storedHash();
    if (newPassword.isEmpty()) {
        QCOMPARE(hash, hashBefore);
        return;
    }
    QVERIFY(hash != hashBefore);
    const QString expected = newPassword == "<empty>" ? QString() : newPassword;
    QVERIFY(AdminPassword::matches(expected, hash));
    QVERIFY(!AdminPassword::matches("quilmark", hash));
    // The station takes over the new hash at once; the switch to administrator mode below relies
    // on it.
    QCOMPARE(m_station->record().AdminPasswordHash, hash);
    // Nothing of the password in clear anywhere in the row.
    for (const QString &text : settingsRowTexts()) {
        // The empty password is left out because each text contains the empty text, and the check
        // would then fail on the first column.
        QVERIFY2(expected.isEmpty() || !text.contains(expected.trimmed(), Qt::CaseInsensitive), qPrintable(text));
        QVERIFY2(!text.contains("quilmark", Qt::CaseInsensitive), qPrintable(text));
    }
    // At once on this station.
    if (!expected.isEmpty()) {
        m_prompts->clear();
        QVERIFY(switchAdminMode(expected.toUpper()));
    }
}

void TestFrmSettings::passwordBesideALock()
{
    if (m_db.engine() != Engine::Sqlite)
        QSKIP("SQLite's write lock held by another process");
    startWindow();
    const auto dialog = openDialog();
    // The window's first read has to be over before the lock is taken, so that the write of the
    // hash is the one job left waiting.
    QTRY_VERIFY(jobsDone(dialog.get()));
    SqliteWriteLock lock;
    QVERIFY(lock.hold(m_db.folder() + "/data/quorvel.db"));
    m_prompts->clear();
    for (const char *answer : {"quilmark", "Evening7", "Evening7"})
        m_prompts->queueInput(scripted(answer));
    QTest::mouseClick(child<QPushButton>(dialog.get(), "cmdChangePassword"), Qt::LeftButton);
    // The questions were asked; the hash's write waits for the lock on its own thread.
    QCOMPARE(m_prompts->shown().size(), 3);
    QVERIFY(!jobsDone(dialog.get()));
    QString hash;
    QVERIFY2(m_db.toolQuery("SELECT PasswordHash FROM Settings", &hash), qPrintable(m_db.errorString()));
    // Read while the lock is held: the old password still counts, so nothing was written ahead of
    // the wait.
    QVERIFY(AdminPassword::matches("quilmark", hash));
    lock.release();
    QTRY_VERIFY_WITH_TIMEOUT(jobsDone(dialog.get()), 60000);
    // Still the three questions and no error message: the write waited for the lock and then went
    // through.
    QCOMPARE(m_prompts->shown().size(), 3);
    QVERIFY2(m_db.toolQuery("SELECT PasswordHash FROM Settings", &hash), qPrintable(m_db.errorString()));
    QVERIFY(AdminPassword::matches("EVENING7", hash));
    QCOMPARE(m_station->record().AdminPasswordHash, hash);
}

void TestFrmSettings::quorvelctlPassword_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    // The password that has to be valid afterwards in either case: the new one after a success,
    // and the old "quilmark" when the program refuses the input. The first row is given in
    // capitals because case does not count.
    QTest::addColumn<QString>("matches");
    QTest::addRow("one line") << QByteArray("  Night Shift Desk 2027 tail  \n") << 0 << "NIGHT SHIFT DESK 2027 TAIL";
    QTest::addRow("without a line end") << QByteArray("Evening7") << 0 << "evening7";
    // The carriage return belongs to the line end and not to the password, and what follows the
    // first line is ignored.
    QTest::addRow("only the first line") << QByteArray("Evening7\r\nsecond\n") << 0 << "evening7";
    QTest::addRow("nothing given") << QByteArray() << 1 << "quilmark";
    QTest::addRow("a blank line") << QByteArray("   \n") << 1 << "quilmark";
}

void TestFrmSettings::quorvelctlPassword()
{
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, matches);
    const QString binDir = qEnvironmentVariable("QUORVEL_BIN_DIR");
    // Checked before the start, because without the folder the path of the program would be wrong
    // and the failure would look like one of the program.
    QVERIFY2(!binDir.isEmpty(), "QUORVEL_BIN_DIR names no folder; run the test through CTest");
    QProcess process;
    process.start(binDir + "/quorvelctl",
                  {"--config", m_store->folder(), "--udl", m_db.writeDataLinkFile(), "password"});
    QVERIFY(process.waitForStarted());
    process.write(input);
    // Closing the channel tells the program that the input has ended. The row without a line end
    // and the one with no input at all depend on it, since the program could otherwise wait for
    // more.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == exitCode, qPrintable(out + err));
    const QString hash = storedHash();
    // Checked for all rows: a refused input has to leave the old hash valid, not merely return an
    // error.
    QVERIFY(AdminPassword::matches(matches, hash));
    if (exitCode != 0) {
        QVERIFY2(err.startsWith("quorvelctl password: "), qPrintable(err));
        // The log may name a change only when there was one.
        QVERIFY(!actions().contains("Administrator password changed"));
        return;
    }
    QCOMPARE(out.trimmed(), QString("Administrator password changed"));
    // Neither output may repeat the password, whatever its case.
    QVERIFY(!(out + err).contains(matches, Qt::CaseInsensitive));
    QCOMPARE(actions().last(), QString("Administrator password changed"));
    for (const QString &text : settingsRowTexts())
        QVERIFY2(!text.contains(matches.trimmed(), Qt::CaseInsensitive), qPrintable(text));
    // The station accepts the new password.
    startWindow();
    QVERIFY(switchAdminMode(matches));
}

// The second entry of the first row has blanks around it and still counts as the same, so both are
// trimmed before they are compared.
void TestFrmSettings::quorvelctlPasswordOnATerminal_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("exitCode");
    QTest::addRow("the same twice") << QByteArray("Evening7") << QByteArray(" Evening7 ") << 0;
    QTest::addRow("different") << QByteArray("Evening7") << QByteArray("Evening8") << 1;
}

void TestFrmSettings::quorvelctlPasswordOnATerminal()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(int, exitCode);
    Pty terminal;
    QVERIFY(terminal.isValid());
    // Here the program finds a terminal at its standard input and asks twice, whereas
    // quorvelctlPassword() feeds it through a pipe and it takes one line.
    terminal.setTerminalMode();
    QProcess process;
    QByteArray err;
    // Reading empties the process's buffer, so the pieces are collected here and the waits below
    // search the whole text so far.
    connect(&process, &QProcess::readyReadStandardError, this, [&] { err += process.readAllStandardError(); });
    // Only the input is the terminal. The questions come through the error pipe, which is where
    // the test waits for them.
    process.setStandardInputFile(terminal.device());
    process.start(qEnvironmentVariable("QUORVEL_BIN_DIR") + "/quorvelctl",
                  {"--config", m_store->folder(), "--udl", m_db.writeDataLinkFile(), "password"});
    QVERIFY(process.waitForStarted());
    // Typed only once asked: the terminal drops what was typed before the echo went off.
    QTRY_VERIFY_WITH_TIMEOUT(err.contains("New administrator password: "), 60000);
    QVERIFY(terminal.write(first + '\n'));
    QTRY_VERIFY_WITH_TIMEOUT(err.contains("The same password again: "), 60000);
    QVERIFY(terminal.write(second + '\n'));
    QVERIFY(process.waitForFinished(120000));
    // Picks up what was written after the last signal, such as the message about the two
    // passwords.
    err += process.readAllStandardError();
    QVERIFY2(process.exitCode() == exitCode, err.constData());
    // If the echo were on, the typed characters would come back at this end of the terminal. No
    // part of the password may be there, nor in the error text.
    const QByteArray echoed = terminal.readAvailable();
    QVERIFY2(!echoed.contains("Evening"), echoed.constData());
    QVERIFY(!err.contains("Evening"));
    // After a mismatch the old password is still the valid one; otherwise the new one matches,
    // here in capitals.
    QVERIFY(AdminPassword::matches(exitCode == 0 ? "EVENING7" : "quilmark", storedHash()));
    if (exitCode != 0)
        QVERIFY(err.contains("the two passwords were different"));
}

void TestFrmSettings::autoStartCheckBox()
{
    // The blank in the path makes quoting necessary, so the Exec line checked below shows that the
    // window goes through it.
    const QString program = "/opt/Night Desk/quorvel";
    const QString entry = m_home->filePath("xdg/autostart/quorvel.desktop");
    startWindow();
    // The entry has to name this path and not the test program that is running, so it is set
    // before the box is used.
    auto open = [&] {
        auto dialog = openDialog();
        dialog->setProgramPath(program);
        return dialog;
    };
    {
        const auto dialog = open();
        auto *box = child<QCheckBox>(dialog.get(), "chkAutoStart");
        QVERIFY(!box->isChecked());
        box->click(); // the missing autostart folder is made
        QVERIFY(box->isChecked());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The line ends on both sides are part of the search, so the Exec line has to match from
        // start to end and not just contain the command.
        QVERIFY(file.readAll().contains("\nExec=\"/opt/Night Desk/quorvel\" /w 45\n"));
    }
    {
        // Written at once: Close does not undo it, and the next opening shows it ticked.
        const auto dialog = open();
        auto *box = child<QCheckBox>(dialog.get(), "chkAutoStart");
        QVERIFY(box->isChecked());
        // A second click has to delete the entry and not merely clear the tick, which the missing
        // file proves.
        box->click();
        QVERIFY(!box->isChecked());
        QVERIFY(!QFileInfo::exists(entry));
    }
    {
        // Where no autostart list can exist, the box cannot be ticked.
        QFile blocker(m_home->filePath("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The changed variable lasts beyond this block, but init() sets it again before the next
        // test.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker.fileName()));
        const auto dialog = open();
        auto *box = child<QCheckBox>(dialog.get(), "chkAutoStart");
        box->click();
        // The click ticks the box first. When the entry cannot be written, the window has to take
        // the tick back, and it does so without a message, as the last check shows.
        QVERIFY(!box->isChecked());
    }
    QVERIFY(m_prompts->shown().isEmpty());
}

void TestFrmSettings::webBoardFollowsTheSettings()
{
    // A port of the test's own choosing, so the board does not depend on its usual port being free
    // on this computer.
    const quint16 port = freePort();
    QVERIFY(port != 0);
    writeSettings("[Settings]\nPort=0\n[WebBoard]\nEnabled=True\nPort=" + QByteArray::number(port) + "\n");
    startWindow();
    WebBoardService *service = m_window->webBoardService();
    QVERIFY(service);
    // Enabled, but no board password in the database yet: not served, and told why.
    QTRY_VERIFY2(service->state().contains("no web board password is set"), qPrintable(service->state()));
    QCOMPARE(service->board(), nullptr);
    // An empty answer means that the connection was refused: the service reports that it does not
    // serve, and the port confirms it.
    QCOMPARE(statusLine(port, "/login"), QByteArray());

    const auto dialog = openDialog();
    dialog->setWebBoard(service);
    auto *state = child<QLabel>(dialog.get(), "lblWebBoardState");
    QVERIFY(child<QCheckBox>(dialog.get(), "chkWebBoardEnabled")->isChecked());
    QCOMPARE(child<QLineEdit>(dialog.get(), "txtWebBoardAddress")->text(), QString("127.0.0.1"));
    QCOMPARE(child<QLineEdit>(dialog.get(), "txtWebBoardPort")->text(), QString::number(port));
    // The label shows the state as it was when the service was attached. The later checks show
    // that it also follows a change.
    QCOMPARE(state->text(), service->state());

    // The password set in the window starts the board; the database keeps only its hash.
    m_prompts->queueInput(QString("ward board 7"));
    // The second entry answers the confirmation. Both are queued before the click that asks for
    // them.
    m_prompts->queueInput(QString("ward board 7"));
    QTest::mouseClick(child<QPushButton>(dialog.get(), "cmdSetBoardPassword"), Qt::LeftButton);
    const QString url = QString("http://127.0.0.1:%1").arg(port);
    // Waited for, because the hash is first written by one job and then read by the service in
    // another before the board starts.
    QTRY_COMPARE(service->state(), "Serving the web board on " + url);
    QCOMPARE(state->text(), service->state());
    QCOMPARE(statusLine(port, "/login"), QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(statusLine(port, "/"), QByteArray("HTTP/1.1 303 See Other")); // no session: to the login page
    {
        auto conn = m_db.connect(true);
        const auto hash = BoardPassword::readHash(*conn);
        QVERIFY(hash);
        QVERIFY(BoardPassword::matches("ward board 7", hash.value()));
        // The row must not contain the password itself, neither alone nor as part of the stored
        // text.
        QVERIFY(!hash->contains("ward board 7"));
    }
    // The two password questions hide what is typed; nothing else was shown.
    QCOMPARE(m_prompts->shown().size(), 2);
    QVERIFY(m_prompts->shown().at(0).hidden && m_prompts->shown().at(1).hidden);
    m_prompts->clear();

    // Another address without a certificate: refused unless unencrypted HTTP is allowed.
    child<QLineEdit>(dialog.get(), "txtWebBoardAddress")->setText("0.0.0.0");
    QTest::mouseClick(child<QPushButton>(dialog.get(), "cmdSave"), Qt::LeftButton);
    QTRY_VERIFY2(service->state().contains("plain HTTP is served only on a loopback address"),
                 qPrintable(service->state()));
    QCOMPARE(statusLine(port, "/login"), QByteArray());
    // Only this tick differs from the refused attempt, so it is what lets the same address be
    // served.
    child<QCheckBox>(dialog.get(), "chkWebBoardInsecure")->setChecked(true);
    QTest::mouseClick(child<QPushButton>(dialog.get(), "cmdSave"), Qt::LeftButton);
    QTRY_VERIFY2(service->state().startsWith(QString("Serving the web board on http://0.0.0.0:%1 (unencrypted").arg(port)),
                 qPrintable(service->state()));
    QCOMPARE(statusLine(port, "/login"), QByteArray("HTTP/1.1 200 OK"));

    // Not an IP address: the window refuses it and stores nothing.
    const QByteArray before = iniBytes();
    child<QLineEdit>(dialog.get(), "txtWebBoardAddress")->setText("ward-pc.example");
    QTest::mouseClick(child<QPushButton>(dialog.get(), "cmdSave"), Qt::LeftButton);
    QCOMPARE(m_prompts->shown().size(), 1);
    QVERIFY(m_prompts->shown().first().text.contains("\"ward-pc.example\" is not an IP address"));
    QCOMPARE(iniBytes(), before);
    // The refusal comes before anything is stored, so the settings report no change, the service
    // does not restart and the board from the step before is still there.
    QVERIFY(service->board());

    // Turned off: the port closes.
    child<QLineEdit>(dialog.get(), "txtWebBoardAddress")->setText("127.0.0.1");
    child<QCheckBox>(dialog.get(), "chkWebBoardEnabled")->setChecked(false);
    QTest::mouseClick(child<QPushButton>(dialog.get(), "cmdSave"), Qt::LeftButton);
    QTRY_COMPARE(service->state(), QString("The web board is off."));
    QCOMPARE(service->board(), nullptr);
    QCOMPARE(statusLine(port, "/login"), QByteArray());
    QSettings ini(m_store->filePath(settingsApplication()), QSettings::IniFormat);
    QCOMPARE(ini.value("WebBoard/Enabled").toString(), QString("0"));
    // The tick set earlier is stored under the name AllowUnencrypted, and switching the board off
    // does not reset it.
    QCOMPARE(ini.value("WebBoard/AllowUnencrypted").toString(), QString("1"));
    // actions() waits for the log's thread first, so the line about the stopped board has been
    // written by then. It appears because a board was in fact running when it was switched off.
    const QStringList logged = actions();
    QVERIFY2(logged.contains("Web board password changed"), qPrintable(logged.join('\n')));
    QVERIFY2(logged.contains("Web board stopped"), qPrintable(logged.join('\n')));
}

void TestFrmSettings::boardPassword_data()
{
    QTest::addColumn<QStringList>("answers"); // the new password, then its confirmation
    QTest::addColumn<QString>("stored");      // the password the stored hash matches ("" none)
    QTest::addColumn<QString>("message");     // part of the one message shown ("" none)
    QTest::addRow("set") << QStringList{" night shift ", "night shift"} << "night shift" << "";
    // The two entries differ by two swapped letters, so a comparison of length alone would not
    // notice.
    QTest::addRow("confirmation differs") << QStringList{"night shift", "night shfit"} << ""
                                          << "The passwords were different";
    // One answer only: after a cancel the confirmation must not be asked for.
    QTest::addRow("cancelled") << QStringList{"<cancel>"} << "" << "";
    QTest::addRow("empty") << QStringList{"   "} << "" << "";
}

void TestFrmSettings::boardPassword()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, stored);
    QFETCH(QString, message);
    writeSettings("[Settings]\nPort=0\n");
    startWindow();
    const auto dialog = openDialog();
    for (const QString &answer : answers)
        m_prompts->queueInput(scripted(answer));
    QTest::mouseClick(child<QPushButton>(dialog.get(), "cmdSetBoardPassword"), Qt::LeftButton);
    QTRY_VERIFY(jobsDone(dialog.get()));
    // The questions are subtracted, which leaves the messages: 2 - 2 = 0 for a password that was
    // set, 3 - 2 = 1 for entries that differ.
    QCOMPARE(m_prompts->shown().count() - answers.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QVERIFY2(m_prompts->shown().last().text.contains(message), qPrintable(m_prompts->texts().join('\n')));
    auto conn = m_db.connect(true);
    const auto hash = BoardPassword::readHash(*conn);
    QVERIFY(hash);
    // No password is not an error: the read succeeds and gives an empty hash. That is also how a
    // refused or cancelled change looks here, since init() stored none.
    if (stored.isEmpty())
        QCOMPARE(hash.value(), QString());
    else
        QVERIFY(BoardPassword::matches(stored, hash.value()));
    // Off by default: a password alone serves nothing.
    QCOMPARE(m_window->webBoardService()->state(), QString("The web board is off."));
}

void TestFrmSettings::failedUpgradeKeepsTheAdministrator_data()
{
    // Each obstacle is written twice because triggers differ between the two engines. Both texts
    // of a row have to fail for the same reason, which the third column names.
    QTest::addColumn<QString>("sqliteObstacle");
    QTest::addColumn<QString>("postgresObstacle");
    QTest::addColumn<QString>("reason");
    // Tables and indexes share their names within a schema in both engines, so the upgrade cannot
    // create its index while a table has that name.
    QTest::addRow("a table holding an index's name")
        << "CREATE TABLE IX_CallTransactions_Open (Blocker integer);"
        << "CREATE TABLE IX_CallTransactions_Open (Blocker integer); "
           "ALTER TABLE IX_CallTransactions_Open OWNER TO quorvel;"
        << "IX_CallTransactions_Open";
    // The step's last statement, moving the password to its hash, is refused.
    QTest::addRow("a trigger refusing the hash")
        << "CREATE TRIGGER NoHash BEFORE UPDATE ON Settings WHEN NEW.Password = '' "
           "BEGIN SELECT RAISE(ABORT, 'no hashes here'); END;"
        << "CREATE FUNCTION no_hash() RETURNS trigger LANGUAGE plpgsql AS "
           "$$BEGIN RAISE EXCEPTION 'no hashes here'; END$$; "
           "CREATE TRIGGER no_hash BEFORE UPDATE ON settings FOR EACH ROW WHEN (NEW.password = '') "
           "EXECUTE FUNCTION no_hash();"
        << "no hashes here";
}

void TestFrmSettings::failedUpgradeKeepsTheAdministrator()
{
    QFETCH(QString, sqliteObstacle);
    QFETCH(QString, postgresObstacle);
    QFETCH(QString, reason);
    // A database of the version before hashes, its password in the plain text column.
    QVERIFY(m_db.createOldDatabase(4, "Secret"));
    // Placed after the old database is made and before the station starts, since it is the start
    // that runs the upgrade.
    QVERIFY2(m_db.toolQuery(m_db.engine() == Engine::Sqlite ? sqliteObstacle : postgresObstacle, nullptr),
             qPrintable(m_db.errorString()));

    // The prompts are not cleared, because the message under test is shown during start-up itself.
    startWindow(false);
    // Start-up says that the upgrade stopped, where and why.
    QStringList said;
    // Picks out the messages of the upgrade by title, so another message at the start does not
    // disturb the count.
    for (const auto &shown : m_prompts->shown()) {
        if (shown.title == "Database Upgrade")
            said << shown.text;
    }
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().startsWith(QStringLiteral("The database upgrade stopped at version 4 of %1: ")
                                                .arg(modDatabase::kCurrentVersion)) &&
                 said.first().contains(reason, Qt::CaseInsensitive),
             qPrintable(said.first()));
    QString version;
    QVERIFY2(m_db.toolQuery("SELECT DatabaseVersion FROM Settings", &version), qPrintable(m_db.errorString()));
    // The number stays at 4: the failed step must not be recorded as done, or the next start would
    // skip it.
    QCOMPARE(version, QString("4"));
    QString logged;
    // The line is written on the log's own thread, so it is waited for before it is counted.
    QVERIFY(modAudit::waitUntilLogged(60s));
    QVERIFY2(m_db.toolQuery("SELECT COUNT(*) FROM AppActivity WHERE Action = 'Database upgrade failed at version 4'",
                            &logged),
             qPrintable(m_db.errorString()));
    // Exactly one line, so the failure was neither left out nor logged twice.
    QCOMPARE(logged, QString("1"));

    // The administrator still gets in with the password as it always was, in any case.
    m_prompts->clear();
    // A wrong password has to be refused here too: the failed upgrade must not leave the mode open
    // to any answer.
    QVERIFY(!switchAdminMode("Secrets"));
    QCOMPARE(m_prompts->texts().last(), QString("Incorrect password"));
    // "Secret" is still the plain text that the old database holds, and it is matched without
    // regard to case, as a hashed one is.
    QVERIFY(switchAdminMode("sECRET"));
}

// Creates a full QApplication, which the widgets in these tests need.
QTEST_MAIN(TestFrmSettings)
#include "tst_frmsettings.moc"
