// A running `quorvelctl relay` against faults of the disk and the database that
// nobody names in advance: the database's disk full or its file made immutable
// (a failed commit), a PostgreSQL database that turns read-only and back, the
// journal's own disk full while the database is locked, a second relay on the
// same journal. Records arrive on a real pseudo-terminal; rows are counted with
// the engine's own command-line client (sqlite3, psql), never by the relay's words.

#include "Faults.h"
#include "PgServer.h"
#include "Pty.h"
#include "TestDatabases.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <memory>

class TestRelayFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void callsDuringAWriteFault_data();
    void callsDuringAWriteFault();
    void fullJournalDiskAndALockedDatabase();
    void secondRelayOnOneJournalDoesNotRun();
    void stoppedServerProcesses();

private:
    // Sets up a fresh database the way a site does (quorvelctl setup), in folder on SQLite.
    void setUp(const QString &folder);
    void startRelay(QProcess &relay, QByteArray &out, const QStringList &extra = {});
    void send(const QByteArray &bytes);
    // "point|code|closed" per row, in the order stored, as the engine's own client reads them.
    QStringList rows();
    bool sql(const QString &statement, QString *output = nullptr);
    // Holds the database's write lock (SQLite) or the calls table's lock (PostgreSQL) until released.
    bool lockDatabase();
    void releaseDatabase();

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    QTemporaryDir m_home;
    Pty m_pty;
    QString m_config;
    QString m_sqliteFile;
    QProcess m_relay;
    QByteArray m_out; // what the relay printed on stdout
    QByteArray m_err; // and on stderr
    QProcess m_locker;      // psql holding the calls table
    SqliteWriteLock m_sqliteLock;
};

void TestRelayFaults::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QVERIFY(m_pty.isValid());
    connect(&m_relay, &QProcess::readyReadStandardOutput, this, [this] { m_out += m_relay.readAllStandardOutput(); });
    connect(&m_relay, &QProcess::readyReadStandardError, this, [this] { m_err += m_relay.readAllStandardError(); });
}

void TestRelayFaults::init()
{
    m_config = m_home.filePath(QStringLiteral("config-%1").arg(QTest::currentTestFunction()));
    QDir(m_config).removeRecursively();
    QVERIFY(QDir().mkpath(m_config));
    QSettings ini(m_config + "/ZelcorQuorvel.ini", QSettings::IniFormat);
    ini.setValue("Settings/Port", 1);
    ini.setValue("Settings/AlertSound", 0);
    ini.setValue("Serial/Port1", m_pty.device());
    if (m_db.engine() == Engine::PostgreSql)
        ini.setValue("Settings/SqlLoginPassword", QString::fromLatin1(TestDatabase::kLoginPassword));
    ini.sync();
    QCOMPARE(ini.status(), QSettings::NoError);
}

void TestRelayFaults::cleanup()
{
    if (QTest::currentTestFailed()) {
        // What the relay said, whole: the failure message shows only its start.
        QFile log(QDir::currentPath() + "/tst_relayfaults-" + QTest::currentTestFunction() + ".log");
        if (log.open(QIODevice::WriteOnly))
            log.write(m_out + "\n--- stderr ---\n" + m_err);
    }
    releaseDatabase();
    if (m_relay.state() != QProcess::NotRunning) {
        m_relay.kill();
        m_relay.waitForFinished(5000);
    }
}

void TestRelayFaults::setUp(const QString &folder)
{
    QStringList args{"--config", m_config, "setup"};
    if (m_db.engine() == Engine::Sqlite) {
        m_sqliteFile = folder + "/quorvel.db";
        args << "--sqlite" << m_sqliteFile;
    } else {
        QVERIFY(m_db.dropDatabase());
        args << "--postgres" << QStringLiteral("127.0.0.1:%1").arg(m_db.server()->port());
    }
    QString output;
    QVERIFY2(runProgram(qEnvironmentVariable("QUORVEL_BIN_DIR") + "/quorvelctl", args, &output), qPrintable(output));
}

void TestRelayFaults::startRelay(QProcess &relay, QByteArray &out, const QStringList &extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", m_home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", m_home.filePath("xdg"));
    relay.setProcessEnvironment(env);
    out.clear();
    relay.setProgram(qEnvironmentVariable("QUORVEL_BIN_DIR") + "/quorvelctl");
    relay.setArguments(QStringList{"--config", m_config, "--wait-tick", "20", "relay"} + extra);
    relay.start();
    QVERIFY(relay.waitForStarted());
}

void TestRelayFaults::send(const QByteArray &bytes)
{
    QVERIFY(m_pty.write(bytes));
}

bool TestRelayFaults::sql(const QString &statement, QString *output)
{
    if (m_db.engine() == Engine::PostgreSql)
        return m_db.server()->psql(statement, output, "quorvel");
    QProcess sqlite;
    sqlite.start("sqlite3", {"-batch", "-cmd", ".timeout 20000", m_sqliteFile, statement});
    if (!sqlite.waitForFinished(30000) || sqlite.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
    return true;
}

QStringList TestRelayFaults::rows()
{
    QString out;
    if (!sql("SELECT CallPoint, CallCode, CallClosed FROM CallTransactions ORDER BY TransID", &out))
        return {"cannot read"};
    return out.isEmpty() ? QStringList{} : out.split('\n');
}

bool TestRelayFaults::lockDatabase()
{
    if (m_db.engine() == Engine::Sqlite) {
        return m_sqliteLock.hold(m_sqliteFile);
    }
    // psql as the server's superuser over its socket, holding the calls table against writes (readers
    // go on) until its server process is ended.
    m_locker.setWorkingDirectory("/");
    m_locker.start("runuser", {"-u", "postgres", "--", "/usr/lib/postgresql/15/bin/psql", "-h",
                               m_db.server()->socketDir(), "-p", QString::number(m_db.server()->port()), "-d",
                               "quorvel", "-c", "BEGIN", "-c", "LOCK TABLE CallTransactions IN EXCLUSIVE MODE", "-c",
                               "SELECT pg_sleep(600)"});
    if (!m_locker.waitForStarted())
        return false;
    QDeadlineTimer deadline(30000);
    QString granted;
    while (!deadline.hasExpired() && m_locker.state() == QProcess::Running) {
        if (sql("SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation WHERE c.relname = "
                "'calltransactions' AND l.mode = 'ExclusiveLock' AND l.granted",
                &granted) &&
            granted == "1")
            return true;
        QTest::qWait(50);
    }
    return false;
}

void TestRelayFaults::releaseDatabase()
{
    m_sqliteLock.release();
    if (m_locker.state() == QProcess::NotRunning)
        return;
    if (m_db.engine() == Engine::PostgreSql)
        m_db.server()->psql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query = 'SELECT pg_sleep(600)'");
    m_locker.kill();
    m_locker.waitForFinished(10000);
}

void TestRelayFaults::callsDuringAWriteFault_data()
{
    QTest::addColumn<QString>("fault");
    if (m_db.engine() == Engine::Sqlite) {
        QTest::addRow("database disk full") << "disk-full";
        QTest::addRow("database file and its log made immutable") << "immutable";
    } else {
        QTest::addRow("database read-only for new sessions, sessions ended") << "read-only";
    }
}

void TestRelayFaults::callsDuringAWriteFault()
{
    QFETCH(QString, fault);
    // The disk-full case needs a disk of its own; chattr +i needs a file system that refuses
    // writes to an open immutable file (tmpfs does not): the build's.
    QTemporaryDir folder(QDir::currentPath() + "/relayfaults-XXXXXX");
    QVERIFY(folder.isValid());
    Tmpfs disk;
    if (fault == "disk-full")
        QVERIFY2(disk.mount(folder.path(), "8m"), qPrintable(disk.error()));
    setUp(folder.path());
    startRelay(m_relay, m_out);
    QTRY_VERIFY2_WITH_TIMEOUT(m_out.contains("relaying to"), m_out.constData(), 15000);
    send("NA0001\r");
    QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{"0001|NA|0"}, 10000);

    QString output;
    auto endFault = [&] {
        if (fault == "disk-full")
            QFile::remove(folder.filePath("filler"));
        else if (fault == "immutable")
            runProgram("chattr", {"-i", m_sqliteFile, m_sqliteFile + "-wal"});
        else if (fault == "read-only")
            m_db.server()->psql("ALTER DATABASE quorvel RESET default_transaction_read_only"); // not from inside it
    };
    auto ended = qScopeGuard(endFault);
    if (fault == "disk-full") {
        QVERIFY(fillDisk(folder.filePath("filler")));
    } else if (fault == "immutable") {
        QVERIFY2(runProgram("chattr", {"+i", m_sqliteFile, m_sqliteFile + "-wal"}, &output), qPrintable(output));
    } else {
        QVERIFY(m_db.server()->psql("ALTER DATABASE quorvel SET default_transaction_read_only = on"));
        QVERIFY(sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'quorvel'"));
    }

    // Calls at 4 records a second through the fault, the first call's clear among them.
    const QByteArray stored = m_out;
    QByteArrayList sent;
    for (int i = 2; i <= 9; ++i)
        sent << "NA" + QByteArray::number(i).rightJustified(4, '0');
    sent.insert(4, "NC0001");
    for (const QByteArray &record : std::as_const(sent)) {
        send(record + '\r');
        QTest::qWait(250);
    }
    QTest::qWait(2000);
    // Nothing of it is committed during the fault, and the relay says of none that it is.
    QCOMPARE(rows(), QStringList{"0001|NA|0"});
    QVERIFY2(!m_out.mid(stored.size()).contains("opened NA0002"), m_out.mid(stored.size()).constData());

    // What it said while nothing could be stored: checked once the rows are, so that a lost call shows first.
    const QByteArray told = m_out.mid(stored.size());
    endFault();
    ended.dismiss();
    // Within seconds of the fault's end, without a hand on the relay: every call once, in order.
    QStringList expected{"0001|NA|1"};
    for (int i = 2; i <= 9; ++i)
        expected << QString::number(i).rightJustified(4, '0') + "|NA|0";
    QTRY_VERIFY2_WITH_TIMEOUT(rows() == expected, qPrintable(rows().join(' ') + "\n" + QString::fromUtf8(m_out + m_err)), 20000);
    QTest::qWait(1000);
    QCOMPARE(rows(), expected);
    // Each was told at its arrival, during the fault.
    for (const QByteArray &record : std::as_const(sent))
        QVERIFY2(told.contains("arrived " + record), told.constData());

    ::kill(pid_t(m_relay.processId()), SIGTERM);
    QVERIFY(m_relay.waitForFinished(20000));
    QCOMPARE(m_relay.exitCode(), 0);
    QVERIFY(!QFile::exists(m_home.filePath("data/quorvel/journal")));
}

void TestRelayFaults::fullJournalDiskAndALockedDatabase()
{
    // The journal's folder on a disk of 16 KB, filled up; the database locked meanwhile.
    QTemporaryDir folder(QDir::currentPath() + "/relayfaults-XXXXXX");
    QVERIFY(folder.isValid());
    setUp(folder.path());
    const QString journalFolder = m_home.filePath("data/quorvel");
    QVERIFY(QDir().mkpath(journalFolder));
    Tmpfs disk;
    QVERIFY2(disk.mount(journalFolder, "16k"), qPrintable(disk.error()));
    startRelay(m_relay, m_out, {"--stop-wait", "20"});
    QTRY_VERIFY2_WITH_TIMEOUT(m_out.contains("relaying to"), m_out.constData(), 15000);
    send("NA0001\r");
    QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{"0001|NA|0"}, 10000);
    QVERIFY(fillDisk(journalFolder + "/filler"));

    // 1. Locked for a while at 20 records a second: kept in memory, all stored once the lock ends.
    QVERIFY(lockDatabase());
    QStringList expected{"0001|NA|0"};
    for (int i = 2; i <= 61; ++i) {
        const QByteArray point = QByteArray::number(i).rightJustified(4, '0');
        send("NN" + point + '\r');
        expected << QString::fromLatin1(point) + "|NN|0";
        QTest::qWait(50);
    }
    QTest::qWait(3000);
    QCOMPARE(rows().size(), 1);
    releaseDatabase();
    QTRY_COMPARE_WITH_TIMEOUT(rows(), expected, 30000);

    // 2. Stopped while the database is locked: the stop keeps trying, the lock ends, all stored, exit 0.
    QVERIFY(lockDatabase());
    for (int i = 62; i <= 66; ++i) {
        const QByteArray point = QByteArray::number(i).rightJustified(4, '0');
        send("NN" + point + '\r');
        expected << QString::fromLatin1(point) + "|NN|0";
        QTest::qWait(50);
    }
    QTRY_VERIFY2_WITH_TIMEOUT(m_out.contains("arrived NN0066"), m_out.constData(), 5000);
    ::kill(pid_t(m_relay.processId()), SIGTERM);
    QTest::qWait(3000);
    QCOMPARE(m_relay.state(), QProcess::Running); // still trying
    releaseDatabase();
    QVERIFY(m_relay.waitForFinished(30000));
    QCOMPARE(m_relay.exitCode(), 0);
    QCOMPARE(rows(), expected);

    // 3. A restart on the still-full journal disk runs and stores; a stop that cannot store
    //    within its time ends with exit code 1 and names each call with its arrival.
    m_err.clear();
    startRelay(m_relay, m_out, {"--stop-wait", "2"});
    QTRY_VERIFY2_WITH_TIMEOUT(m_out.contains("relaying to"), m_out.constData(), 15000);
    send("NN0067\r");
    expected << "0067|NN|0";
    QTRY_COMPARE_WITH_TIMEOUT(rows(), expected, 10000);
    QVERIFY(lockDatabase());
    send("NA0068\r");
    QTest::qWait(300);
    send("NN0069\r");
    QTRY_VERIFY2_WITH_TIMEOUT(m_out.contains("arrived NN0069"), m_out.constData(), 5000);
    ::kill(pid_t(m_relay.processId()), SIGTERM);
    QVERIFY(m_relay.waitForFinished(30000));
    QCOMPARE(m_relay.exitCode(), 1);
    const QString err = QString::fromUtf8(m_err);
    const QRegularExpression named("NA0068 arrived \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d.*NN0069 arrived ");
    QVERIFY2(named.match(err).hasMatch(), qPrintable(err));
    releaseDatabase();
    QCOMPARE(rows(), expected);
}

void TestRelayFaults::secondRelayOnOneJournalDoesNotRun()
{
    QTemporaryDir folder(QDir::currentPath() + "/relayfaults-XXXXXX");
    QVERIFY(folder.isValid());
    setUp(folder.path());
    startRelay(m_relay, m_out);
    QTRY_VERIFY2_WITH_TIMEOUT(m_out.contains("relaying to"), m_out.constData(), 15000);

    // The second one on the same journal (same data folder) ends at once, naming the journal and its holder.
    QProcess second;
    QByteArray secondOut;
    startRelay(second, secondOut);
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 1);
    const QString err = QString::fromUtf8(second.readAllStandardError());
    QVERIFY2(err.contains(m_home.filePath("data/quorvel/journal")) &&
                 err.contains(QStringLiteral("process %1").arg(m_relay.processId())),
             qPrintable(err));
    QVERIFY2(!second.readAllStandardOutput().contains("relaying to"), "the second relay ran");

    // The first one goes on alone.
    send("NA0001\r");
    QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{"0001|NA|0"}, 10000);
}

void TestRelayFaults::stoppedServerProcesses()
{
    if (m_db.engine() != Engine::PostgreSql)
        QSKIP("a server process to stop is PostgreSQL's");
    QTemporaryDir folder(QDir::currentPath() + "/relayfaults-XXXXXX");
    QVERIFY(folder.isValid());
    setUp(folder.path());
    startRelay(m_relay, m_out);
    QTRY_VERIFY2_WITH_TIMEOUT(m_out.contains("relaying to"), m_out.constData(), 15000);
    send("NA0001\r");
    QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{"0001|NA|0"}, 10000);

    // The server process of the relay's call path (the one that stored the call and read the
    // open calls after it) stopped:
    // it neither answers nor closes its end.
    const QString relaysProcesses = "SELECT pid FROM pg_stat_activity WHERE usename = 'quorvel' ORDER BY pid";
    QString before;
    QVERIFY(sql(relaysProcesses, &before));
    QString callPath;
    QVERIFY(sql("SELECT pid FROM pg_stat_activity WHERE usename = 'quorvel' AND query LIKE 'SELECT *, LOCALTIMESTAMP(3) AS ServerDateTime FROM CallTransactions%'",
                &callPath));
    const QStringList stopped = callPath.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(stopped.size(), 1);
    auto resume = [&stopped] {
        for (const QString &pid : stopped)
            ::kill(pid_t(pid.toInt()), SIGCONT);
    };
    auto resumed = qScopeGuard(resume);
    for (const QString &pid : stopped)
        QVERIFY(::kill(pid_t(pid.toInt()), SIGSTOP) == 0);

    // The call is told at its arrival, long before its statement is given up.
    const qsizetype mark = m_out.size();
    send("NA0002\r");
    QTRY_VERIFY2_WITH_TIMEOUT(m_out.mid(mark).contains("arrived NA0002"), m_out.constData(), 5000);
    QVERIFY2(!m_out.mid(mark).contains("opened NA0002"), m_out.mid(mark).constData());
    // Given up after its limit; whether the stopped process will still run the statement it
    // has is not known while it exists, so nothing is written again beside it meanwhile.
    QTest::qWait(10000);
    QCOMPARE(rows(), QStringList{"0001|NA|0"});

    // Run again, the stopped process ends; the call is stored once over a new connection,
    // and the relay keeps only the connections it uses.
    resume();
    resumed.dismiss();
    QTRY_COMPARE_WITH_TIMEOUT(rows(), (QStringList{"0001|NA|0", "0002|NA|0"}), 60000);
    const qsizetype count = before.split('\n', Qt::SkipEmptyParts).size();
    QString now;
    QTRY_VERIFY2_WITH_TIMEOUT(sql(relaysProcesses, &now) && now.split('\n', Qt::SkipEmptyParts).size() == count &&
                                  std::none_of(stopped.cbegin(), stopped.cend(),
                                               [&now](const QString &pid) { return now.split('\n').contains(pid); }),
                              qPrintable("before: " + before + "\nnow: " + now), 20000);
    send("NA0003\r");
    QTRY_COMPARE_WITH_TIMEOUT(rows(), (QStringList{"0001|NA|0", "0002|NA|0", "0003|NA|0"}), 10000);
    QTest::qWait(500);
    QCOMPARE(rows().size(), 3);
}

QTEST_GUILESS_MAIN(TestRelayFaults)
#include "tst_relayfaults.moc"
