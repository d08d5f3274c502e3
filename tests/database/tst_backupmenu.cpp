// The File menu's backup item on a running station window (offscreen), on the
// engine named by QUORVEL_TEST_ENGINE, with scripted prompts: the item's messages,
// and the window's thread running on while a large database is backed up.

#include "Faults.h"
#include "LoopTicks.h"
#include "ScriptedPrompts.h"
#include "TestDatabases.h"
#include "database/DatabaseBackup.h"
#include "database/modDatabase.h"
#include "platform/Clock.h"
#include "platform/TrayIcon.h"
#include "settings/Product.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "shell/frmMain.h"
#include "station/Station.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace {
struct NoTray : TrayIcon
{
    bool isAvailable() const override { return false; }
    void add(const QIcon &, const QString &, QMenu *) override {}
    void remove() override {}
    bool isAdded() const override { return false; }
};

// Scripted prompts that look, while the result message is up and after the
// progress window's show delay has passed, for progress windows left behind.
struct WatchingPrompts : ScriptedPrompts
{
    QStringList progressWindows;
    std::function<void()> onMessage; // runs first when the message comes up
    Answer message(const QString &text, const QString &title, Icon icon, Buttons buttons,
                   Answer defaultAnswer) override
    {
        if (onMessage)
            onMessage();
        QTest::qWait(1500);
        const QWidgetList widgets = QApplication::allWidgets();
        for (QWidget *widget : widgets) {
            if (qobject_cast<QProgressDialog *>(widget))
                progressWindows << widget->objectName() + (widget->isVisible() ? " (shown)" : " (hidden)");
        }
        return ScriptedPrompts::message(text, title, icon, buttons, defaultAnswer);
    }
};
} // namespace

class TestBackupMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void backupItem_data();
    void backupItem();
    void windowRunsDuringTheBackup();

private:
    bool prepare(const QString &stored, int closedCalls = 0);

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
};

void TestBackupMenu::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
}

void TestBackupMenu::backupItem_data()
{
    QTest::addColumn<QString>("stored"); // the database's backup folder; "@" is a temporary folder
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("message"); // what the click shows; "%1" is the file
    QTest::addColumn<Prompts::Icon>("icon");
    QTest::addRow("no folder: no item") << "" << false << "" << Prompts::Icon::None;
    QTest::addRow("blank folder: no item") << "   " << false << "" << Prompts::Icon::None;
    QTest::addRow("folder without its final separator")
        << "@/backups" << true << "Backup Complete. Backup was created at the location \n%1"
        << Prompts::Icon::Information;
    QTest::addRow("folder with it") << "@/backups/" << true
                                    << "Backup Complete. Backup was created at the location \n%1"
                                    << Prompts::Icon::Information;
    QTest::addRow("folder that is not there")
        << "@/gone" << true << "The backup folder @/gone does not exist - Backup Failed" << Prompts::Icon::Critical;
}

// A running station window over the test database, whose backup folder is stored.
class BackupWindow
{
public:
    BackupWindow(TestDatabase &db, const QString &home) : m_store(home + "/config")
    {
        QDir().mkpath(m_store.folder());
        QFile ini(m_store.filePath(settingsApplication()));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Settings]\nPort=0\nAlertSound=0\n");
        ini.close();
        // Read after the file is written.
        m_settings = std::make_unique<Settings>(m_store);
        m_options.udlPath = db.writeDataLinkFile();
        m_options.journalPath = home + "/journal";
    }
    ~BackupWindow()
    {
        if (m_station)
            m_station->stop();
    }
    bool load()
    {
        m_station = std::make_unique<Station>(*m_settings, prompts, Clock::system(), m_options);
        frmMain::Environment env;
        env.station = m_station.get();
        env.prompts = &prompts;
        env.tray = &m_tray;
        env.showSplash = false;
        m_window = std::make_unique<frmMain>(env);
        const bool loaded = m_window->Load();
        prompts.clear();
        return loaded;
    }
    frmMain &window() { return *m_window; }
    QAction *backupItem() { return m_window->findChild<QAction *>("mnuFileBackup"); }

    WatchingPrompts prompts;

private:
    SettingsStore m_store;
    std::unique_ptr<Settings> m_settings;
    NoTray m_tray;
    Station::Options m_options;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<frmMain> m_window;
};

// A new database whose backup folder is stored as given; false on a failure.
bool TestBackupMenu::prepare(const QString &stored, int closedCalls)
{
    if (!m_db.dropDatabase())
        return false;
    auto server = m_db.connect(false);
    if (!modDatabase::CreateDatabase(*server, m_db.serverString()).error.isEmpty() ||
        !modDatabase::UpgradeDatabase(*server, nullptr, "quilmark").error.isEmpty())
        return false;
    if (closedCalls > 0 && !TestDatabase::fillClosedCalls(*server, closedCalls))
        return false;
    // Fixture: the folder the settings dialog would have stored.
    return server->runText("UPDATE Settings SET BackupPath = ?", {stored}).ok();
}

void TestBackupMenu::backupItem()
{
    QFETCH(QString, stored);
    QFETCH(bool, visible);
    QFETCH(QString, message);
    QFETCH(Prompts::Icon, icon);
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.filePath("backups")));
    stored.replace('@', home.path());
    message.replace('@', home.path());
    QVERIFY(prepare(stored));

    BackupWindow station(m_db, home.path());
    QVERIFY(station.load());
    WatchingPrompts &prompts = station.prompts;
    QAction *item = station.backupItem();
    QVERIFY(item);
    QCOMPARE(item->isVisible(), visible);
    if (!visible)
        return;

    // The first pending event after the click runs while the backup holds the pointer.
    std::optional<Qt::CursorShape> during;
    QTimer::singleShot(0, &station.window(), [&] {
        if (const QCursor *cursor = QApplication::overrideCursor())
            during = cursor->shape();
    });
    item->trigger();
    QCOMPARE(during, std::optional<Qt::CursorShape>(Qt::WaitCursor));
    QVERIFY(!QApplication::overrideCursor());

    const QString file =
        home.filePath("backups/ZelcorMonitor " + QDate::currentDate().toString("yyyy-MM-dd") + ".BAK");
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown().first().text, message.contains("%1") ? message.arg(file) : message);
    QCOMPARE(prompts.shown().first().icon, icon);
    // The progress window went with the backup: none comes up over the result.
    QCOMPARE(prompts.progressWindows, QStringList());
    QCOMPARE(QFile::exists(file), icon == Prompts::Icon::Information);
}

void TestBackupMenu::windowRunsDuringTheBackup()
{
    constexpr int kRows = 200000;
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.filePath("backups")));
    QVERIFY(prepare(home.filePath("backups"), kRows));
    BackupWindow station(m_db, home.path());
    QVERIFY(station.load());

    // The window's thread: a timer that fires whenever that thread is free for it.
    std::optional<int> ticksDuringBackup;
    LoopTicks ticks; // the window's thread
    station.prompts.onMessage = [&] { ticksDuringBackup = ticks.count(); };
    station.backupItem()->trigger();
    ticks.stop();

    QVERIFY(ticksDuringBackup);
    // Held up by the backup, the timer fires once or twice (the events let run before it starts).
    QVERIFY2(*ticksDuringBackup >= 100, qPrintable(QString::number(*ticksDuringBackup)));

    const QString file =
        home.filePath("backups/ZelcorMonitor " + QDate::currentDate().toString("yyyy-MM-dd") + ".BAK");
    QCOMPARE(station.prompts.shown().size(), 1);
    QCOMPARE(station.prompts.shown().first().icon, Prompts::Icon::Information);
    QCOMPARE(station.prompts.shown().first().text,
             "Backup Complete. Backup was created at the location \n" + file);
    // The file holds every row, read by the engine's own tools.
    QString output;
    if (m_db.engine() == Engine::Sqlite) {
        QVERIFY(runProgram("sqlite3", {file, "SELECT COUNT(*) FROM CallTransactions"}, &output));
        QCOMPARE(output.trimmed().toInt(), kRows);
    } else {
        const auto tools = DatabaseBackup::installedPgDumps();
        QVERIFY(!tools.isEmpty());
        const QString pgRestore = QFileInfo(tools.first().path).dir().filePath("pg_restore");
        QVERIFY(runProgram(pgRestore, {"--data-only", "--table=calltransactions", "--file=-", file}, &output));
        // The table's rows come as the lines between its COPY line and the "\." that ends them.
        const QStringList lines = output.split('\n');
        const qsizetype first = lines.indexOf(QRegularExpression("^COPY .*calltransactions.*"));
        QVERIFY(first >= 0);
        const qsizetype end = lines.indexOf("\\.", first);
        QCOMPARE(end - first - 1, kRows);
    }
}

QTEST_MAIN(TestBackupMenu)
#include "tst_backupmenu.moc"
