// The File menu's backup item on a running station window (offscreen), on the
// engine named by QUORVEL_TEST_ENGINE, with scripted prompts.

#include "ScriptedPrompts.h"
#include "TestDatabases.h"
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
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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
    Answer message(const QString &text, const QString &title, Icon icon, Buttons buttons,
                   Answer defaultAnswer) override
    {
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

private:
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

    QVERIFY(m_db.dropDatabase());
    {
        auto server = m_db.connect(false);
        QCOMPARE(modDatabase::CreateDatabase(*server, m_db.serverString()).error, QString());
        QCOMPARE(modDatabase::UpgradeDatabase(*server, nullptr, "quilmark").error, QString());
        // Fixture: the folder the settings dialog would have stored.
        QVERIFY(server->runText("UPDATE Settings SET BackupPath = ?", {stored}).ok());
    }
    SettingsStore store(home.filePath("config"));
    QVERIFY(QDir().mkpath(store.folder()));
    QFile ini(store.filePath(settingsApplication()));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nPort=0\nAlertSound=0\n");
    ini.close();
    Settings settings(store);
    WatchingPrompts prompts;
    NoTray tray;
    Station::Options options;
    options.udlPath = m_db.writeDataLinkFile();
    options.journalPath = home.filePath("journal");
    Station station(settings, prompts, Clock::system(), options);
    frmMain::Environment env;
    env.station = &station;
    env.prompts = &prompts;
    env.tray = &tray;
    env.showSplash = false;
    frmMain window(env);
    QVERIFY(window.Load());
    prompts.clear();

    auto *item = window.findChild<QAction *>("mnuFileBackup");
    QVERIFY(item);
    QCOMPARE(item->isVisible(), visible);
    if (!visible)
        return;

    // The first pending event after the click runs while the backup holds the pointer.
    std::optional<Qt::CursorShape> during;
    QTimer::singleShot(0, &window, [&] {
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
    station.stop();
}

QTEST_MAIN(TestBackupMenu)
#include "tst_backupmenu.moc"
