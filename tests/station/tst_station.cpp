// The station core in-process, against a throwaway PostgreSQL server that the
// tests stop and start, real pseudo-terminals and a clock under the test's
// control: what happens to waits, exits, cancels and the port when things fail.

#include "FakeClock.h"
#include "PgServer.h"
#include "Pty.h"
#include "ScriptedPrompts.h"
#include "TestDatabases.h"
#include "calls/CallJournal.h"
#include "database/modDatabase.h"
#include "settings/Product.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "station/Station.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// Counts the wait's attempts and lets a test act at a given one.
struct WaitTap : ServerWaitObserver
{
    int attempts{0};
    int waits{0};
    std::function<void(int)> onAttempt;
    void attemptStarted(int attempt, int, const QString &, const QString &) override
    {
        ++attempts;
        if (attempt == 1)
            ++waits;
        if (onAttempt)
            onAttempt(attempts);
    }
    void countdown(int, int, const QString &) override {}
    void finished(bool, bool) override {}
};

int rowsOf(DbConnection &conn, const QString &point)
{
    auto r = conn.runText(QStringLiteral("SELECT COUNT(*) FROM CallTransactions WHERE CallPoint = ?"), {point});
    return r.ok() && r.query.next() ? r.query.value(0).toInt() : -1;
}

} // namespace

class TestStation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void reconnectionWaitsAgainWithoutBlocking();
    void exitDuringAWaitEndsIt();
    void startupCancelBelongsToTheStartup();
    void portIsTriedAgainUntilItOpens();
    void exitAskedDuringAStartPrompt();
    void appliedSettingsReachTheRunningStation();
    void journalKeepsTheStationsArrivalTime();
    void stopFinishesTheJournalsWrites_data();
    void stopFinishesTheJournalsWrites();

private:
    void writeSettings(const QByteArray &ini);
    Station &makeStation(int attempts = 3);

    TestDatabase m_db{Engine::PostgreSql};
    Pty m_pty;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<Settings> m_settings;
    ScriptedPrompts m_prompts;
    WaitTap m_tap;
    FakeClock m_clock;
    std::unique_ptr<Station> m_station;
};

void TestStation::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QVERIFY(m_pty.isValid());
}

void TestStation::init()
{
    if (!m_db.server()->isRunning())
        QVERIFY2(m_db.server()->start(), qPrintable(m_db.server()->errorString()));
    QVERIFY(m_db.dropDatabase());
    auto server = m_db.connect(false);
    QVERIFY(modDatabase::CreateDatabase(*server, m_db.serverString()).ok());
    QVERIFY(modDatabase::UpgradeDatabase(*server, nullptr, "quilmark").error.isEmpty());
    m_home = std::make_unique<QTemporaryDir>();
    m_store = std::make_unique<SettingsStore>(m_home->filePath("config"));
    m_prompts.clear();
    m_tap = {};
    writeSettings("[Settings]\nPort=1\nAlertSound=0\n[Serial]\nPort1=" + m_pty.device().toUtf8() + "\n");
}

void TestStation::cleanup()
{
    m_station.reset();
    m_settings.reset();
}

void TestStation::writeSettings(const QByteArray &ini)
{
    QDir().mkpath(m_store->folder());
    QFile file(m_store->filePath(settingsApplication()));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ini);
}

Station &TestStation::makeStation(int attempts)
{
    m_settings = std::make_unique<Settings>(*m_store);
    Station::Options options;
    options.udlPath = m_db.writeDataLinkFile();
    options.journalPath = m_home->filePath("journal");
    options.waitTimings = {attempts, 2, std::chrono::milliseconds(5)};
    options.pollInterval = std::chrono::milliseconds(20);
    options.portRetryInterval = std::chrono::milliseconds(50);
    m_station = std::make_unique<Station>(*m_settings, m_prompts, m_clock, options);
    m_station->setObserver(&m_tap);
    return *m_station;
}

void TestStation::reconnectionWaitsAgainWithoutBlocking()
{
    // A station that reads calls never ends for want of a server: after a whole
    // wait fails it says so without waiting for anyone to answer, and waits again.
    Station &station = makeStation(2);
    QVERIFY(station.start());
    QVERIFY(m_db.server()->stop(true));
    m_tap.onAttempt = [this](int attempt) {
        if (attempt == 4) // the second wait's second attempt
            QVERIFY(m_db.server()->start());
    };
    QSignalSpy exits(&station, &Station::exitRequested);
    QSignalSpy waiting(&station, &Station::waitingChanged);
    station.RefreshCallBoard(); // the database thread finds the connection lost, and the wait follows

    QTRY_COMPARE(waiting.size(), 2); // one wait window for the whole outage
    QCOMPARE(m_tap.waits, 2);
    QVERIFY(exits.isEmpty());
    const auto notices = m_prompts.shown();
    QCOMPARE(notices.size(), 1);
    QVERIFY(notices.first().notified);
    QVERIFY(notices.first().text.startsWith("Unable to connect to the specified Server"));

    // The station works again: a call on the line reaches the database.
    QVERIFY(m_pty.write("NA0001\r"));
    auto conn = m_db.connect(true);
    QTRY_COMPARE(rowsOf(*conn, "0001"), 1);
}

void TestStation::exitDuringAWaitEndsIt()
{
    Station &station = makeStation(15);
    QVERIFY(station.start());
    QVERIFY(m_db.server()->stop(true));
    QSignalSpy exits(&station, &Station::exitRequested);
    int attemptsAtExit = 0;
    m_tap.onAttempt = [&](int attempt) {
        if (attempt == 2) {
            attemptsAtExit = attempt;
            station.requestExit(0);
        }
    };
    station.RefreshCallBoard();

    QTRY_COMPARE(exits.size(), 1);
    QCOMPARE(exits.first().first().toInt(), 0);
    QCOMPARE(m_tap.attempts, attemptsAtExit); // no attempt after the exit, no second wait
    QCOMPARE(m_tap.waits, 1);
    station.requestExit(0);
    QCOMPARE(exits.size(), 1); // said once
}

void TestStation::startupCancelBelongsToTheStartup()
{
    // Cancel in the start-up delay: the start-up's server wait gives up after one attempt.
    {
        QVERIFY(m_db.server()->stop(true));
        Station &station = makeStation(5);
        station.cancelWait();
        QVERIFY(!station.start());
        QCOMPARE(station.exitCode(), 1);
        QCOMPARE(m_tap.attempts, 1);
        QVERIFY(m_db.server()->start());
    }
    // A start-up cancelled but connected at once: a later outage waits as usual.
    m_tap = {};
    Station &station = makeStation(3);
    station.cancelWait();
    QVERIFY(station.start());
    QVERIFY(m_db.server()->stop(true));
    m_tap.onAttempt = [this](int attempt) {
        if (attempt == 3)
            QVERIFY(m_db.server()->start());
    };
    QSignalSpy exits(&station, &Station::exitRequested);
    QSignalSpy waiting(&station, &Station::waitingChanged);
    station.RefreshCallBoard();
    QTRY_COMPARE(waiting.size(), 2);
    QCOMPARE(m_tap.attempts, 3);
    QVERIFY(exits.isEmpty());
}

void TestStation::portIsTriedAgainUntilItOpens()
{
    // The device is not there at start-up (a USB adapter plugged in later).
    const QString link = m_home->filePath("tty-later");
    writeSettings("[Settings]\nPort=1\nAlertSound=0\n[Serial]\nPort1=" + link.toUtf8() + "\n");
    Station &station = makeStation();
    QVERIFY(station.start());
    QVERIFY(!station.portOpen());
    QCOMPARE(m_prompts.texts().filter("Could not open Port 1").size(), 1);
    const int shown = int(m_prompts.shown().size());

    QVERIFY(QFile::link(m_pty.device(), link));
    QTRY_VERIFY(station.portOpen());
    QCOMPARE(m_prompts.shown().size(), shown); // the messages came once, not at every retry
    QVERIFY(m_pty.write("NA0002\r"));
    auto conn = m_db.connect(true);
    QTRY_COMPARE(rowsOf(*conn, "0002"), 1);
}

void TestStation::exitAskedDuringAStartPrompt()
{
    // SIGTERM (or the tray's Exit) while the start-up's port prompt is open: the
    // start ends there, announced once, and no later prompt waits on the screen.
    writeSettings("[Settings]\nPort=1\nAlertSound=0\n[Serial]\nPort1=" + m_home->filePath("no-such-tty").toUtf8() +
                  "\n");
    Station &station = makeStation();
    QSignalSpy exits(&station, &Station::exitRequested);
    m_prompts.whileShown = [&station](const ScriptedPrompts::Shown &) { station.requestExit(0); };
    QVERIFY(!station.start());
    m_prompts.whileShown = nullptr;
    QCOMPARE(m_prompts.shown().size(), 1);
    QVERIFY(m_prompts.texts().filter("Could not open Port").isEmpty());
    QCOMPARE(exits.size(), 1);
    QCOMPARE(exits.at(0).at(0).toInt(), 0);
    QVERIFY(!station.portOpen());
}

void TestStation::appliedSettingsReachTheRunningStation()
{
    Station &station = makeStation();
    QVERIFY(station.start());
    QVERIFY(station.portOpen());
    QSignalSpy changed(m_settings.get(), &Settings::changed);

    // Another device for port 1: the running station reads from it, without a restart.
    Pty other;
    QVERIFY(other.isValid());
    QVERIFY(m_settings->setText(SettingKey::SerialDevice, other.device(), 1));
    QVERIFY(m_settings->setNumber(SettingKey::AutoRemoveCall, 7));
    QVERIFY(m_settings->apply());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(station.serialSettings().device, other.device());
    QVERIFY(other.write("NN0003\r"));
    auto conn = m_db.connect(true);
    QTRY_COMPARE(rowsOf(*conn, "0003"), 1);
    // Saved, so the next start reads the same.
    SettingsStore again(m_store->folder());
    QCOMPARE(again.value(settingsApplication(), "Serial", "Port1"), other.device());
    QCOMPARE(again.value(settingsApplication(), "Settings", "AutoRemoveCall"), QString("7"));

    // A value the table refuses changes nothing.
    QVERIFY(!m_settings->setNumber(SettingKey::SerialDataBits, 9));
    QVERIFY(!m_settings->hasPendingChanges());
}

void TestStation::journalKeepsTheStationsArrivalTime()
{
    // A call pressed during an outage is journaled with the station's time of
    // arrival and written with that time, on the server's clock, once the server is back.
    Station &station = makeStation(2);
    QVERIFY(station.start());
    QVERIFY(m_db.server()->stop(true));
    QDateTime pressed;
    const CallJournal &journal = station.journal(); // the station holds the journal's lock
    m_tap.onAttempt = [&](int attempt) {
        if (attempt == 1) {
            m_clock.advance(60'000);
            pressed = m_clock.now();
            QVERIFY(m_pty.write("NA0004\r"));
            QTRY_VERIFY(!journal.isEmpty()); // polled and journaled while the wait runs
            const auto entries = journal.entries();
            QCOMPARE(entries.size(), 1);
            QCOMPARE(entries.first().arrival, pressed);
        } else if (attempt == 3) {
            QVERIFY(m_db.server()->start());
        }
    };
    QSignalSpy waiting(&station, &Station::waitingChanged);
    station.RefreshCallBoard();
    QTRY_COMPARE(waiting.size(), 2); // the outage is over
    QTRY_VERIFY(journal.isEmpty());
    auto conn = m_db.connect(true);
    auto r = conn->runText(QStringLiteral("SELECT CallStart FROM CallTransactions WHERE CallPoint = ?"), {"0004"});
    QVERIFY2(r.ok() && r.query.next(), qPrintable(r.error));
    const QDateTime stored = DbConnection::toDateTime(r.query.value(0));
    // Written on the server's clock: the arrival time moved by the difference between the
    // server's clock and the station's (whose clock stood at `pressed` since).
    auto serverNow = conn->run(Sql::Id::ServerTime);
    QVERIFY2(serverNow.ok() && serverNow.query.next(), qPrintable(serverNow.error));
    const QDateTime expected =
        DbConnection::toDateTime(serverNow.query.value(0)).addMSecs(m_clock.now().msecsTo(pressed));
    QVERIFY2(qAbs(stored.msecsTo(expected)) < 2000,
             qPrintable(stored.toString(Qt::ISODateWithMs) + QStringLiteral(" against ") +
                        expected.toString(Qt::ISODateWithMs)));
}

void TestStation::stopFinishesTheJournalsWrites_data()
{
    QTest::addColumn<bool>("serverUp");
    QTest::addRow("server up: stored") << true;
    QTest::addRow("server away: kept in the journal") << false;
}

void TestStation::stopFinishesTheJournalsWrites()
{
    // A text taken in just before an orderly stop: its journal write runs on the journal's
    // thread; the stop waits for its answer and then for the record's, so the station ends with
    // the call stored and its journal emptied, or, with no server, with the call in the journal.
    QFETCH(bool, serverUp);
    Station &station = makeStation();
    QVERIFY(station.start());
    if (!serverUp)
        QVERIFY(m_db.server()->stop(true));
    station.handleText("NA0004\r");
    QCOMPARE(station.stop(), 0);
    const QList<CallJournal::Entry> kept = station.journal().entries();
    if (serverUp) {
        auto conn = m_db.connect(true);
        QCOMPARE(rowsOf(*conn, "0004"), 1);
        QVERIFY(kept.isEmpty());
    } else {
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().text, "NA0004\r");
    }
    QVERIFY(!station.intake().journalWriting());
}

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
