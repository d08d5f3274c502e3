// The database backup on the engine named by QUORVEL_TEST_ENGINE: the file is
// restored and compared row by row, a second backup of the day keeps the first,
// and the built-in database stays writable while it is copied.

#include "PgServer.h"
#include "TestDatabases.h"
#include "database/DatabaseBackup.h"
#include "database/modDatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QThread>

#include <atomic>

#include <sys/stat.h>

namespace {

// Proves a backup by putting it back: init() builds and seeds a fresh database,
// DatabaseBackup::Backup() writes a file from m_conn, restore() opens that file as a separate
// database, and rowsOf() turns both sides into text that can be compared. The tests share one
// engine and one temporary folder, while the database is made anew before each of them. File
// naming and the choice of pg_dump are tested from data tables without writing a backup.
const QStringList kTables{"AppActivity", "CallPoints", "CallTransactions", "QuickPicks", "CallPointGroups", "Settings"};

// Every row of the six tables, one text per row, in a stable order.
QStringList rowsOf(DbConnection &conn)
{
    QStringList rows;
    for (const QString &table : kTables) {
        // Sorted by the first column because an engine may return a restored table's rows in
        // another order, which would fail the comparison though the rows are the same.
        auto r = conn.runText("SELECT * FROM " + table + " ORDER BY 1");
        // The message takes the place of the rows, so a comparison with a good list fails and
        // shows which table could not be read.
        if (!r.ok())
            return {"query failed on " + table + ": " + r.error};
        while (r.query.next()) {
            QStringList values;
            for (int i = 0; i < r.query.record().count(); ++i) {
                const QVariant v = r.query.value(i);
                // Dates read back as text on SQLite and as date-times on PostgreSQL: compare one form.
                values << (v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(Qt::ISODateWithMs)
                                                              : v.toString());
            }
            // The table name in front keeps equal rows of different tables apart and lets a test
            // pick one table's rows with filter("CallTransactions: ").
            rows << table + ": " + values.join(u'|');
        }
    }
    return rows;
}

// Permission bits of the file, or -1 if it cannot be examined; the mask yields 0 to 0777, so -1
// never passes for a real mode.
int modeOf(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// SHA-256 of the content, or an empty array if the file cannot be opened. A real hash has 32
// bytes, so a caller that rules out the empty one cannot mistake two failed reads for equal files.
QByteArray hashOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class TestBackup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void fileNames_data();
    void fileNames();
    void restoredCopyHoldsTheSameRows();
    void secondBackupOfTheDayKeepsTheFirst();
    void folderProblems_data();
    void folderProblems();
    void pgDumpChoice_data();
    void pgDumpChoice();
    void sqliteStaysWritableDuringTheCopy();

private:
    DatabaseBackup::Options options(const QString &folder) const;
    // The backup restored into a database of its own; a connection to it.
    std::unique_ptr<DbConnection> restore(const QString &backup);

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    // Declared after m_db so that it is destroyed first: the connection closes before the engine
    // behind it goes away.
    std::unique_ptr<DbConnection> m_conn;
    // Kept for the whole run and not emptied between tests, so a test that writes backups makes
    // its own subfolder. Two of them use the date 2026-12-13; in one folder the later backup would
    // find the plain name taken and get a longer one.
    QTemporaryDir m_out;
};

void TestBackup::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QVERIFY(m_out.isValid());
}

// Qt Test calls this before every test and every data row. The order matters: the database is
// created and upgraded over the server connection, and only then can m_conn be opened on it.
void TestBackup::init()
{
    QVERIFY(m_db.dropDatabase());
    auto server = m_db.connect(false);
    QVERIFY(server->isOpen());
    QCOMPARE(modDatabase::CreateDatabase(*server, m_db.serverString()).error, QString());
    QCOMPARE(modDatabase::UpgradeDatabase(*server, nullptr, "quilmark").error, QString());
    m_conn = m_db.connect(true);
    QVERIFY(m_conn->isOpen());
    // A few rows in every table that the program writes, with the characters that need care.
    const QDateTime start(QDate(2026, 3, 5), QTime(15, 15, 0, 250));
    for (int i = 1; i <= 25; ++i) {
        // Padded to four digits: 7 becomes "0007".
        const QString code = QString::number(i).rightJustified(4, u'0');
        QVERIFY(m_conn->run(Sql::Id::InsertCallPoint, {code, "Room 'Ö' " + code}).ok());
        // Steps of 61 seconds change the minute and the second together, and the 250 ms stay: row
        // 1 is at 15:16:01.250, row 25 at 15:40:25.250. A backup that lost fractions of a second
        // would show in the comparison.
        QVERIFY(m_conn->run(Sql::Id::InsertCall, {code, "Room " + code, start.addSecs(i * 61), zeroDate(), "NA"}).ok());
        QVERIFY(m_conn->run(Sql::Id::InsertActivity, {"Started; \"x\"", "ws" + code, start.addSecs(i)}).ok());
    }
}

// Sets only the folder and the password; a test that depends on the file name or on progress sets
// now or progress itself.
DatabaseBackup::Options TestBackup::options(const QString &folder) const
{
    DatabaseBackup::Options o;
    o.folder = folder;
    o.password = QString::fromLatin1(TestDatabase::kLoginPassword);
    return o;
}

// Never returns null. Whatever step fails, the connection comes back unopened, so callers must
// check isOpen() before reading from it.
std::unique_ptr<DbConnection> TestBackup::restore(const QString &backup)
{
    auto conn = std::make_unique<DbConnection>();
    if (m_db.engine() == Engine::Sqlite) {
        // Restoring the built-in database is putting the copy in place of the file. A new name each
        // time: a write-ahead log left beside an earlier copy would be read into this one.
        static int restores = 0;
        const QString restored = m_out.filePath(QString("restored-%1.db").arg(++restores));
        // Works on a copy, so opening the restored database cannot change the backup itself.
        // QFile::copy does not overwrite: a name already in use would end here.
        if (!QFile::copy(backup, restored))
            return conn;
        conn->setConnectionString("Provider=SQLite;Integrated Security=SSPI;Data Source=" + restored +
                                  ";Initial Catalog=Quorvel");
        conn->open();
        return conn;
    }
    PgServer *server = m_db.server();
    // Two calls, since PostgreSQL runs neither statement inside a transaction block. The drop is
    // refused while a connection to "restored" is open, so a caller must let go of an earlier
    // result first.
    if (!server->psql("DROP DATABASE IF EXISTS restored") || !server->psql("CREATE DATABASE restored"))
        return conn;
    const auto tools = DatabaseBackup::installedPgDumps();
    if (tools.isEmpty())
        return conn;
    QProcess pgRestore;
    // Takes the pg_restore beside the first pg_dump in the list. --no-password makes it fail
    // rather than wait at a prompt, and --exit-on-error stops it at the first statement that
    // fails.
    pgRestore.start(QFileInfo(tools.first().path).dir().filePath("pg_restore"),
                    {"--host=" + server->socketDir(), "--port=" + QString::number(server->port()), "--username=postgres",
                     "--no-password", "--exit-on-error", "--dbname=restored", backup});
    if (!pgRestore.waitForFinished(60000) || pgRestore.exitCode() != 0) {
        qWarning().noquote() << "pg_restore failed:" << pgRestore.readAllStandardError();
        return conn;
    }
    conn->setConnectionString(m_db.serverString() + "Initial Catalog=restored");
    conn->setPassword(QString::fromLatin1(TestDatabase::kLoginPassword));
    conn->open();
    return conn;
}

// The separator follows the folder's own style, not the platform the test runs on, and one already
// at the end is not doubled. None of these folders is created: only text is built. The date is
// padded, so 5 March gives 03-05.
void TestBackup::fileNames_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::addRow("folder without a final separator") << "/srv/backup" << "/srv/backup/ZelcorMonitor 2013-03-05.BAK";
    QTest::addRow("folder with one") << "/srv/backup/" << "/srv/backup/ZelcorMonitor 2013-03-05.BAK";
    QTest::addRow("server folder in Windows style") << "D:\\Backups" << "D:\\Backups\\ZelcorMonitor 2013-03-05.BAK";
    QTest::addRow("Windows style with its backslash") << "D:\\Backups\\" << "D:\\Backups\\ZelcorMonitor 2013-03-05.BAK";
}

void TestBackup::fileNames()
{
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QCOMPARE(DatabaseBackup::fileName(folder, QDate(2013, 3, 5)), expected);
}

void TestBackup::restoredCopyHoldsTheSameRows()
{
    const QString folder = m_out.filePath("rows");
    QVERIFY(QDir().mkpath(folder));
    QList<int> steps;
    int total = 0;
    auto o = options(folder);
    // A fixed time makes the file name below predictable.
    o.now = QDateTime(QDate(2026, 12, 13), QTime(10, 0));
    o.progress = [&](int done, int of) {
        steps << done;
        total = of;
    };
    const auto written = DatabaseBackup::Backup(*m_conn, o);
    QVERIFY2(written.ok(), qPrintable(written.error));
    QCOMPARE(*written, folder + "/ZelcorMonitor 2026-12-13.BAK");
    // Readable and writable by the owner alone, as the file holds the whole database.
    QCOMPARE(modeOf(*written), 0600);
    // Progress starts at nothing, only grows, and ends complete.
    QVERIFY(steps.size() >= 2);
    QCOMPARE(steps.first(), 0);
    QCOMPARE(steps.last(), total);
    QVERIFY(std::is_sorted(steps.begin(), steps.end()));
    // pg_dump's own report moves it table by table.
    if (m_db.engine() == Engine::PostgreSql)
        QVERIFY2(steps.size() > 2, qPrintable(QString("progress steps: %1").arg(steps.size())));

    const QStringList original = rowsOf(*m_conn);
    // Guards the comparison below, where two empty or equally failed reads would also match.
    // init() stored 25 calls.
    QCOMPARE(original.filter("CallTransactions: ").size(), 25);
    auto restored = restore(*written);
    QVERIFY2(restored->isOpen(), qPrintable(restored->lastError()));
    QCOMPARE(rowsOf(*restored), original);
}

void TestBackup::secondBackupOfTheDayKeepsTheFirst()
{
    const QString folder = m_out.filePath("twice");
    QVERIFY(QDir().mkpath(folder));
    auto o = options(folder);
    o.now = QDateTime(QDate(2026, 12, 13), QTime(9, 30, 5));
    const auto first = DatabaseBackup::Backup(*m_conn, o);
    QVERIFY2(first.ok(), qPrintable(first.error));
    const QByteArray firstHash = hashOf(*first);
    QVERIFY(!firstHash.isEmpty());

    // A call that only the later backups hold.
    QVERIFY(m_conn->run(Sql::Id::InsertCall, {"0999", "Later", o.now, zeroDate(), "NN"}).ok());
    // 09:30:05 plus 3600 seconds is 10:30:05, hence 103005 in the second name. The third backup
    // keeps this time, so that name is taken too and "-2" is added.
    o.now = o.now.addSecs(3600);
    const auto second = DatabaseBackup::Backup(*m_conn, o);
    QVERIFY2(second.ok(), qPrintable(second.error));
    const auto third = DatabaseBackup::Backup(*m_conn, o); // the same second again
    QVERIFY2(third.ok(), qPrintable(third.error));

    QCOMPARE(*second, folder + "/ZelcorMonitor 2026-12-13 103005.BAK");
    QCOMPARE(*third, folder + "/ZelcorMonitor 2026-12-13 103005-2.BAK");
    // Compares content, not just existence: a first file overwritten under its own name would fail
    // here.
    QCOMPARE(hashOf(*first), firstHash);
    for (const QString &path : {*first, *second, *third})
        QCOMPARE(modeOf(path), 0600);

    auto restoredFirst = restore(*first);
    QVERIFY(restoredFirst->isOpen());
    QVERIFY(!rowsOf(*restoredFirst).join(u'\n').contains("Later"));
    // Closes the connection before the next restore, which on PostgreSQL drops and recreates the
    // same "restored" database.
    restoredFirst.reset();
    auto restoredThird = restore(*third);
    QVERIFY(restoredThird->isOpen());
    QCOMPARE(rowsOf(*restoredThird), rowsOf(*m_conn));
}

// "@" stands for the temporary folder, whose path is known only at run time. A name of blanks
// counts as no folder at all.
void TestBackup::folderProblems_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("error");
    QTest::addRow("no folder set") << "  " << "No backup folder is set";
    QTest::addRow("missing folder") << "@/no/such/folder" << "The backup folder @/no/such/folder does not exist";
    QTest::addRow("a file, not a folder") << "@/plain-file" << "The backup folder @/plain-file does not exist";
}

void TestBackup::folderProblems()
{
    QFETCH(QString, folder);
    QFETCH(QString, error);
    folder.replace('@', m_out.path());
    error.replace('@', m_out.path());
    // Made before the listing is taken, so the final comparison sees only what Backup() itself
    // left behind: a refused backup must add no file.
    QFile plain(m_out.filePath("plain-file"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QStringList before = QDir(m_out.path()).entryList(QDir::Files);
    const auto written = DatabaseBackup::Backup(*m_conn, options(folder));
    QVERIFY(!written.ok());
    QCOMPARE(written.error, error);
    QCOMPARE(QDir(m_out.path()).entryList(QDir::Files), before);
}

void TestBackup::pgDumpChoice_data()
{
    using Tools = QList<DatabaseBackup::PgDumpTool>;
    QTest::addColumn<int>("server");
    QTest::addColumn<Tools>("installed");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("errorNames");
    // The newest is last, so code that simply took the first entry would fail the "same version"
    // row.
    const Tools two{{"/usr/lib/postgresql/13/bin/pg_dump", 13}, {"/usr/lib/postgresql/15/bin/pg_dump", 15}};
    QTest::addRow("same version") << 15 << two << "/usr/lib/postgresql/15/bin/pg_dump" << QStringList{};
    QTest::addRow("older server takes the newest") << 12 << two << "/usr/lib/postgresql/15/bin/pg_dump"
                                                   << QStringList{};
    // pg_dump refuses a server newer than itself, so with 13 and 15 installed nothing fits 17. The
    // error has to name the server, the best tool found and the package to install.
    QTest::addRow("newer server") << 17 << two << "" << QStringList{"PostgreSQL 17", "pg_dump 15", "postgresql-client-17"};
    QTest::addRow("none installed") << 15 << Tools{} << "" << QStringList{"not installed", "postgresql-client-15"};
}

void TestBackup::pgDumpChoice()
{
    QFETCH(int, server);
    QFETCH(QList<DatabaseBackup::PgDumpTool>, installed);
    QFETCH(QString, chosen);
    QFETCH(QStringList, errorNames);
    const auto choice = DatabaseBackup::choosePgDump(server, installed);
    // An empty path in the data means that an error is expected.
    if (chosen.isEmpty()) {
        QVERIFY(!choice.ok());
        for (const QString &name : errorNames)
            QVERIFY2(choice.error.contains(name), qPrintable(choice.error));
    } else {
        QVERIFY2(choice.ok(), qPrintable(choice.error));
        QCOMPARE(choice->path, chosen);
    }
}

void TestBackup::sqliteStaysWritableDuringTheCopy()
{
    if (m_db.engine() != Engine::Sqlite)
        QSKIP("The online copy of the built-in database; PostgreSQL's pg_dump reads a snapshot by itself");
    // Enough rows that the copy takes a while.
    QVERIFY(TestDatabase::fillClosedCalls(*m_conn, 200000));
    const QString file = m_db.folder() + "/data/quorvel.db";

    // Shared with the writer thread, hence atomic. firstFailure is a plain string, so it may be
    // read only after the writer has been joined.
    std::atomic<int> written{0};
    std::atomic<int> failed{0};
    std::atomic<bool> stop{false};
    QString firstFailure;
    // Another station: its own connection, which gives up at once on a lock instead of waiting.
    QThread *writer = QThread::create([&] {
        {
            // Opened inside the thread because a Qt database connection may be used only by the
            // thread that created it.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other-station");
            db.setDatabaseName(file);
            db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
            if (!db.open()) {
                firstFailure = db.lastError().text();
                ++failed;
                return;
            }
            QSqlQuery q(db);
            q.prepare(Sql::text(Engine::Sqlite, Sql::Id::InsertCall));
            while (!stop) {
                q.addBindValue("9777"); // the filled rows use codes 0000 to 1999
                q.addBindValue("Other station");
                q.addBindValue(QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss.zzz"));
                q.addBindValue("1899-12-30 00:00:00.000");
                q.addBindValue("NN");
                const bool ok = q.exec();
                // The old value is tested, so only the first failure stores its text while each
                // one is counted.
                if (!ok && failed++ == 0)
                    firstFailure = q.lastError().text();
                // Counted once the statement is reset: an implicit transaction may commit only then.
                q.finish();
                if (ok)
                    ++written;
            }
        }
        // The inner block has ended by now and destroyed db and q; removing a connection still in
        // use makes Qt warn and breaks its queries.
        QSqlDatabase::removeDatabase("other-station");
    });
    writer->start();
    // Stopped and joined however the test ends.
    auto join = qScopeGuard([&] {
        // Set before the wait: the writer's loop ends only on this flag, so the other order would
        // wait forever.
        stop = true;
        writer->wait();
        delete writer;
    });
    // The copy must not start until the writer is at work, or no write might overlap it. A failure
    // ends the wait as well, to be reported below.
    QTRY_VERIFY(written > 0 || failed > 0);

    const QString folder = m_out.filePath("online");
    QVERIFY(QDir().mkpath(folder));
    const int before = written;
    const auto copy = DatabaseBackup::Backup(*m_conn, options(folder));
    const int during = written - before;
    const int after = written;
    QTRY_VERIFY(written > after || failed > 0); // the other station goes on after the copy too
    // The writer is joined by hand here so that its counts and text are final for the checks. With
    // the guard still active it would be waited for and deleted twice.
    join.dismiss();
    stop = true;
    writer->wait();
    delete writer;

    QVERIFY2(copy.ok(), qPrintable(copy.error));
    // The writer does not wait for locks, so even a short one held by the copy at the wrong moment
    // would be counted here.
    QVERIFY2(failed == 0, qPrintable(QString("the other station's writes failed %1 times: %2")
                                         .arg(failed.load())
                                         .arg(firstFailure)));
    QVERIFY2(during > 0, "no write of the other station happened while the copy ran");

    // The copy is one consistent state: a whole database holding the rows of some moment.
    auto restored = restore(*copy);
    QVERIFY(restored->isOpen());
    auto check = restored->runText("PRAGMA integrity_check");
    QVERIFY(check.ok() && check.query.next());
    QCOMPARE(check.query.value(0).toString(), QString("ok"));
    auto count = restored->runText("SELECT COUNT(*) FROM CallTransactions WHERE CallPointCode = '9777'");
    QVERIFY(count.ok() && count.query.next());
    // With 40 rows before and 12 during, 40 to 53 copied rows pass. Fewer than 40 would mean that
    // rows committed before the copy began are missing from it.
    const int copied = count.query.value(0).toInt();
    // One row may be committed before the copy's snapshot and counted only after the copy returned.
    QVERIFY2(copied >= before && copied <= before + during + 1,
             qPrintable(QString("%1 rows of the other station copied, %2 written before, %3 during")
                            .arg(copied)
                            .arg(before)
                            .arg(during)));
}

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
