// Two database servers, a primary and a streaming standby (PgPair), and two real
// `quorvelctl relay` processes on them through a data link file that names both.
// Records arrive on a pseudo-terminal at 4 a second while the primary stops (fast,
// or immediately as in a crash) and the standby is promoted. Every record must then
// be a row exactly once, in the order sent, with its time of arrival, as psql counts
// them on the new primary; the second relay's board must show them; and once the
// former primary is back as a standby, neither relay may write to it.

#include "Faults.h"
#include "PgPair.h"
#include "Pty.h"
#include "ScriptedPrompts.h"
#include "TestDatabases.h"
#include "platform/Clock.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "station/Station.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

namespace {

constexpr int kRecordIntervalMs = 250; // 4 records a second

struct Relay
{
    QString name;
    QString config;
    std::unique_ptr<Pty> pty;
    QProcess process;
    QByteArray out;
    QByteArray err;
};

QByteArray record(int n)
{
    return "NA" + QByteArray::number(n).rightJustified(4, '0');
}

} // namespace

class TestFailover : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void setupAndBackupOnAList();
    void statusLineNamesTheServer();
    void failOver_data();
    void failOver();
    void cleanup();

private:
    void setUpRelay(Relay &relay, const QString &dataSource);
    void startRelay(Relay &relay);
    // Writes records first..last at 4 a second from a thread of its own, noting when each was sent.
    std::unique_ptr<QThread> sendRecords(int first, int last);
    // "point|code|start" per row in TransID order, as psql reads them on the primary.
    QStringList rows();

    QTemporaryDir m_home;
    std::unique_ptr<PgPair> m_pair;
    Relay m_a;
    Relay m_b;
    QMap<int, QDateTime> m_sent; // record number -> when it was written to the line
    QMutex m_sentMutex;
};

void TestFailover::cleanup()
{
    for (Relay *relay : {&m_a, &m_b}) {
        if (QTest::currentTestFailed()) {
            QFile log(QDir::currentPath() + "/tst_failover-" + relay->name + ".log");
            if (log.open(QIODevice::WriteOnly))
                log.write(relay->out + "\n--- stderr ---\n" + relay->err);
        }
        if (relay->process.state() != QProcess::NotRunning) {
            relay->process.kill();
            relay->process.waitForFinished(5000);
        }
        relay->process.disconnect();
    }
    m_pair.reset();
}

void TestFailover::setUpRelay(Relay &relay, const QString &dataSource)
{
    relay.config = m_home.filePath(
        QStringLiteral("%1-%2").arg(QString::fromLatin1(QTest::currentDataTag()), relay.name).replace(' ', '-'));
    QVERIFY(QDir().mkpath(relay.config));
    relay.pty = std::make_unique<Pty>();
    QVERIFY(relay.pty->isValid());
    {
        QSettings ini(relay.config + "/ZelcorQuorvel.ini", QSettings::IniFormat);
        ini.setValue("Settings/Port", 1);
        ini.setValue("Settings/AlertSound", 0);
        ini.setValue("Settings/NormalSound", 0);
        ini.setValue("Serial/Port1", relay.pty->device());
        ini.setValue("Settings/SqlLoginPassword", QString::fromLatin1(TestDatabase::kLoginPassword));
        ini.sync();
        QCOMPARE(ini.status(), QSettings::NoError);
    }
    // The site's way: quorvelctl setup names both servers; it creates the database on the primary.
    QString output;
    QVERIFY2(runProgram(qEnvironmentVariable("QUORVEL_BIN_DIR") + "/quorvelctl",
                        {"--config", relay.config, "setup", "--postgres", dataSource}, &output),
             qPrintable(output));
    connect(&relay.process, &QProcess::readyReadStandardOutput, this,
            [&relay] { relay.out += relay.process.readAllStandardOutput(); });
    connect(&relay.process, &QProcess::readyReadStandardError, this,
            [&relay] { relay.err += relay.process.readAllStandardError(); });
}

void TestFailover::startRelay(Relay &relay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A journal of its own for each station.
    env.insert("XDG_DATA_HOME", relay.config + "/data");
    env.insert("XDG_CONFIG_HOME", relay.config + "/xdg");
    relay.process.setProcessEnvironment(env);
    relay.process.setProgram(qEnvironmentVariable("QUORVEL_BIN_DIR") + "/quorvelctl");
    // The wait's own tick (a second): the reconnection's back-off is measured in it.
    relay.process.setArguments({"--config", relay.config, "relay", "--board"});
    relay.process.start();
    QVERIFY(relay.process.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(relay.out.contains("relaying to"), (relay.out + relay.err).constData(), 30000);
}

std::unique_ptr<QThread> TestFailover::sendRecords(int first, int last)
{
    std::unique_ptr<QThread> writer{QThread::create([this, first, last] {
        const auto start = std::chrono::steady_clock::now();
        for (int n = first; n <= last; ++n) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(kRecordIntervalMs * (n - first)));
            {
                QMutexLocker lock(&m_sentMutex);
                m_sent.insert(n, QDateTime::currentDateTime());
            }
            if (!m_a.pty->write(record(n) + '\r'))
                qWarning("cannot write record %d", n);
        }
    })};
    writer->start();
    return writer;
}

QStringList TestFailover::rows()
{
    QString out;
    if (!m_pair->query("SELECT CallPoint, CallCode, to_char(CallStart, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS') "
                       "FROM CallTransactions ORDER BY TransID",
                       &out))
        return {"cannot read: " + m_pair->errorString()};
    return out.isEmpty() ? QStringList{} : out.split('\n');
}

void TestFailover::setupAndBackupOnAList()
{
    m_pair = std::make_unique<PgPair>();
    QVERIFY2(m_pair->start(), qPrintable(m_pair->errorString()));
    quint16 nobody = 0;
    {
        QTcpServer probe; // a port nothing listens on once it is closed
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        nobody = probe.serverPort();
    }
    // A server that does not answer first: setup passes over it to the primary.
    const QString list = QStringLiteral("127.0.0.1:%1,127.0.0.1:%2,127.0.0.1:%3")
                             .arg(nobody)
                             .arg(m_pair->primary().port())
                             .arg(m_pair->standby().port());
    const QString config = m_home.filePath("list");
    QVERIFY(QDir().mkpath(config));
    {
        QSettings ini(config + "/ZelcorQuorvel.ini", QSettings::IniFormat);
        ini.setValue("Settings/SqlLoginPassword", QString::fromLatin1(TestDatabase::kLoginPassword));
    }
    const QString program = qEnvironmentVariable("QUORVEL_BIN_DIR") + "/quorvelctl";
    QString output;
    QVERIFY2(runProgram(program, {"--config", config, "setup", "--postgres", list}, &output), qPrintable(output));
    QVERIFY2(output.contains("Database created") && output.contains("Schema version 7"), qPrintable(output));
    QVERIFY2(!output.contains(TestDatabase::kLoginPassword), qPrintable(output));
    QString version;
    QVERIFY(m_pair->query("SELECT databaseversion FROM settings", &version));
    QCOMPARE(version, "7");

    // Once the standby has the database too, the standby listed before the primary: the
    // station passes over it as well (it answers, but takes no writes).
    QTRY_VERIFY_WITH_TIMEOUT(
        m_pair->standby().psql("SELECT databaseversion FROM settings", &version, "quorvel") && version == "7", 15000);
    const QString standbyFirst = QStringLiteral("127.0.0.1:%1,127.0.0.1:%2,127.0.0.1:%3")
                                     .arg(nobody)
                                     .arg(m_pair->standby().port())
                                     .arg(m_pair->primary().port());
    QVERIFY2(runProgram(program, {"--config", config, "setup", "--postgres", standbyFirst}, &output),
             qPrintable(output));
    QVERIFY2(output.contains("Schema version 7") && !output.contains("Database created"), qPrintable(output));
    // The data link file holds the list as given.
    QFile link(config + "/DatabaseConnector.UDL");
    QVERIFY(link.open(QIODevice::ReadOnly));
    const QByteArray bytes = link.readAll();
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    QVERIFY2(text.endsWith("User ID=Quorvel;Data Source=" + standbyFirst), qPrintable(text));

    // The standby stops applying what it receives, and a call point is added on the primary:
    // a dump of the standby would miss it.
    QVERIFY(m_pair->standby().psql("SELECT pg_wal_replay_pause()"));
    QVERIFY(m_pair->query("INSERT INTO callpoints (value, displayvalue) VALUES ('0042', 'Lounge')", nullptr));
    QString onStandby;
    QVERIFY(m_pair->standby().psql("SELECT COUNT(*) FROM callpoints WHERE value = '0042'", &onStandby, "quorvel"));
    QCOMPARE(onStandby, "0");
    const QString dumps = m_home.filePath("dumps");
    QVERIFY(QDir().mkpath(dumps));
    QVERIFY2(runProgram(program, {"--config", config, "backup", "--folder", dumps}, &output), qPrintable(output));
    QVERIFY(m_pair->standby().psql("SELECT pg_wal_replay_resume()"));
    const QString file =
        dumps + QStringLiteral("/ZelcorMonitor %1.BAK").arg(QDate::currentDate().toString("yyyy-MM-dd"));
    QVERIFY2(QFile::exists(file), qPrintable(output));
    QProcess restore;
    restore.start("/usr/lib/postgresql/15/bin/pg_restore", {"--data-only", "--table=callpoints", "--file=-", file});
    QVERIFY(restore.waitForFinished(60000));
    QCOMPARE(restore.exitCode(), 0);
    const QString data = QString::fromUtf8(restore.readAllStandardOutput());
    QVERIFY2(data.contains("0042\tLounge"), qPrintable(data));
}

void TestFailover::statusLineNamesTheServer()
{
    // The station core in this process (the window's view of it): its status line at rest
    // names the server it writes to, and follows a fail-over.
    m_pair = std::make_unique<PgPair>();
    QVERIFY2(m_pair->start(), qPrintable(m_pair->errorString()));
    const QString first = QStringLiteral("127.0.0.1:%1").arg(m_pair->primary().port());
    const QString second = QStringLiteral("127.0.0.1:%1").arg(m_pair->standby().port());
    const QString folder = m_home.filePath("status");
    QVERIFY(QDir().mkpath(folder));
    Pty line; // a station with a port waits for its server however long it is away
    QVERIFY(line.isValid());
    {
        QSettings ini(folder + "/ZelcorQuorvel.ini", QSettings::IniFormat);
        ini.setValue("Settings/Port", 1);
        ini.setValue("Settings/AlertSound", 0);
        ini.setValue("Serial/Port1", line.device());
        ini.setValue("Settings/SqlLoginPassword", QString::fromLatin1(TestDatabase::kLoginPassword));
    }
    QString output;
    QVERIFY2(runProgram(qEnvironmentVariable("QUORVEL_BIN_DIR") + "/quorvelctl",
                        {"--config", folder, "setup", "--postgres", m_pair->dataSource()}, &output),
             qPrintable(output));
    SettingsStore store(folder);
    Settings settings(store);
    ScriptedPrompts prompts;
    Station::Options options;
    options.udlPath = folder + "/DatabaseConnector.UDL";
    options.journalPath = folder + "/journal";
    options.waitTimings = {15, 29, std::chrono::milliseconds(50)};
    Station station(settings, prompts, Clock::system(), options);
    QVERIFY(station.start());
    QTRY_COMPARE_WITH_TIMEOUT(station.statusText(), "Status: Processing - database server " + first, 15000);
    QCOMPARE(station.databaseServer(), first);

    // The reconnection waits in an event loop of its own: the fail-over's steps run from its timers.
    const QString outage = "Status: Database unavailable - calls are kept and stored when it returns";
    QStringList shown;
    bool promoted = false;
    connect(&station, &Station::statusChanged, this, [&](const QString &text, bool) {
        shown << text;
        if (text == outage && !promoted) {
            promoted = true;
            QTimer::singleShot(500, this,
                               [&] { QVERIFY2(m_pair->promoteStandby(), qPrintable(m_pair->errorString())); });
        }
    });
    QVERIFY2(m_pair->stopPrimary(false), qPrintable(m_pair->errorString()));
    station.RefreshCallBoard(); // the call path meets the stopped server
    QTRY_COMPARE_WITH_TIMEOUT(station.statusText(), "Status: Processing - database server " + second, 30000);
    QCOMPARE(station.databaseServer(), second);
    QVERIFY2(shown.contains(outage), qPrintable(shown.join('\n')));
    station.stop();
}

void TestFailover::failOver_data()
{
    QTest::addColumn<bool>("immediate");
    QTest::addRow("primary stopped fast") << false;
    QTest::addRow("primary stopped immediately") << true;
}

void TestFailover::failOver()
{
    QFETCH(bool, immediate);
    m_sent.clear();
    m_a.name = "a";
    m_b.name = "b";
    m_a.out.clear();
    m_a.err.clear();
    m_b.out.clear();
    m_b.err.clear();
    m_pair = std::make_unique<PgPair>();
    QVERIFY2(m_pair->start(), qPrintable(m_pair->errorString()));
    const QString first = QStringLiteral("127.0.0.1:%1").arg(m_pair->primary().port());
    const QString second = QStringLiteral("127.0.0.1:%1").arg(m_pair->standby().port());
    setUpRelay(m_a, m_pair->dataSource());
    setUpRelay(m_b, m_pair->dataSource());
    startRelay(m_a);
    startRelay(m_b);
    // Each relay says which server it found: the primary, not the standby listed after it.
    QTRY_VERIFY2_WITH_TIMEOUT(m_a.out.contains("database server " + first.toUtf8()), m_a.out.constData(), 15000);
    QVERIFY2(!m_a.out.contains("database server " + second.toUtf8()), m_a.out.constData());

    // 40 records over ten seconds; the primary stops after three, the standby is promoted
    // a second and a half later: calls arrive while there is no server, and while the
    // relay looks for the new one.
    constexpr int kRecords = 40;
    auto writer = sendRecords(1, kRecords);
    QTest::qWait(3 * 1000);
    QVERIFY2(m_pair->stopPrimary(immediate), qPrintable(m_pair->errorString()));
    QTest::qWait(1500);
    QVERIFY2(m_pair->promoteStandby(), qPrintable(m_pair->errorString()));
    QVERIFY(writer->wait(60000));

    QStringList expected;
    for (int n = 1; n <= kRecords; ++n)
        expected << QString::fromLatin1(record(n).mid(2)) + "|NA";
    auto withoutTimes = [this] {
        QStringList plain;
        for (const QString &row : rows())
            plain << row.section('|', 0, 1);
        return plain;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(withoutTimes() == expected,
                              qPrintable(withoutTimes().join(' ') + "\n" + QString::fromUtf8(m_a.out + m_a.err)),
                              60000);
    // Each once, in order, with the time it arrived: those of the outage carry their arrival,
    // not the time of their replay.
    const QStringList stored = rows();
    QCOMPARE(stored.size(), kRecords);
    for (int n = 1; n <= kRecords; ++n) {
        const QDateTime start = QDateTime::fromString(stored[n - 1].section('|', 2), Qt::ISODateWithMs);
        QVERIFY2(qAbs(start.msecsTo(m_sent.value(n))) < 1000,
                 qPrintable(QStringLiteral("record %1 sent %2, stored with %3")
                                .arg(n)
                                .arg(m_sent.value(n).toString(Qt::ISODateWithMs), stored[n - 1])));
    }
    // Both relays moved to the new primary; the second one's board shows every call.
    QTRY_VERIFY2_WITH_TIMEOUT(m_a.out.contains("database server " + second.toUtf8()), m_a.out.constData(), 30000);
    QTRY_VERIFY2_WITH_TIMEOUT(m_b.out.contains("database server " + second.toUtf8()), m_b.out.constData(), 30000);
    for (int n = 1; n <= kRecords; ++n)
        QTRY_VERIFY2_WITH_TIMEOUT(m_b.out.contains("on board " + record(n)), (record(n) + "\n" + m_b.out).constData(),
                                  30000);

    // The former primary comes back as a standby, listed first. Every connection of the
    // relays is ended, so each connects anew through the list: it must pass over the
    // standby to the primary and write nothing there.
    QVERIFY2(m_pair->rejoin(), qPrintable(m_pair->errorString()));
    const qsizetype markA = m_a.out.size();
    const qsizetype markB = m_b.out.size();
    QVERIFY(m_pair->primary().psql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'quorvel'"));
    constexpr int kMore = 6;
    auto more = sendRecords(kRecords + 1, kRecords + kMore);
    QVERIFY(more->wait(30000));
    for (int n = kRecords + 1; n <= kRecords + kMore; ++n)
        expected << QString::fromLatin1(record(n).mid(2)) + "|NA";
    QTRY_VERIFY2_WITH_TIMEOUT(withoutTimes() == expected,
                              qPrintable(withoutTimes().join(' ') + "\n" + QString::fromUtf8(m_a.out + m_a.err)),
                              60000);
    for (int n = kRecords + 1; n <= kRecords + kMore; ++n)
        QTRY_VERIFY2_WITH_TIMEOUT(m_b.out.contains("on board " + record(n)), (record(n) + "\n" + m_b.out).constData(),
                                  30000);
    // No statement of either relay met a read-only server, and neither moved to the standby.
    for (Relay *relay : {&m_a, &m_b}) {
        const QByteArray said = relay->out + relay->err;
        QVERIFY2(!said.contains("read-only transaction"), said.constData());
        const QByteArray since = relay->out.mid(relay == &m_a ? markA : markB);
        QVERIFY2(!since.contains("database server " + first.toUtf8()), said.constData());
    }
    // Replicated there, written here.
    QString onStandby;
    QTRY_VERIFY_WITH_TIMEOUT(m_pair->standby().psql("SELECT COUNT(*) FROM CallTransactions", &onStandby, "quorvel") &&
                                 onStandby.toInt() == kRecords + kMore,
                             10000);

    for (Relay *relay : {&m_a, &m_b}) {
        ::kill(pid_t(relay->process.processId()), SIGTERM);
        QVERIFY(relay->process.waitForFinished(30000));
        QCOMPARE(relay->process.exitCode(), 0);
        // Nothing left waiting in the journal.
        QVERIFY(!QFile::exists(relay->config + "/data/quorvel/journal"));
    }
    QCOMPARE(withoutTimes(), expected);
}

QTEST_GUILESS_MAIN(TestFailover)
#include "tst_failover.moc"
