// The headless station end to end: records written to a real pseudo-terminal,
// read by a running `quorvelctl relay`, and the rows it writes to a real
// database (the engine named by QUORVEL_TEST_ENGINE). On PostgreSQL the server
// also goes away and comes back while calls arrive.

#include "PgServer.h"
#include "Pty.h"
#include "TestDatabases.h"
#include "database/modDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <csignal>

class TestRelay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void recordsBecomeRows();
    void callsDuringAnOutageAreKept();
    void killedInABurstLosesNothing();
    void remindsUntilCleared();

private:
    void startRelay();
    QStringList rows(bool withTimes = false);
    void send(const QByteArray &bytes);

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    QTemporaryDir m_home;
    Pty m_pty;
    QProcess m_relay;
    QByteArray m_out; // everything the relay printed on stdout
    std::unique_ptr<DbConnection> m_conn;
    QList<QDateTime> m_sent;
};

void TestRelay::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QVERIFY(m_pty.isValid());
    connect(&m_relay, &QProcess::readyReadStandardOutput, this, [this] { m_out += m_relay.readAllStandardOutput(); });
    QVERIFY(m_db.dropDatabase());
    auto server = m_db.connect(false);
    QCOMPARE(modDatabase::CreateDatabase(*server, m_db.serverString()).error, QString());
    QCOMPARE(modDatabase::UpgradeDatabase(*server, nullptr, "quilmark").error, QString());

    const QString config = m_home.filePath("config");
    QVERIFY(QDir().mkpath(config));
    QVERIFY(QFile::copy(m_db.writeDataLinkFile(), config + "/DatabaseConnector.UDL"));
    QFile ini(config + "/ZelcorQuorvel.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nPort=1\nAlertSound=0\n[Serial]\nPort1=" + m_pty.device().toUtf8() + "\n");
}

void TestRelay::init()
{
    m_conn = m_db.connect(true);
    QVERIFY(m_conn->isOpen());
    QVERIFY(m_conn->runText("DELETE FROM CallTransactions").ok());
    QVERIFY(m_conn->runText("DELETE FROM AppActivity").ok());
    m_sent.clear();
    startRelay();
}

void TestRelay::cleanup()
{
    if (m_relay.state() != QProcess::NotRunning) {
        m_relay.kill();
        m_relay.waitForFinished(5000);
    }
}

void TestRelay::startRelay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", m_home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", m_home.filePath("xdg"));
    m_relay.setProcessEnvironment(env);
    m_relay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_out.clear();
    m_relay.setProgram(qEnvironmentVariable("QUORVEL_BIN_DIR") + "/quorvelctl");
    m_relay.setArguments({"--config", m_home.filePath("config"), "--wait-tick", "20", "relay"});
    m_relay.start();
    QVERIFY(m_relay.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(m_out.contains("relaying to"), m_out.constData(), 15000);
}

void TestRelay::send(const QByteArray &bytes)
{
    m_sent << QDateTime::currentDateTime();
    QVERIFY(m_pty.write(bytes));
}

QStringList TestRelay::rows(bool withTimes)
{
    QStringList result;
    if (!m_conn->isOpen() && !m_conn->open())
        return {"no connection"};
    auto r = m_conn->runText("SELECT CallPointCode, CallCode, CallClosed, CallStart, CallEnd FROM CallTransactions "
                             "ORDER BY TransID");
    while (r.query.next()) {
        QString row =
            r.query.value(0).toString() + '|' + r.query.value(1).toString() + '|' + r.query.value(2).toString();
        if (withTimes)
            row += '|' + DbConnection::toDateTime(r.query.value(3)).toString(Qt::ISODateWithMs) + '|' +
                   DbConnection::toDateTime(r.query.value(4)).toString(Qt::ISODateWithMs);
        result << row;
    }
    return result;
}

void TestRelay::recordsBecomeRows()
{
    send("NA0001\rNN0002\r");
    QTRY_COMPARE_WITH_TIMEOUT(rows(), (QStringList{"0001|NA|0", "0002|NN|0"}), 5000);
    // A clear record cut by the poll boundary: half now, the rest after the next poll.
    send("NC00");
    QTest::qWait(1300);
    send("01\r");
    QTRY_COMPARE_WITH_TIMEOUT(rows(), (QStringList{"0001|NA|1", "0002|NN|0"}), 5000);

    ::kill(pid_t(m_relay.processId()), SIGTERM);
    QVERIFY(m_relay.waitForFinished(10000));
    QCOMPARE(m_relay.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_relay.exitCode(), 0);
    auto log = m_conn->runText("SELECT Action FROM AppActivity ORDER BY ID");
    QStringList actions;
    while (log.query.next())
        actions << log.query.value(0).toString();
    QCOMPARE(actions,
             (QStringList{"Started Zelcor Monitor - Server Edition", "Close Zelcor Monitor - Server Edition"}));
}

void TestRelay::callsDuringAnOutageAreKept()
{
    if (m_db.engine() != Engine::PostgreSql)
        return; // a file does not go away like a server
    send("NA0001\r");
    QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{"0001|NA|0"}, 5000);

    QVERIFY(m_db.server()->stop());
    m_conn->close();
    const int before = m_sent.size();
    send("NN0002\r");
    QTest::qWait(1200);
    send("NC0001\rNA0003\r");
    QTest::qWait(1200);
    send("NC0002\r");
    QTest::qWait(4500); // the relay notices, the wait counts
    QVERIFY2(m_db.server()->start(), qPrintable(m_db.server()->errorString()));

    QTRY_COMPARE_WITH_TIMEOUT(rows(), (QStringList{"0001|NA|1", "0002|NN|1", "0003|NA|0"}), 30000);
    // Each replayed call carries its time of arrival, not the time of its replay.
    const QStringList timed = rows(true);
    auto near = [](const QString &iso, const QDateTime &sent) {
        const QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
        // Arrival is the poll that read the record (within a second of sending, more on a
        // busy machine); a replay stamped with its own time would be 4.5 s or more later.
        return qAbs(t.msecsTo(sent)) < 2500;
    };
    QVERIFY2(near(timed[1].split('|')[3], m_sent[before]), qPrintable(timed[1]));     // NN0002 start
    QVERIFY2(near(timed[0].split('|')[4], m_sent[before + 1]), qPrintable(timed[0])); // NC0001 end
    QVERIFY2(near(timed[2].split('|')[3], m_sent[before + 1]), qPrintable(timed[2])); // NA0003 start
    QVERIFY2(near(timed[1].split('|')[4], m_sent[before + 2]), qPrintable(timed[1])); // NC0002 end
    QTRY_VERIFY2(m_out.contains("journaled") && m_out.contains("replayed"), m_out.constData());
    // Nothing more arrives later: the journal is empty and no row is doubled.
    QTest::qWait(3500);
    QCOMPARE(rows().size(), 3);
    QVERIFY(!QFile::exists(m_home.filePath("data/quorvel/journal")));
}

void TestRelay::killedInABurstLosesNothing()
{
    // A relay killed (SIGKILL) in the middle of a burst and started again: everything it
    // had read when it died (even the start of a record) is stored once after the restart.
    constexpr int calls = 2000;
    QByteArray burst;
    for (int i = 1; i <= calls; ++i)
        burst += "NA" + QByteArray::number(i).rightJustified(4, '0') + '\r';
    // A pty holds a few kilobytes: the writer blocks until the reader drains it.
    std::unique_ptr<QThread> writer{QThread::create([this, burst] { m_pty.write(burst); })};
    writer->start();
    auto count = [this](const char *sql) {
        if (!m_conn->isOpen() && !m_conn->open())
            return -1;
        auto r = m_conn->runText(QString::fromLatin1(sql));
        return r.ok() && r.query.next() ? r.query.value(0).toInt() : -1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(count("SELECT COUNT(*) FROM CallTransactions") >= 100, 60000);
    ::kill(pid_t(m_relay.processId()), SIGKILL);
    QVERIFY(m_relay.waitForFinished(10000));
    QVERIFY(count("SELECT COUNT(*) FROM CallTransactions") < calls); // killed in the middle, not after

    startRelay();
    QVERIFY(writer->wait(120000));
    // Every call once, including one whose record the relay had read only the start of.
    QTRY_COMPARE_WITH_TIMEOUT(count("SELECT COUNT(*) FROM CallTransactions"), calls, 120000);
    QCOMPARE(count("SELECT COUNT(DISTINCT CallPoint) FROM CallTransactions"), calls);
}

void TestRelay::remindsUntilCleared()
{
    // Short intervals: an assist call is reminded every 2 s and overdue after 5 s (then
    // reminded every second). The lines come in order, and the clear stops them.
    m_relay.kill();
    QVERIFY(m_relay.waitForFinished(5000));
    QFile ini(m_home.filePath("config/ZelcorQuorvel.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[Settings]\nPort=1\nAlertSound=0\nAssistReminderSeconds=2\nAssistOverdueSeconds=5\n[Serial]\nPort1=" +
              m_pty.device().toUtf8() + "\n");
    ini.close();
    startRelay();

    send("NA0003\r");
    QTRY_VERIFY2_WITH_TIMEOUT(m_out.contains("overdue NA0003 (0:05)"), m_out.constData(), 15000);
    QTRY_VERIFY2_WITH_TIMEOUT(m_out.count("reminder NA0003") >= 3, m_out.constData(), 10000);
    send("NC0003\r");
    QTRY_VERIFY2_WITH_TIMEOUT(m_out.contains("cleared NC0003"), m_out.constData(), 5000);
    QTest::qWait(3500);

    const QStringList lines = QString::fromUtf8(m_out).split('\n', Qt::SkipEmptyParts);
    const auto first = [&lines](const QString &start) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(start))
                return i;
        }
        return qsizetype(-1);
    };
    const qsizetype opened = first("opened NA0003");
    const qsizetype reminded = first("reminder NA0003 (");
    const qsizetype overdue = first("overdue NA0003 (0:05)");
    const qsizetype cleared = first("cleared NC0003");
    QVERIFY2(opened >= 0 && opened < reminded && reminded < overdue && overdue < cleared, m_out.constData());
    // Nothing about the call after its clear, and the overdue line once.
    QVERIFY2(lines.mid(cleared).filter("NA0003").isEmpty(), m_out.constData());
    QCOMPARE(lines.filter("overdue NA0003").size(), 1);
    auto log = m_conn->runText("SELECT Action FROM AppActivity WHERE Action LIKE '%overdue%'");
    QStringList logged;
    while (log.query.next())
        logged << log.query.value(0).toString();
    QCOMPARE(logged, QStringList{"Call 0003 overdue after 0:05"});
}

QTEST_GUILESS_MAIN(TestRelay)
#include "tst_relay.moc"
