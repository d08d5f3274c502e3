// The built-in database as a file: one restored from a text dump, one under a
// path outside Latin-1, and the rights of the files and folders the station
// makes (database, data link file, settings) under a permissive umask.

#include "ScriptedPrompts.h"
#include "database/PasswordHash.h"
#include "database/StationDatabase.h"
#include "database/cls_UDL.h"
#include "database/modDatabase.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// The rights bits of a file or folder, or -1 when it is not there.
int modeOf(const QString &path)
{
    // The struct is zero-filled, but its contents count only once stat() has returned 0.
    struct stat st{};
    // encodeName() turns the path into the bytes Qt's own file classes use, so a name outside
    // ASCII finds the same file here. stat() follows symbolic links and reports the target's
    // rights.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask drops the file type but keeps set-uid, set-gid and sticky along with the nine rwx
    // bits, so a folder with a stray set-gid bit reads 02700 and does not pass for 0700.
    return int(st.st_mode & 07777);
}

// Writes a mode the way chmod shows it: 0600 is 384 in decimal, base 8 gives "600", and the fixed
// "0" in front makes "0600".
QString octal(int mode)
{
    return QStringLiteral("0%1").arg(mode, 0, 8);
}

// Walks the folder to any depth and returns paths relative to it, sorted because the iterator
// promises no order. Hidden and system entries are included so that no leftover escapes the check
// on stray files.
QStringList entriesUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

// Writes a data link file naming a SQLite database. The path goes last, straight after "Data
// Source=", and the callers take an empty return value as failure.
QString writeLink(const QString &udlPath, const QString &databaseFile)
{
    cls_UDL udl;
    return udl.NewUDLFile(udlPath, false,
                          QStringLiteral("Provider=SQLite;Integrated Security=SSPI;Persist Security Info=False;"
                                         "Data Source=") +
                              databaseFile,
                          0);
}

} // namespace

// Every test follows the same route: writeLink() names a database file, open() runs the station's
// start-up on it, and then the disk or the sqlite3 tool is consulted. The tests share no files,
// since init() gives each a new folder.
class TestSqliteFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void restoredFromDumpOpens();
    void pathOutsideLatin1();
    void newFilesAreOwnerOnly();
    void existingFoldersAndFilesKeepTheirRights();

private:
    // With keepOpen the caller's database object stays alive after the call; without it the object
    // is gone when the result comes back.
    StationDatabase::StartupResult open(const QString &udlPath, ScriptedPrompts &prompts,
                                        StationDatabase *keepOpen = nullptr);
    // Runs the command-line tool and returns false on any failure, a missing tool included, so the
    // calling test fails instead of being skipped.
    bool sqlite3(const QStringList &arguments, const QByteArray &input, QByteArray *output = nullptr);

    // Assigning the next folder destroys the previous QTemporaryDir, which removes its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The umask belongs to the whole process and is inherited by the sqlite3 children. With 022, a
// file asked for as 0666 becomes 0644 and a folder asked for as 0777 becomes 0755, which is what
// the rights tests must be able to tell from 0600 and 0700.
void TestSqliteFile::initTestCase()
{
    // A usual desktop umask: without care, new files come out 0644 and folders 0755.
    ::umask(022);
}

void TestSqliteFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

StationDatabase::StartupResult TestSqliteFile::open(const QString &udlPath, ScriptedPrompts &prompts,
                                                    StationDatabase *keepOpen)
{
    // This local object is destroyed on return, so a test that needs a live connection afterwards
    // has to pass its own.
    StationDatabase own;
    StationDatabase &db = keepOpen ? *keepOpen : own;
    db.setPrompts(&prompts);
    db.setTimings({2, 2, std::chrono::milliseconds(1)});
    StationDatabase::StartupOptions options;
    options.udlPath = udlPath;
    // A missing database is created without a question, so these tests need no queued answers.
    options.askBeforeCreating = false;
    return db.OpenDatabase(options);
}

bool TestSqliteFile::sqlite3(const QStringList &arguments, const QByteArray &input, QByteArray *output)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (tool.isEmpty()) {
        qWarning("The sqlite3 tool is not installed (scripts/install-deps installs it)");
        return false;
    }
    QProcess process;
    process.start(tool, arguments);
    // The waits are bounded, ten seconds to start and sixty to finish, so a hanging tool fails the
    // test instead of blocking the run.
    if (!process.waitForStarted(10000))
        return false;
    process.write(input);
    // Closing the channel sends end of file once the input is written. Without it, a sqlite3 that
    // reads its SQL from standard input would wait for more until the timeout.
    process.closeWriteChannel();
    // Success takes all three: finished in time, not crashed, and exit code 0.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << "sqlite3 failed:" << process.readAllStandardError();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

void TestSqliteFile::restoredFromDumpOpens()
{
    const QString old = m_dir->filePath(QStringLiteral("old.db"));
    ScriptedPrompts first;
    QVERIFY(!writeLink(m_dir->filePath(QStringLiteral("old.udl")), old).isEmpty());
    // The station's own database object is destroyed inside open(), before the sqlite3 tool
    // changes the same file.
    const auto created = open(m_dir->filePath(QStringLiteral("old.udl")), first);
    QVERIFY2(created.ok && created.created, qPrintable(created.error));
    // This changed row is what later proves that the restored data was read and not a fresh set of
    // defaults.
    QVERIFY(sqlite3({old}, "UPDATE Settings SET BackupPath = '/srv/backup';\n"));

    // sqlite3 old.db .dump | sqlite3 new.db: the tables and rows come over, the header's marker does not.
    QByteArray dump;
    QVERIFY(sqlite3({old, QStringLiteral(".dump")}, {}, &dump));
    const QString restored = m_dir->filePath(QStringLiteral("new.db"));
    QVERIFY(sqlite3({restored}, dump));
    QByteArray marker;
    QVERIFY(sqlite3({restored, QStringLiteral("PRAGMA application_id;")}, {}, &marker));
    // Zero is SQLite's default for application_id. The check confirms the premise: if the dump
    // carried the marker over, the rest would test nothing new.
    QCOMPARE(marker.trimmed(), QByteArray("0"));

    // Asked, the console would answer No to creating it: the restored database must be found without asking.
    ScriptedPrompts prompts;
    QVERIFY(!writeLink(m_dir->filePath(QStringLiteral("new.udl")), restored).isEmpty());
    StationDatabase db;
    const auto result = open(m_dir->filePath(QStringLiteral("new.udl")), prompts, &db);
    QVERIFY2(result.ok, qPrintable(result.error));
    // A newly created database would also give ok, so this check and the backup path below show
    // that the existing one was used.
    QVERIFY(!result.created);
    QCOMPARE(prompts.texts(), QStringList{});
    QCOMPARE(result.schemaVersion, modDatabase::kCurrentVersion);
    QCOMPARE(result.backupPath, QStringLiteral("/srv/backup"));
    // No initial password was set in the options, so the hash is checked against the default one.
    QVERIFY(PasswordHash::verify(QStringLiteral("quilmark"), result.adminPasswordHash));

    // The marker is back, so older copies of the station find the database as well.
    QVERIFY(sqlite3({restored, QStringLiteral("PRAGMA application_id;")}, {}, &marker));
    QCOMPARE(marker.trimmed(), QByteArray("1364350513"));
}

// Neither the folder nor the database exists yet, so the station has to create both under the
// non-Latin name.
void TestSqliteFile::pathOutsideLatin1()
{
    const QString file = m_dir->filePath(QStringLiteral("中文/病房.db"));
    const QString udlPath = m_dir->filePath(QStringLiteral("DatabaseConnector.UDL"));
    QVERIFY(!writeLink(udlPath, file).isEmpty());
    cls_UDL reader;
    reader.OpenUDLFile(udlPath);
    // Reading the link back first separates a name damaged in the data link file from one damaged
    // while opening the database.
    QCOMPARE(reader.DataSource(), file);

    ScriptedPrompts prompts;
    const auto result = open(udlPath, prompts);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.created);
    // The database is where the data link file says, and no mangled twin lies beside it.
    QVERIFY(QFileInfo(file).isFile());
    const QStringList entries = entriesUnder(m_dir->path());
    for (const QString &entry : entries) {
        // The prefix match also admits SQLite's side files, such as a name ending in -wal, next to
        // the database.
        const bool expected = entry == u"DatabaseConnector.UDL" || entry == u"中文" || entry.startsWith(u"中文/病房.db");
        QVERIFY2(expected, qPrintable(QStringLiteral("stray entry: ") + entry));
    }
}

void TestSqliteFile::newFilesAreOwnerOnly()
{
    // Folders the station makes (two levels), its database with -wal and -shm, its data link file and settings.
    const QString file = m_dir->filePath(QStringLiteral("site/data/q.db"));
    const QString udlPath = m_dir->filePath(QStringLiteral("links/new/DatabaseConnector.UDL"));
    QVERIFY(QDir().mkpath(QFileInfo(udlPath).path())); // made by the test: its rights are not the point
    QVERIFY(!writeLink(udlPath, file).isEmpty());
    // SQLite normally removes the -wal and -shm files when the last connection closes, so this
    // object must outlive the checks on their rights.
    StationDatabase db;
    ScriptedPrompts prompts;
    const auto result = open(udlPath, prompts, &db);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(db.Connection()->run(Sql::Id::SelectDatabaseVersion).ok());

    SettingsStore settings(m_dir->filePath(QStringLiteral("config/quorvel")));
    QVERIFY(settings.setValue(QStringLiteral("ZelcorQuorvel"), QStringLiteral("Settings"),
                              QStringLiteral("SqlLoginPassword"), QStringLiteral("Petrelwick3$")));
    // A second value goes into the same settings file, so the rights are examined after a rewrite
    // as well as after creation.
    QVERIFY(settings.setValue(QStringLiteral("ZelcorQuorvel"), QStringLiteral("Settings"), QStringLiteral("Port"),
                              QStringLiteral("1")));

    const QList<std::pair<QString, int>> expected{
        {m_dir->filePath(QStringLiteral("site")), 0700},
        {m_dir->filePath(QStringLiteral("site/data")), 0700},
        {file, 0600},
        {file + QStringLiteral("-wal"), 0600},
        {file + QStringLiteral("-shm"), 0600},
        {udlPath, 0600},
        {m_dir->filePath(QStringLiteral("config")), 0700},
        {m_dir->filePath(QStringLiteral("config/quorvel")), 0700},
        {settings.filePath(QStringLiteral("ZelcorQuorvel")), 0600},
    };
    // A missing path gives -1, which matches no expected mode, so this loop checks existence too.
    for (const auto &[path, mode] : expected)
        QVERIFY2(modeOf(path) == mode, qPrintable(path + QStringLiteral(": ") + octal(modeOf(path))));
}

void TestSqliteFile::existingFoldersAndFilesKeepTheirRights()
{
    // Folders and files that were there before belong to someone else's decision.
    const QString shared = m_dir->filePath(QStringLiteral("shared"));
    // Qt's permission flags use one hex digit each for owner, current user, group and others, so
    // 0x7755 is 0755 on disk. The rights are set again below because mkdir is subject to the
    // umask.
    QVERIFY(QDir().mkdir(shared, QFileDevice::Permissions(0x7755)));
    QVERIFY(QFile::setPermissions(shared, QFileDevice::Permissions(0x7755)));
    QCOMPARE(modeOf(shared), 0755);
    const QString udlPath = shared + QStringLiteral("/DatabaseConnector.UDL");
    {
        QFile existing(udlPath);
        QVERIFY(existing.open(QIODevice::WriteOnly));
    }
    // 0x6644 stands for 0644 in the same scheme. The file was closed at the end of the block
    // above, so writeLink() meets a finished, existing file.
    QVERIFY(QFile::setPermissions(udlPath, QFileDevice::Permissions(0x6644)));
    // The database goes into a subfolder that does not exist yet, so one run covers both rights
    // that must stay and rights that must be made narrow.
    QVERIFY(!writeLink(udlPath, shared + QStringLiteral("/db/q.db")).isEmpty());
    ScriptedPrompts prompts;
    const auto result = open(udlPath, prompts);
    QVERIFY2(result.ok, qPrintable(result.error));
    // The modes are compared as octal text so that a failure prints 0755 rather than 493.
    QCOMPARE(octal(modeOf(shared)), octal(0755));
    QCOMPARE(octal(modeOf(udlPath)), octal(0644));
    QCOMPARE(octal(modeOf(shared + QStringLiteral("/db"))), octal(0700));
    QCOMPARE(octal(modeOf(shared + QStringLiteral("/db/q.db"))), octal(0600));
}

QTEST_GUILESS_MAIN(TestSqliteFile)
#include "tst_sqlitefile.moc"
