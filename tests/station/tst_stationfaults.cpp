// The running station (its core, in-process) against faults of the database
// its calls go to, with calls arriving on a real pseudo-terminal meanwhile: the
// station's own thread keeps answering while the database holds a statement up
// or its server takes logins in and never answers them (the reconnection's attempts),
// each call is announced and heard when it arrives, and once the fault ends
// every call is written exactly once, in order. SQLite and a throwaway
// PostgreSQL server (the engine named by QUORVEL_TEST_ENGINE).

#include "Faults.h"
#include "PgServer.h"
#include "Pty.h"
#include "ScriptedPrompts.h"
#include "TestDatabases.h"
#include "callpoints/clsCallPoints.h"
#include "platform/Clock.h"
#include "settings/Product.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "station/Station.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <utility>

namespace {

// A station of the core with its own settings store, as a program makes it.
struct StationUnderTest
{
    StationUnderTest(const QString &config, Prompts &prompts, Station::Options options)
        : store(config), station(settings, prompts, Clock::system(), std::move(options))
    {
    }
    SettingsStore store;
    Settings settings{store};
    Station station;
};

} // namespace

class TestStationFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void callsDuringAHeldStatement_data();
    void callsDuringAHeldStatement();
    void recordRefusedForItsContent();
    void storedCallStaysShownWhenItsReloadFails();
    void reconnectionKeepsTheStationAnswering();

private:
    // The station's data link file and journal; its server waits are short.
    Station::Options stationOptions();
    bool startFault(const QString &fault, Station &station);
    bool endFault();
    QStringList rows();

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    std::unique_ptr<DbConnection> m_conn;
    Pty m_pty;
    QTemporaryDir m_home;
    ScriptedPrompts m_prompts;
    SqliteWriteLock m_locker;
    QString m_fault; // on until ended, so a failed case does not leave it to the next
    int m_stoppedProcess{-1};
};

void TestStationFaults::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QVERIFY(m_pty.isValid());
    QCOMPARE(m_db.createFreshDatabase(), QString());
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));
    clsCallPoints points;
    points.Init(DbConnectionPtr(m_db.connect(true).release()));
    QVERIFY(points.Load() >= 0);
    QVERIFY(points.Add("3", "Bathroom 3") >= 0);
    const QString config = m_home.filePath("config");
    QVERIFY(QDir().mkpath(config));
    QFile ini(config + '/' + settingsApplication() + ".ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nPort=1\nAlertSound=1\nNormalSound=1\n[Serial]\nPort1=" + m_pty.device().toUtf8() + "\n");
}

void TestStationFaults::init()
{
    if (!m_conn->isOpen())
        QVERIFY(m_conn->open());
    QVERIFY(m_conn->runText("DELETE FROM CallTransactions").ok());
}

void TestStationFaults::cleanup()
{
    if (!m_fault.isEmpty())
        endFault();
}

Station::Options TestStationFaults::stationOptions()
{
    Station::Options options;
    options.udlPath = m_db.writeDataLinkFile();
    options.journalPath = m_home.filePath("journal");
    options.waitTimings = {15, 2, std::chrono::milliseconds(20)};
    return options;
}

QStringList TestStationFaults::rows()
{
    QStringList result;
    if (!m_conn->isOpen() && !m_conn->open())
        return {"no connection"};
    auto r = m_conn->runText("SELECT CallPointCode, CallPoint, CallCode, CallClosed FROM CallTransactions "
                             "ORDER BY TransID");
    while (r.query.next())
        result << QStringList{r.query.value(0).toString(), r.query.value(1).toString(), r.query.value(2).toString(),
                              r.query.value(3).toString()}
                      .join('|');
    return result;
}

bool TestStationFaults::startFault(const QString &fault, Station &station)
{
    m_fault = fault;
    if (fault == "lock") {
        // Another program holds the write lock (BEGIN IMMEDIATE) until the test ends it.
        return m_locker.hold(m_db.folder() + "/data/quorvel.db");
    }
    // The server process of the station's call path: it neither answers nor closes its end.
    m_stoppedProcess = station.callPathServerProcess();
    return m_stoppedProcess > 0 && ::kill(m_stoppedProcess, SIGSTOP) == 0;
}

bool TestStationFaults::endFault()
{
    const QString fault = std::exchange(m_fault, QString());
    if (fault == "lock") {
        m_locker.release();
        return true;
    }
    const int process = std::exchange(m_stoppedProcess, -1);
    return process > 0 && ::kill(process, SIGCONT) == 0; // never kill(-1): that is every process
}

void TestStationFaults::callsDuringAHeldStatement_data()
{
    QTest::addColumn<QString>("fault");
    if (m_db.engine() == Engine::Sqlite)
        QTest::addRow("writer lock held by another program") << "lock";
    else
        QTest::addRow("server process of the calls stopped (SIGSTOP)") << "process-stopped";
}

void TestStationFaults::callsDuringAHeldStatement()
{
    QFETCH(QString, fault);
    StationUnderTest under(m_home.filePath("config"), m_prompts, stationOptions());
    Station &station = under.station;
    RecordingSounds sounds;
    station.setSoundPlayer(&sounds);
    QVERIFY(station.start());
    if (m_db.engine() == Engine::PostgreSql)
        QTRY_VERIFY(station.callPathServerProcess() > 0);
    QVERIFY(m_pty.write("NA0001\r"));
    QTRY_COMPARE(rows(), QStringList{"0001|0001|NA|0"});

    QSignalSpy arrived(&station.intake(), &CallIntake::recordArrived);
    QSignalSpy attempts(&station.intake(), &CallIntake::attemptFailed);
    QSignalSpy callIn(&station.queue(), &clsQueueItems::CallIn);
    sounds.played.clear();
    QVERIFY2(startFault(fault, station), qPrintable(fault));

    // A zero-timer on the station's thread: it fires whenever that thread is free.
    qint64 ticks = 0;
    QTimer zero;
    connect(&zero, &QTimer::timeout, this, [&ticks] { ++ticks; });
    zero.start(0);
    // The first store is held by the fault until a time-out ends it (SQLite's busy
    // time-out; on PostgreSQL the socket of a statement past its limit is given up).
    // What the station did until then is taken there, and the fault is ended from the
    // event loop: the station may be waiting for its server by then.
    qint64 ticksUntilFailed = -1;
    qsizetype pendingAtFailure = -1;
    QStringList rowsAtFailure;
    bool ended = false;
    connect(&station.intake(), &CallIntake::attemptFailed, this, [&] {
        if (ticksUntilFailed >= 0)
            return;
        ticksUntilFailed = ticks;
        zero.stop();
        pendingAtFailure = station.intake().pendingRecords().size();
        rowsAtFailure = rows();
        QTimer::singleShot(0, this, [&] { ended = endFault(); });
    });
    const QList<QByteArray> texts{"NN0002\r", "NC0001\r", "NA0003\r"};
    for (const QByteArray &text : texts) {
        const qsizetype before = arrived.size();
        QVERIFY(m_pty.write(text));
        QTRY_COMPARE(arrived.size(), before + 1); // announced on arrival
        QCOMPARE(arrived.last().at(1).toString(), QString::fromLatin1(text.mid(2, 4)));
    }
    QCOMPARE(callIn.size(), 3);
    QCOMPARE(sounds.played, (QStringList{"SystemExclamation", "SystemAsterisk"}));
    QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
    // The station's thread ran all along the held statement, not only around it.
    QVERIFY2(ticksUntilFailed > 1000, qPrintable(QString::number(ticksUntilFailed)));
    // All three had arrived and waited as not stored, and nothing was written meanwhile.
    QCOMPARE(pendingAtFailure, 3);
    QCOMPARE(rowsAtFailure, QStringList{"0001|0001|NA|0"});

    QTRY_VERIFY_WITH_TIMEOUT(station.intake().pendingRecords().isEmpty(), 60000);
    // The last record's answer, and the journal's answer to the clear that follows it.
    QTRY_VERIFY(!station.intake().writing() && !station.intake().journalWriting());
    // Every call exactly once, in the order it came; the clear closed the first call.
    QCOMPARE(rows(), (QStringList{"0001|0001|NA|1", "0002|0002|NN|0", "0003|Bathroom 3|NA|0"}));
    QVERIFY(station.journal().isEmpty());
    // The board is the database's again.
    QTRY_VERIFY(std::any_of(station.board().cbegin(), station.board().cend(),
                            [](const OpenCall &call) { return call.pointCode == "0003"; }));
    // Written late, nothing sounds again.
    QCOMPARE(sounds.played.size(), 2);
    station.stop();
}

void TestStationFaults::recordRefusedForItsContent()
{
    // The database refuses one call point's rows (a rule of the site, as a trigger) and takes all others.
    const bool postgres = m_db.engine() == Engine::PostgreSql;
    if (postgres)
        QVERIFY(m_conn
                    ->runText("CREATE FUNCTION refuse_point() RETURNS trigger AS $$ BEGIN "
                              "IF NEW.CallPointCode = '0666' THEN RAISE EXCEPTION 'no calls from 0666'; "
                              "END IF; RETURN NEW; END $$ LANGUAGE plpgsql")
                    .ok());
    QVERIFY(m_conn
                ->runText(postgres ? "CREATE TRIGGER refuse_point BEFORE INSERT ON CallTransactions "
                                     "FOR EACH ROW EXECUTE FUNCTION refuse_point()"
                                   : "CREATE TRIGGER refuse_point BEFORE INSERT ON CallTransactions "
                                     "WHEN NEW.CallPointCode = '0666' BEGIN SELECT RAISE(ABORT, "
                                     "'no calls from 0666'); END")
                .ok());
    auto dropRule = qScopeGuard([&] {
        m_conn->runText(postgres ? "DROP TRIGGER refuse_point ON CallTransactions" : "DROP TRIGGER refuse_point");
        if (postgres)
            m_conn->runText("DROP FUNCTION refuse_point()");
    });

    StationUnderTest under(m_home.filePath("config"), m_prompts, stationOptions());
    Station &station = under.station;
    QSignalSpy refused(&station.intake(), &CallIntake::refused);
    QSignalSpy failures(&station, &Station::failure);
    QVERIFY(station.start());
    QVERIFY(m_pty.write("NA0666\rNN0002\r"));

    // Refused again and again by a database that takes other writes: set aside with its reason,
    // said loudly, and the call behind it is stored.
    QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{"0002|0002|NN|0"}, 30000);
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().at(0).toString(), "NA0666\r");
    QVERIFY2(failures.size() == 1 && failures.first().at(0).toString().contains("NA0666"),
             qPrintable(failures.isEmpty() ? QString() : failures.first().at(0).toString()));
    QFile rejected(station.journal().rejectedPath());
    QVERIFY(rejected.open(QIODevice::ReadOnly));
    const QByteArray kept = rejected.readAll();
    QVERIFY2(kept.contains("NA0666") && kept.contains("no calls from 0666"), kept.constData());
    QTRY_VERIFY(station.intake().pendingRecords().isEmpty() && !station.intake().writing() &&
                !station.intake().journalWriting());
    QVERIFY(station.journal().isEmpty());
    station.stop();
    QVERIFY(QFile::remove(station.journal().rejectedPath()));
}

void TestStationFaults::storedCallStaysShownWhenItsReloadFails()
{
    if (m_db.engine() != Engine::PostgreSql)
        QSKIP("The fault is a server process that stops answering");
    StationUnderTest under(m_home.filePath("config"), m_prompts, stationOptions());
    Station &station = under.station;
    QVERIFY(station.start());
    QTRY_VERIFY(station.callPathServerProcess() > 0);

    // The call's row is committed; before the reload that would show it, the server process
    // of the call path stops, so that reload fails and the station waits for its server.
    connect(&station.intake(), &CallIntake::recordStored, this, [&] {
        if (!m_fault.isEmpty())
            return;
        m_fault = "process-stopped";
        m_stoppedProcess = station.callPathServerProcess();
        QVERIFY(m_stoppedProcess > 0 && ::kill(m_stoppedProcess, SIGSTOP) == 0);
    });
    QList<CallIntake::PendingRecord> shownDuringWait;
    bool onBoardDuringWait = true;
    bool ended = false;
    connect(&station, &Station::waitingChanged, this, [&](bool waiting) {
        if (!waiting || ended)
            return;
        shownDuringWait = station.storedNotShown();
        onBoardDuringWait = std::any_of(station.board().cbegin(), station.board().cend(),
                                        [](const OpenCall &call) { return call.pointCode == "0005"; });
        QTimer::singleShot(0, this, [&] { ended = endFault(); });
    });
    QVERIFY(m_pty.write("NA0005\r"));
    QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
    QCOMPARE(rows(), QStringList{"0005|0005|NA|0"});
    // Not in the last reload, and still shown apart from it all through the outage.
    QVERIFY(!onBoardDuringWait);
    QCOMPARE(shownDuringWait.size(), 1);
    QCOMPARE(shownDuringWait.first().callCode, "NA");
    QCOMPARE(shownDuringWait.first().pointCode, "0005");
    // Once a reload shows its row, it is shown there alone.
    QTRY_VERIFY(std::any_of(station.board().cbegin(), station.board().cend(),
                            [](const OpenCall &call) { return call.pointCode == "0005"; }));
    QVERIFY(station.storedNotShown().isEmpty());
    QCOMPARE(rows(), QStringList{"0005|0005|NA|0"});
    station.stop();
}

void TestStationFaults::reconnectionKeepsTheStationAnswering()
{
    if (m_db.engine() != Engine::PostgreSql)
        QSKIP("The fault is a server that takes logins in and never answers them");
    StationUnderTest under(m_home.filePath("config"), m_prompts, stationOptions());
    Station &station = under.station;
    QSignalSpy arrived(&station.intake(), &CallIntake::recordArrived);
    QVERIFY(station.start());
    QTRY_VERIFY(station.callPathServerProcess() > 0);

    // The call path's server process is ended, and the server then stops taking logins in
    // (its main process stopped): the kernel still accepts the connection, the login is
    // never answered, and each attempt lasts the whole connection time-out.
    QFile pidFile(m_db.server()->dataDir() + "/postmaster.pid");
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const int postmaster = pidFile.readLine().trimmed().toInt();
    QVERIFY(postmaster > 0);
    const int process = station.callPathServerProcess();
    QVERIFY(m_db.server()->psql(QString("SELECT pg_terminate_backend(%1)").arg(process)));
    QTRY_VERIFY(!QFileInfo::exists(QString("/proc/%1").arg(process)));
    QVERIFY(::kill(postmaster, SIGSTOP) == 0);
    auto resume = qScopeGuard([postmaster] { ::kill(postmaster, SIGCONT); });

    // The next call finds the connection gone and the station tries its server again, in an
    // event loop of its own: what happens meanwhile is run from timers started there.
    qint64 ticks = -1;
    qint64 ticksWhileTrying = -1;
    qsizetype arrivedWhileTrying = -1;
    bool resumed = false;
    QTimer zero;
    connect(&zero, &QTimer::timeout, this, [&ticks] { ++ticks; });
    connect(&station, &Station::activity, this, [&](const QString &line) {
        if (!line.contains("reconnecting") || ticks >= 0)
            return;
        ticks = 0;
        zero.start(0);
        // Another call while the first attempt's login hangs: announced at once.
        QTimer::singleShot(500, this, [&] { m_pty.write("NN0003\r"); });
        QTimer::singleShot(3000, this, [&] {
            zero.stop();
            ticksWhileTrying = ticks;
            arrivedWhileTrying = arrived.size();
            resumed = ::kill(postmaster, SIGCONT) == 0;
        });
    });
    QVERIFY(m_pty.write("NA0002\r"));
    QTRY_VERIFY_WITH_TIMEOUT(resumed, 60000);
    resume.dismiss();
    // The station's thread ran all along, not only between attempts.
    QVERIFY2(ticksWhileTrying > 1000, qPrintable(QString::number(ticksWhileTrying)));
    QCOMPARE(arrivedWhileTrying, 2);
    QTRY_VERIFY_WITH_TIMEOUT(station.intake().pendingRecords().isEmpty() && !station.intake().writing() &&
                                 !station.intake().journalWriting(),
                             60000);
    QCOMPARE(rows(), (QStringList{"0002|0002|NA|0", "0003|Bathroom 3|NN|0"}));
    QVERIFY(station.journal().isEmpty());
    station.stop();
}

QTEST_GUILESS_MAIN(TestStationFaults)
#include "tst_stationfaults.moc"
