// The settings window's rules that hold without a window, the logon entry as a
// freedesktop autostart file, and the settings layer's keep().

#include "admin/AutoStart.h"
#include "admin/SettingsRules.h"
#include "admin/SharedSettings.h"
#include "admin/basRegistry.h"
#include "database/cls_UDL.h"
#include "settings/Product.h"
#include "settings/QuorvelSettings.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Action = SettingsRules::FontSize::Action;
// Registers the enum with Qt's meta-type system, so that it can be a column of a test's data
// table.
Q_DECLARE_METATYPE(Action)

class TestAdminRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void fontSize_data();
    void fontSize();
    void runModeShown_data();
    void runModeShown();
    void backupFolderSeparator_data();
    void backupFolderSeparator();
    void serverLocal_data();
    void serverLocal();
    void execQuoting_data();
    void execQuoting();
    void autostartEntry_data();
    void autostartEntry();
    void autostartRules();
    void autostartFolderThatCannotBeMade();
    void otherRegistryKeysDoNotExist();
    void keptValuesAreWrittenNotReported();

private:
    // Replaced by init(), which also deletes the former folder together with the entries a test
    // wrote in it.
    std::unique_ptr<QTemporaryDir> m_config;
    // Lies below the folder that init() puts into XDG_CONFIG_HOME, where a freedesktop session
    // looks for autostart entries.
    QString entryFile() const { return m_config->filePath("autostart/quorvel.desktop"); }
};

// QTest runs this before each test function and each data row, so a row starts without an
// autostart folder; autostartEntry() checks that. The variable keeps the code under test away from
// the configuration of the user who runs the tests.
void TestAdminRules::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
}

// The stored column counts only for Action::Write. The other rows leave it empty, and fontSize()
// does not look at it.
void TestAdminRules::fontSize_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("stored");
    QTest::addRow("negative is made positive") << "-14" << Action::Write << "14";
    QTest::addRow("plain") << "12" << Action::Write << "12";
    QTest::addRow("blanks around") << " 12 " << Action::Write << "12";
    QTest::addRow("half rounds to even, down") << "14.5" << Action::Write << "14";
    QTest::addRow("half rounds to even, up") << "15.5" << Action::Write << "16";
    QTest::addRow("zero keeps the stored size") << "0" << Action::Keep << "";
    QTest::addRow("not a number keeps it") << "big" << Action::Keep << "";
    QTest::addRow("blank keeps it") << " " << Action::Keep << "";
    // Empty and blank differ: nothing at all is written as an empty text, while a single blank
    // leaves the stored size as it is.
    QTest::addRow("empty stores the designed size") << "" << Action::Write << "";
    QTest::addRow("largest 16-bit size") << "32767" << Action::Write << "32767";
    QTest::addRow("one beyond 16 bits") << "32768" << Action::TooLarge << "";
    // The sign goes first and the bound is checked after it: -32768 fits a signed 16-bit number,
    // but 32768 does not.
    QTest::addRow("smallest 16-bit, made positive, is beyond") << "-32768" << Action::TooLarge << "";
    QTest::addRow("exponent beyond") << "1e9" << Action::TooLarge << "";
}

void TestAdminRules::fontSize()
{
    QFETCH(QString, typed);
    QFETCH(Action, action);
    QFETCH(QString, stored);
    const auto result = SettingsRules::fontSizeToStore(typed);
    QCOMPARE(result.action, action);
    if (action == Action::Write)
        QCOMPARE(result.text, stored);
}

void TestAdminRules::runModeShown_data()
{
    // 64 bits wide because the last row's 99999999999 does not fit in 32. Whatever lies outside 0
    // to 2 is expected to show as 0.
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<int>("shown");
    QTest::addRow("full") << qint64(0) << 0;
    QTest::addRow("relay") << qint64(1) << 1;
    QTest::addRow("executive") << qint64(2) << 2;
    QTest::addRow("3 shows full") << qint64(3) << 0;
    QTest::addRow("-1 shows full") << qint64(-1) << 0;
    QTest::addRow("huge shows full") << qint64(99999999999) << 0;
}

void TestAdminRules::runModeShown()
{
    QFETCH(qint64, stored);
    QFETCH(int, shown);
    QCOMPARE(SettingsRules::shownFunctionalityMode(stored), shown);
}

// The separator follows the typed path and not this computer: a path with backslashes alone gets a
// backslash, and one slash anywhere is enough for a slash.
void TestAdminRules::backupFolderSeparator_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addRow("a server's Windows folder") << "D:\\Backups" << "D:\\Backups\\";
    QTest::addRow("a folder here") << "/srv/backups" << "/srv/backups/";
    QTest::addRow("already ends in a slash") << "/srv/backups/" << "/srv/backups/";
    QTest::addRow("already ends in a backslash") << "D:\\Backups\\" << "D:\\Backups\\";
    QTest::addRow("blanks around are dropped") << "  /srv/backups  " << "/srv/backups/";
    QTest::addRow("both kinds: a slash") << "D:\\x/y" << "D:\\x/y/";
    // Three blanks trim to nothing, and nothing gets no separator. Adding one would turn an empty
    // box into "/", the root folder.
    QTest::addRow("empty stays empty") << "   " << "";
}

void TestAdminRules::backupFolderSeparator()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QCOMPARE(SharedSettings::withFinalSeparator(typed), stored);
}

void TestAdminRules::serverLocal_data()
{
    QTest::addColumn<QString>("initString"); // empty: no data link file
    QTest::addColumn<bool>("local");
    QTest::addRow("no data link file") << "" << false;
    QTest::addRow("built-in database: the station backs it up") << "Provider=SQLite;Data Source=/tmp/q.db" << true;
    QTest::addRow("PostgreSQL: the station runs the dump") << "Provider=PostgreSQL;Data Source=db.example" << true;
    // Nothing listens for SQL Server on this computer: the server writes its backups elsewhere.
    QTest::addRow("SQL Server not on this computer")
        << "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=Quorvel;Data Source=db.example\\WARD" << false;
    QTest::addRow("unknown provider") << "Provider=Jet;Data Source=x" << false;
}

void TestAdminRules::serverLocal()
{
    QFETCH(QString, initString);
    QFETCH(bool, local);
    const QString udl = m_config->filePath("DatabaseConnector.UDL");
    // Each row has a new folder from init(), so without this write the file is really missing and
    // not left over from the row before.
    if (!initString.isEmpty())
        QVERIFY(!cls_UDL().NewUDLFile(udl, false, initString, 0).isEmpty());
    QCOMPARE(SharedSettings::IsServerLocal(udl, "secret"), local);
}

void TestAdminRules::execQuoting_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("quoted");
    QTest::addRow("plain path") << "/usr/bin/quorvel" << "/usr/bin/quorvel";
    QTest::addRow("blank") << "/opt/My Station/quorvel" << "\"/opt/My Station/quorvel\"";
    QTest::addRow("dollar and quote escaped") << "/opt/a$b\"c/q" << "\"/opt/a\\$b\\\"c/q\"";
    // Without the C++ escapes, one backslash in the path becomes two inside the double quotes.
    QTest::addRow("backslash escaped") << "/opt/a\\b/q" << "\"/opt/a\\\\b/q\"";
    QTest::addRow("backquote escaped") << "/opt/a`b/q" << "\"/opt/a\\`b/q\"";
    // A percent sign starts a field code in an Exec line, so a literal one is doubled. By itself
    // it does not call for quotes.
    QTest::addRow("percent doubled, unquoted") << "/opt/100%/q" << "/opt/100%%/q";
    QTest::addRow("single quote needs quotes") << "/opt/o'neil/q" << "\"/opt/o'neil/q\"";
}

void TestAdminRules::execQuoting()
{
    QFETCH(QString, argument);
    QFETCH(QString, quoted);
    QCOMPARE(AutoStart::quoteExecArgument(argument), quoted);
}

void TestAdminRules::autostartEntry_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("execLine");
    QTest::addRow("plain") << "/usr/bin/quorvel" << "Exec=/usr/bin/quorvel /w 45";
    QTest::addRow("blanks and case kept") << "/opt/Night Desk/quorvel" << "Exec=\"/opt/Night Desk/quorvel\" /w 45";
    // Quoted backslash doubled by the Exec rules, then again as a string value.
    QTest::addRow("backslash") << "/opt/a\\b/quorvel" << "Exec=\"/opt/a\\\\\\\\b/quorvel\" /w 45";
}

void TestAdminRules::autostartEntry()
{
    QFETCH(QString, program);
    QFETCH(QString, execLine);
    // Checked first, so that the folder found afterwards can only come from setEnabled().
    QVERIFY(!QFileInfo::exists(m_config->filePath("autostart")));
    QVERIFY(!AutoStart::isEnabled(program));
    QVERIFY(AutoStart::setEnabled(program, true)); // makes the missing folder
    QFile file(entryFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    QVERIFY(lines.contains("[Desktop Entry]"));
    QVERIFY(lines.contains("Type=Application"));
    QVERIFY(lines.contains(execLine));
    QVERIFY(lines.contains("Name=" + productName()));
    QVERIFY(AutoStart::isEnabled(program));
    // The registry functions have to see the same entry, as the value "quorvel" under runKey().
    QCOMPARE(basRegistry::RegistryGetValue(basRegistry::Root::CurrentUser, basRegistry::runKey(), "quorvel").toString(),
             AutoStart::command(program));
}

void TestAdminRules::autostartRules()
{
    const QString program = "/opt/station/quorvel";
    // The name is the last part of the path in small letters, so the entry's file name does not
    // depend on how the program's file is capitalised.
    QCOMPARE(AutoStart::valueName("/opt/station/Quorvel"), QString("quorvel"));
    QCOMPARE(AutoStart::command(program), QString("/opt/station/quorvel /w 45"));

    // Ticked only when the entry's command is exactly what ticking writes.
    QDir().mkpath(m_config->filePath("autostart"));
    // Truncates the file, so each case below is judged by its own text and not by what an earlier
    // one left.
    auto writeEntry = [this](const QByteArray &text) {
        QFile file(entryFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    writeEntry("[Desktop Entry]\nType=Application\nExec=/opt/station/quorvel\n");
    QVERIFY2(!AutoStart::isEnabled(program), "an entry without the wait is not ours");
    writeEntry("[Desktop Entry]\nExec=/opt/other/quorvel /w 45\n");
    QVERIFY2(!AutoStart::isEnabled(program), "another copy of the program");
    writeEntry("[Desktop Entry]\nExec=/OPT/STATION/QUORVEL /w 45\n");
    QVERIFY2(!AutoStart::isEnabled(program), "paths tell case apart here");
    writeEntry("[Other Group]\nExec=/opt/station/quorvel /w 45\n");
    QVERIFY2(!AutoStart::isEnabled(program), "an Exec outside the entry's group");
    // A hand-made entry counts as well: the comment line, the other key, the blanks around the
    // equals sign and the missing Type do not matter while the command is the same.
    writeEntry("# made by hand\n[Desktop Entry]\nName=x\nExec = /opt/station/quorvel /w 45\n");
    QVERIFY(AutoStart::isEnabled(program));

    // Ticking rewrites a stale entry; unticking removes it and the next logon starts nothing.
    writeEntry("[Desktop Entry]\nExec=/opt/old/quorvel\n");
    // The stale entry is still there, so setEnabled() has to replace its command; finding that the
    // file exists is not enough.
    QVERIFY(AutoStart::setEnabled(program, true));
    QVERIFY(AutoStart::isEnabled(program));
    QVERIFY(AutoStart::setEnabled(program, false));
    QVERIFY(!QFileInfo::exists(entryFile()));
    QVERIFY(!AutoStart::isEnabled(program));
    QVERIFY(AutoStart::setEnabled(program, false)); // nothing to remove is no failure
}

void TestAdminRules::autostartFolderThatCannotBeMade()
{
    // A file where the configuration folder should be: no autostart list can exist.
    const QString blocked = m_config->filePath("not-a-folder");
    // A plain file in the way stops the folder from being made even for root, which a folder
    // without write permission would not do.
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocked));
    QVERIFY(!AutoStart::setEnabled("/usr/bin/quorvel", true));
    QVERIFY(!AutoStart::isEnabled("/usr/bin/quorvel"));
    // otherRegistryKeysDoNotExist() finds the same key existing once the autostart folder is
    // there.
    QVERIFY(!basRegistry::RegistryKeyExists(basRegistry::Root::CurrentUser, basRegistry::runKey()));
}

void TestAdminRules::otherRegistryKeysDoNotExist()
{
    using namespace basRegistry;
    // Made up front, so that the isEmpty() checks below look at a folder that is there.
    QDir().mkpath(m_config->filePath("autostart"));
    QVERIFY(RegistryKeyExists(Root::CurrentUser, runKey()));
    const QString other = "Software\\Zelcor\\Quorvel";
    QVERIFY(!RegistryKeyExists(Root::CurrentUser, other));
    RegistrySetValue(Root::CurrentUser, other, "quorvel", "/usr/bin/quorvel /w 45");
    QVERIFY(QDir(m_config->filePath("autostart")).isEmpty());
    // A value name is a file name, never a way out of the folder.
    RegistrySetValue(Root::CurrentUser, runKey(), "../escape", "/usr/bin/quorvel");
    // Joined to the autostart folder as it stands, "../escape" would end up here, one level
    // higher.
    QVERIFY(!QFileInfo::exists(m_config->filePath("escape.desktop")));
    QVERIFY(QDir(m_config->filePath("autostart")).isEmpty());
    // Written trimmed, read back as written.
    RegistrySetValue(Root::CurrentUser, runKey(), "quorvel", "  /usr/bin/quorvel /w 45  ");
    QCOMPARE(RegistryGetValue(Root::CurrentUser, runKey(), "quorvel").toString(), QString("/usr/bin/quorvel /w 45"));
    RegistryDeleteValue(Root::CurrentUser, runKey(), "quorvel");
    // A deleted value reads as an empty text and not as an error.
    QCOMPARE(RegistryGetValue(Root::CurrentUser, runKey(), "quorvel").toString(), QString());
}

void TestAdminRules::keptValuesAreWrittenNotReported()
{
    SettingsStore store(m_config->filePath("quorvel"));
    Settings settings(store);
    QSignalSpy changed(&settings, &Settings::changed);
    // Alert sound is on by default: keeping it writes "1" although it did not change.
    settings.setValue(SettingKey::AlertSound, true);
    settings.keep(SettingKey::AlertSound);
    settings.setValue(SettingKey::Port, 3);
    // Port is both changed and kept. Keeping it must not take it out of the report.
    settings.keep(SettingKey::Port);
    QVERIFY(settings.apply());
    QCOMPARE(GetQuorvelSetting(store, "AlertSound"), QString("1"));
    QCOMPARE(GetQuorvelSetting(store, "Port"), QString("3"));
    QCOMPARE(changed.count(), 1);
    // One signal covers the whole apply() and lists the one key whose value differs. AlertSound
    // was stored as well, yet it is not in the list.
    QCOMPARE(changed.at(0).at(0).value<QList<SettingKey>>(), QList<SettingKey>{SettingKey::Port});
    // Nothing set: apply() writes and reports nothing.
    QVERIFY(settings.apply());
    QCOMPARE(changed.count(), 1);
}

// Runs on a QCoreApplication, since nothing here opens a window, so no display is needed.
QTEST_GUILESS_MAIN(TestAdminRules)
#include "tst_adminrules.moc"
