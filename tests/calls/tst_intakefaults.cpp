// The intake against real faults of the database and of the journal's disk,
// on SQLite and on a throwaway PostgreSQL server: calls arrive during each
// fault, each is heard and announced at once, and once the fault ends every
// call is written exactly once, with the time it arrived. The intake runs
// in-process with the queue, a clock under the test's control and a recording
// sound player (there is no sound card here); the test reopens a lost
// connection as the station does.

#include "FakeClock.h"
#include "Faults.h"
#include "PgServer.h"
#include "TestDatabases.h"
#include "callpoints/clsCallPoints.h"
#include "calls/CallIntake.h"
#include "calls/CallJournal.h"
#include "calls/clsQueueItems.h"
#include "database/modDatabase.h"
#include "platform/SoundPlayer.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <utility>

namespace {

} // namespace

class TestIntakeFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void everyCallOnceAfterTheFault_data();
    void everyCallOnceAfterTheFault();

private:
    bool startFault(const QString &fault, const QString &folder);
    bool endFault(const QString &fault, const QString &folder);
    bool reopened();
    QStringList rows();

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
    AppSettings m_settings;
    SqliteWriteLock m_locker;
    QString m_fault; // on until ended, so a failed case does not leave it to the next
    int m_stoppedProcess{-1};
};

void TestIntakeFaults::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    auto server = m_db.connect(false);
    QCOMPARE(modDatabase::CreateDatabase(*server, m_db.serverString()).error, QString());
    QVERIFY(modDatabase::UpgradeDatabase(*server, nullptr, "quilmark").error.isEmpty());
    m_conn = DbConnectionPtr(m_db.connect(true).release());
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));
    clsCallPoints points;
    points.Init(m_conn);
    QVERIFY(points.Load() >= 0);
    QVERIFY(points.Add("1", "Bathroom 1") >= 0);
    m_settings.AlertSound = true;
    m_settings.NormalSound = true;
}

void TestIntakeFaults::init()
{
    QVERIFY(reopened());
    QVERIFY(m_conn->runText("DELETE FROM CallTransactions").ok());
}

void TestIntakeFaults::cleanup()
{
    if (!m_fault.isEmpty() && m_fault != "journal-full") {
        if (!m_conn->isOpen())
            m_conn->open();
        endFault(m_fault, {});
    }
    m_fault.clear();
}

bool TestIntakeFaults::reopened()
{
    if (m_conn->isOpen())
        return true;
    m_conn->close();
    return m_conn->open();
}

QStringList TestIntakeFaults::rows()
{
    QStringList result;
    auto r = m_conn->runText(
        "SELECT CallPointCode, CallCode, CallClosed, CallStart, CallEnd FROM CallTransactions ORDER BY TransID");
    while (r.query.next())
        result << r.query.value(0).toString() + '|' + r.query.value(1).toString() + '|' + r.query.value(2).toString() +
                      '|' + DbConnection::toDateTime(r.query.value(3)).toString("HH:mm:ss") + '|' +
                      DbConnection::toDateTime(r.query.value(4)).toString("HH:mm:ss");
    return result;
}

void TestIntakeFaults::everyCallOnceAfterTheFault_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("storedLate"); // the database took no call during the fault
    if (m_db.engine() == Engine::Sqlite) {
        QTest::addRow("writer lock held past the busy time-out") << "lock" << true;
        QTest::addRow("database answering read-only") << "query-only" << true;
    } else {
        QTest::addRow("database switched to read-only") << "read-only" << true;
        QTest::addRow("server stopped") << "stopped" << true;
        // Neither the server's time-out nor keepalives can end a wait on it.
        QTest::addRow("server process stopped (SIGSTOP)") << "process-stopped" << true;
    }
    QTest::addRow("journal's disk full") << "journal-full" << false;
}

bool TestIntakeFaults::startFault(const QString &fault, const QString &folder)
{
    m_fault = fault;
    if (fault == "lock") {
        // Another program holds the write lock; ended by the test, not by a timer.
        const QString file = m_db.folder() + "/data/quorvel.db";
        return m_locker.hold(file);
    }
    if (fault == "query-only")
        // SQLite's own read-only answer (SQLITE_READONLY); as root no file mode makes a file read-only.
        return m_conn->runText("PRAGMA query_only = ON").ok();
    if (fault == "read-only") {
        // As a standby looks after a fail-over: the station's next session is read-only.
        if (!m_db.server()->psql("ALTER DATABASE quorvel SET default_transaction_read_only = on; "
                                 "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                 "WHERE datname = 'quorvel' AND pid <> pg_backend_pid();"))
            return false;
        m_conn->close();
        return m_conn->open();
    }
    if (fault == "stopped")
        return m_db.server()->stop();
    if (fault == "process-stopped") {
        auto pid = m_conn->runText("SELECT pg_backend_pid()");
        m_stoppedProcess = pid.ok() && pid.query.next() ? pid.query.value(0).toInt() : -1;
        return m_stoppedProcess > 0 && ::kill(m_stoppedProcess, SIGSTOP) == 0;
    }
    // journal-full
    return runProgram("mount", {"-t", "tmpfs", "-o", "size=16k,mode=0700", "tmpfs", folder});
}

bool TestIntakeFaults::endFault(const QString &fault, const QString &folder)
{
    m_fault.clear();
    if (fault == "lock") {
        m_locker.release();
        return true;
    }
    if (fault == "query-only")
        return m_conn->runText("PRAGMA query_only = OFF").ok();
    if (fault == "read-only")
        return m_db.server()->psql("ALTER DATABASE quorvel SET default_transaction_read_only = off; "
                                   "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                   "WHERE datname = 'quorvel' AND pid <> pg_backend_pid();");
    if (fault == "stopped")
        return m_db.server()->start();
    if (fault == "process-stopped") {
        const int process = std::exchange(m_stoppedProcess, -1);
        return process > 0 && ::kill(process, SIGCONT) == 0; // never kill(-1): that is every process
    }
    return QFile::remove(folder + "/filler");
}

void TestIntakeFaults::everyCallOnceAfterTheFault()
{
    QFETCH(QString, fault);
    QFETCH(bool, storedLate);
    QTemporaryDir dir;
    const QString folder = dir.filePath("journal-disk");
    QVERIFY(QDir().mkdir(folder));
    auto unmount = qScopeGuard([&] {
        if (fault == "journal-full")
            runProgram("umount", {"-l", folder});
    });
    if (fault == "journal-full")
        QVERIFY2(startFault(fault, folder), "mount failed");
    CallJournal journal(folder + "/journal");
    QVERIFY(journal.lock());

    FakeClock clock;
    RecordingSounds sounds;
    clsQueueItems queue;
    queue.setSettings(&m_settings);
    queue.setSoundPlayer(&sounds);
    queue.setClock(&clock);
    QVERIFY2(queue.Init(m_conn, 1), qPrintable(queue.lastError()));
    CallIntake intake(queue, journal);
    intake.setClock(&clock);
    intake.setRetryDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(200));
    QSignalSpy callIn(&queue, &clsQueueItems::CallIn);
    QSignalSpy arrived(&intake, &CallIntake::recordArrived);
    QSignalSpy journalFailed(&intake, &CallIntake::journalFailed);
    QSignalSpy attempts(&intake, &CallIntake::attemptFailed);
    QSignalSpy refused(&intake, &CallIntake::refused);

    intake.handlePolled("NA0001\r", clock.monotonicMs()); // stored before the fault
    QVERIFY(intake.pendingRecords().isEmpty());
    if (fault == "journal-full")
        QVERIFY(fillDisk(folder + "/filler"));
    else
        QVERIFY2(startFault(fault, folder), qPrintable(fault));

    // Arriving during the fault: each heard and announced at once.
    const QStringList texts{"NN0002\r", "NC0001\r", "NA0003\r"};
    QList<QDateTime> times;
    for (const QString &text : texts) {
        clock.advance(60000);
        times << clock.now();
        const qsizetype before = arrived.size();
        if (fault == "journal-full")
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("could not be kept in the journal"));
        intake.handlePolled(text, clock.monotonicMs());
        QCOMPARE(arrived.size(), before + 1);
        QCOMPARE(arrived.last().at(1).toString(), text.mid(2, 4));
        QCOMPARE(arrived.last().at(2).toDateTime(), clock.now());
    }
    QCOMPARE(callIn.size(), 4);
    QCOMPARE(sounds.played, (QStringList{"SystemAsterisk", "SystemExclamation", "SystemAsterisk"}));
    if (storedLate) {
        // Long enough to be tried more often than a record's own refusal is allowed:
        // a fault of the server's must never send a call to the rejected file.
        QTRY_VERIFY_WITH_TIMEOUT(attempts.size() > CallIntake::kRejectAfter, 120000);
        QCOMPARE(refused.size(), 0);
        QCOMPARE(intake.pendingRecords().size(), 3);
    } else
        QCOMPARE(journalFailed.size(), 3); // each one said, each one still stored

    QVERIFY2(endFault(fault, folder), qPrintable(fault));
    QTRY_VERIFY_WITH_TIMEOUT(reopened() && intake.pendingRecords().isEmpty(), 60000);

    const QStringList stored = rows();
    QCOMPARE(stored.size(), 3);
    QVERIFY2(stored.at(0).startsWith("0001|NA|1|"), qPrintable(stored.at(0)));
    QVERIFY2(stored.at(1).startsWith("0002|NN|0|"), qPrintable(stored.at(1)));
    QVERIFY2(stored.at(2).startsWith("0003|NA|0|"), qPrintable(stored.at(2)));
    if (storedLate) {
        // Written late with the times they arrived (shifted onto the server's clock
        // by one offset): as far apart as they arrived, not all at the moment of writing.
        const auto at = [](const QString &row, int field) {
            return QTime::fromString(row.split('|').at(field), "HH:mm:ss");
        };
        const QTime normalStart = at(stored.at(1), 3);
        const QTime clearEnd = at(stored.at(0), 4);
        const QTime assistStart = at(stored.at(2), 3);
        QVERIFY2(qAbs(normalStart.secsTo(clearEnd) - times.at(0).secsTo(times.at(1))) <= 2,
                 qPrintable(stored.join(' ')));
        QVERIFY2(qAbs(clearEnd.secsTo(assistStart) - times.at(1).secsTo(times.at(2))) <= 2,
                 qPrintable(stored.join(' ')));
    }
    // Stored late, nothing sounds again.
    QCOMPARE(sounds.played.size(), 3);
    QCOMPARE(callIn.size(), 4);
    QCOMPARE(refused.size(), 0);
    QVERIFY(journal.isEmpty());
}

QTEST_GUILESS_MAIN(TestIntakeFaults)

#include "tst_intakefaults.moc"
