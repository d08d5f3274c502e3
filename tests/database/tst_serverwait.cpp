// The server wait against a real PostgreSQL server that is stopped, started
// in the middle of the wait, or never there; the intervals run in milliseconds.

#include "PgServer.h"
#include "ScriptedPrompts.h"
#include "TestDatabases.h"
#include "database/ConnectionString.h"
#include "database/StationDatabase.h"

#include <QScopeGuard>
#include <QTest>

#include <functional>

namespace {

// Drives the station's database connection against a real PostgreSQL server and checks what it
// reports while it waits. The recording observer keeps each text and count it is given, and a test
// can hook into a countdown tick to start the server or cancel at an exact moment. The tests
// compare these records with the expected attempts and ticks, then look at the connection or the
// result. Stopping the server and altering its login role affect later tests, so the server is
// started again before each test and changes to the role are undone on leaving.
struct RecordingObserver : ServerWaitObserver
{
    QStringList counters;
    QStringList connecting;
    QStringList retries;
    QStringList errors;
    int attempts{0};
    // Counts non-zero ticks seen once cancelIssued is set; a wait that stops at once leaves it at
    // 0.
    int ticksAfterCancel{0};
    bool cancelIssued{false};
    // Counts the calls instead of setting a flag, so a wait that reports its end twice is noticed.
    int finishedCalls{0};
    bool connected{false};
    bool cancelled{false};
    // Runs inside the countdown call, so whatever it does happens in the middle of the wait,
    // before the next tick.
    std::function<void(int attempt, int value)> onCountdown;

    void attemptStarted(int attempt, int, const QString &counter, const QString &text) override
    {
        attempts = attempt;
        counters << counter;
        connecting << text;
    }
    // A value of 0 is not recorded, so a countdown from 29 leaves exactly 29 entries. The hook
    // runs last: the tick on which a test cancels is itself recorded in retries, but does not
    // count as a tick after the cancel.
    void countdown(int value, int, const QString &retry) override
    {
        if (value == 0)
            return;
        if (cancelIssued)
            ++ticksAfterCancel;
        retries << retry;
        if (onCountdown)
            onCountdown(attempts, value);
    }
    void lastError(const QString &masked) override { errors << masked; }
    void finished(bool isConnected, bool wasCancelled) override
    {
        ++finishedCalls;
        connected = isConnected;
        cancelled = wasCancelled;
    }
};

} // namespace

class TestServerWait : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void answeringServerNeedsNoWait();
    void serverStartingDuringTheThirdCountdown();
    void noServerGivesFifteenAttempts();
    void reconnectionBacksOff();
    void cancelEndsTheWaitAtTheNextTick();
    void cancelledBeforeEndsAfterOneAttempt();
    void refusedLogin_data();
    void refusedLogin();
    void passwordWithSemicolon();

private:
    void setUp(StationDatabase &db, RecordingObserver &observer, int tickMs);

    TestDatabase m_db{Engine::PostgreSql};
};

void TestServerWait::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
}

// Several tests leave the server stopped. Starting it here lets each test assume a running server
// and stop it itself when it needs one that is down.
void TestServerWait::init()
{
    if (!m_db.server()->isRunning())
        QVERIFY2(m_db.server()->start(), qPrintable(m_db.server()->errorString()));
}

void TestServerWait::setUp(StationDatabase &db, RecordingObserver &observer, int tickMs)
{
    db.setObserver(&observer);
    db.setLoginPassword(QString::fromLatin1(TestDatabase::kLoginPassword));
    // Fifteen attempts, 29 ticks after each, and the length of one tick. At 1 ms a wait that never
    // succeeds spends 15 × 29 = 435 ticks, under half a second of nominal waiting.
    db.setTimings({15, 29, std::chrono::milliseconds(tickMs)});
}

void TestServerWait::answeringServerNeedsNoWait()
{
    StationDatabase db;
    RecordingObserver observer;
    setUp(db, observer, 1);
    QVERIFY(db.ConnectDatabase(m_db.serverString(), false));
    QVERIFY(db.Connection()->isOpen());
    QVERIFY(db.ConnectDatabase(m_db.serverString(), true));
    // Two connections were made but only one attempt and one finish are recorded: with false the
    // station connects without entering the wait, so the observer hears nothing of it.
    QCOMPARE(observer.counters, QStringList{"1 of 15"});
    QVERIFY(observer.retries.isEmpty());
    QCOMPARE(observer.finishedCalls, 1);
    QVERIFY(observer.connected);
}

void TestServerWait::serverStartingDuringTheThirdCountdown()
{
    QVERIFY(m_db.server()->stop());
    StationDatabase db;
    RecordingObserver observer;
    setUp(db, observer, 20);
    bool started = false;
    observer.onCountdown = [&](int attempt, int value) {
        // The server comes up with ten ticks of the third countdown still to go, after attempt 3
        // has failed, so attempt 4 is the first that can succeed.
        if (attempt == 3 && value == 10 && !started)
            started = m_db.server()->start();
    };
    QVERIFY(db.ConnectDatabase(m_db.serverString(), true));
    QVERIFY(started);
    QCOMPARE(observer.attempts, 4);
    QCOMPARE(observer.counters.last(), "4 of 15");
    // The third countdown still runs to its end although the server is already up, which makes
    // three full countdowns, or 87 entries.
    QCOMPARE(observer.retries.size(), 3 * 29);
    QVERIFY(observer.connected);
    QVERIFY(db.Connection()->isOpen());

    // The password never reaches the observer; its place shows "****".
    for (const QString &text : observer.connecting + observer.counters + observer.retries)
        QVERIFY2(!text.contains(QString::fromLatin1(TestDatabase::kLoginPassword)), qPrintable(text));
    QVERIFY(observer.connecting.first().startsWith("Connecting to: Provider=PostgreSQL;"));
    QVERIFY(observer.connecting.first().contains("Password=****;"));
}

void TestServerWait::noServerGivesFifteenAttempts()
{
    QVERIFY(m_db.server()->stop(true));
    StationDatabase db;
    RecordingObserver observer;
    setUp(db, observer, 1);
    QVERIFY(!db.ConnectDatabase(m_db.serverString(), true));
    QStringList counters;
    QStringList countdown;
    for (int i = 1; i <= 15; ++i)
        counters << QStringLiteral("%1 of 15").arg(i);
    // Stops at 1 because the observer leaves out the tick with value 0.
    for (int s = 29; s >= 1; --s)
        countdown << QStringLiteral("Retry in %1 seconds").arg(s);
    QCOMPARE(observer.counters, counters);
    // Every attempt, the last one too, is followed by the whole countdown.
    QCOMPARE(observer.retries.size(), 15 * 29);
    QCOMPARE(observer.retries.mid(0, 29), countdown);
    // Skips the 406 entries of the first fourteen countdowns, leaving the 29 that follow the last
    // attempt.
    QCOMPARE(observer.retries.mid(14 * 29), countdown);
    QCOMPARE(observer.finishedCalls, 1);
    QVERIFY(!observer.connected);
    // Giving up after the last attempt must not look like a cancel; this flag is what tells the
    // two apart.
    QVERIFY(!observer.cancelled);
}

void TestServerWait::reconnectionBacksOff()
{
    // A station that lost its server tries again soon, then less often: countdowns of
    // 1, 2 and 4 ticks, then 5 for every later attempt, fifteen attempts as at start-up.
    QVERIFY(m_db.server()->stop(true));
    StationDatabase db;
    RecordingObserver observer;
    setUp(db, observer, 1);
    // The third argument selects the growing countdowns, for which the 29 ticks given in setUp do
    // not apply.
    QVERIFY(!db.ConnectDatabase(m_db.serverString(), true, true));
    QStringList expected;
    for (int attempt = 1; attempt <= 15; ++attempt) {
        // The steps come to 1 + 2 + 4 and then twelve times the cap of 5, so 67 entries are
        // expected in all.
        const int steps = attempt == 1 ? 1 : attempt == 2 ? 2 : attempt == 3 ? 4 : StationDatabase::kBackoffCapSteps;
        for (int s = steps; s >= 1; --s)
            expected << QStringLiteral("Retry in %1 seconds").arg(s);
    }
    QCOMPARE(observer.retries, expected);
    QCOMPARE(observer.counters.size(), 15);
    QVERIFY(!observer.connected);
}

void TestServerWait::cancelEndsTheWaitAtTheNextTick()
{
    QVERIFY(m_db.server()->stop(true));
    StationDatabase db;
    RecordingObserver observer;
    setUp(db, observer, 5);
    // Cancels on tick 7 of the second countdown, from inside the observer's own call. The marker
    // is set straight after, so any further non-zero tick is counted and fails the test.
    observer.onCountdown = [&](int attempt, int value) {
        if (attempt == 2 && value == 7) {
            db.cancel();
            observer.cancelIssued = true;
        }
    };
    QVERIFY(!db.ConnectDatabase(m_db.serverString(), true));
    QCOMPARE(observer.attempts, 2);
    QCOMPARE(observer.ticksAfterCancel, 0);
    QVERIFY(observer.cancelled);
    // The request still reads as set after the wait has ended.
    QVERIFY(db.CancelConnect());
}

void TestServerWait::cancelledBeforeEndsAfterOneAttempt()
{
    // Cancel during the start-up delay stays set: the next wait gives up after its first failed attempt.
    QVERIFY(m_db.server()->stop(true));
    // Declared before the database object, which is handed its address, so that the flag outlives
    // it.
    bool cancelConnect = true;
    StationDatabase db;
    RecordingObserver observer;
    setUp(db, observer, 5);
    db.setCancelFlag(&cancelConnect);
    QVERIFY(!db.ConnectDatabase(m_db.serverString(), true));
    QCOMPARE(observer.counters, QStringList{"1 of 15"});
    QVERIFY(observer.retries.isEmpty());
    QVERIFY(observer.cancelled);
}

// Each row may alter the server with breakSql and must name the statement that undoes it. Both
// stay empty where the wrong password alone causes the refusal.
void TestServerWait::refusedLogin_data()
{
    QTest::addColumn<QString>("breakSql");
    QTest::addColumn<QString>("mendSql");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("endOnRefusedLogin");
    QTest::addColumn<QString>("mentioned"); // from the server's own message
    const QString right = QString::fromLatin1(TestDatabase::kLoginPassword);
    const QString wrong = QStringLiteral("Wrongful5#");
    QTest::addRow("wrong password, ends at once") << "" << "" << wrong << true << "password authentication failed";
    QTest::addRow("wrong password, the station waits") << "" << "" << wrong << false
                                                       << "password authentication failed";
    QTest::addRow("role missing") << "ALTER ROLE quorvel RENAME TO quorvel_away"
                                  << "ALTER ROLE quorvel_away RENAME TO quorvel" << right << true
                                  << "password authentication failed"; // the server does not tell which
    QTest::addRow("role may not log in") << "ALTER ROLE quorvel NOLOGIN" << "ALTER ROLE quorvel LOGIN" << right << true
                                         << "not permitted to log in";
    // The right is taken from PUBLIC because that is where an ordinary role gets it by default;
    // revoking it from the role alone would change nothing.
    QTest::addRow("no right to connect") << "REVOKE CONNECT ON DATABASE postgres FROM PUBLIC"
                                         << "GRANT CONNECT ON DATABASE postgres TO PUBLIC" << right << true
                                         << "permission denied for database";
}

void TestServerWait::refusedLogin()
{
    QFETCH(QString, breakSql);
    QFETCH(QString, mendSql);
    QFETCH(QString, password);
    QFETCH(bool, endOnRefusedLogin);
    QFETCH(QString, mentioned);
    PgServer *server = m_db.server();
    if (!breakSql.isEmpty())
        QVERIFY2(server->psql(breakSql), qPrintable(server->errorString()));
    // Runs on every way out, a failed check included, since QVERIFY returns early. Without it the
    // next row would meet a role that is renamed or barred from logging in.
    const auto mend = qScopeGuard([&] {
        if (!mendSql.isEmpty() && !server->psql(mendSql))
            qWarning().noquote() << "Undoing" << breakSql << "failed:" << server->errorString();
    });

    StationDatabase db;
    RecordingObserver observer;
    ScriptedPrompts prompts;
    db.setPrompts(&prompts);
    db.setObserver(&observer);
    db.setLoginPassword(password);
    // Three attempts with two ticks each keep the row that waits short, yet still show that the
    // reason is repeated every time.
    db.setTimings({3, 2, std::chrono::milliseconds(1)});
    StationDatabase::StartupOptions options;
    options.udlPath = m_db.writeDataLinkFile();
    options.askBeforeCreating = false;
    options.endOnRefusedLogin = endOnRefusedLogin;
    const auto result = db.OpenDatabase(options);

    QVERIFY(!result.ok);
    QVERIFY(result.loginRefused);
    // The server did answer, so a refused login has to stay distinct from a server that cannot be
    // reached.
    QVERIFY(!result.serverUnreachable); // the caller ends rather than waiting again
    QVERIFY2(result.error.contains(mentioned), qPrintable(result.error));
    QVERIFY2(!result.error.contains(password), qPrintable(result.error));
    // One prompt in either mode: the station that goes on waiting does not ask again after each of
    // its attempts.
    QCOMPARE(prompts.shown().size(), 1);
    QVERIFY2(prompts.texts().first().contains(mentioned), qPrintable(prompts.texts().first()));
    if (endOnRefusedLogin) {
        QCOMPARE(observer.attempts, 0); // the first attempt outside the wait said enough
        QVERIFY(observer.errors.isEmpty());
    } else {
        // The station waits on (someone may mend the login meanwhile) and shows why after each attempt.
        QCOMPARE(observer.attempts, 3);
        QCOMPARE(observer.errors.size(), 3);
        // as_const keeps the loop from detaching the list, which a range-based for over a
        // non-const Qt container may do.
        for (const QString &error : std::as_const(observer.errors)) {
            QVERIFY2(error.contains(mentioned), qPrintable(error));
            QVERIFY2(!error.contains(password), qPrintable(error));
        }
    }
}

void TestServerWait::passwordWithSemicolon()
{
    // Cut at the ";" the password would be "x"; read as elements it would send the station to 127.0.0.2:5.
    const QString hostile = QStringLiteral("x;Data Source=127.0.0.2:5;Sec;ret");
    PgServer *server = m_db.server();
    QVERIFY2(server->psql(QStringLiteral("ALTER ROLE quorvel PASSWORD '%1'").arg(hostile)),
             qPrintable(server->errorString()));
    // Puts the usual password back even when a check below fails, because the other tests log in
    // with it.
    const auto mend = qScopeGuard([&] {
        server->psql(QStringLiteral("ALTER ROLE quorvel PASSWORD '%1'")
                         .arg(QString::fromLatin1(TestDatabase::kLoginPassword)));
    });

    StationDatabase db;
    RecordingObserver observer;
    ScriptedPrompts prompts;
    db.setPrompts(&prompts);
    db.setObserver(&observer);
    db.setLoginPassword(hostile);
    db.setTimings({2, 2, std::chrono::milliseconds(1)});
    StationDatabase::StartupOptions options;
    options.udlPath = m_db.writeDataLinkFile();
    options.askBeforeCreating = false;
    options.endOnRefusedLogin = true;
    const auto result = db.OpenDatabase(options);
    QVERIFY2(result.ok, qPrintable(result.error));
    // No attempt within the wait means that the very first connection was accepted with the whole
    // password.
    QCOMPARE(observer.attempts, 0);
    const QSqlDatabase connected = db.Connection()->database();
    // Host and port are read from the open connection itself, so an address taken from inside the
    // password would show here.
    QCOMPARE(connected.hostName(), server->host());
    QCOMPARE(connected.port(), int(server->port()));
    QCOMPARE(connected.userName(), QStringLiteral("quorvel"));

    // What the station shows names the password only masked.
    const QString shown = db.maskedConnectionString();
    QVERIFY2(shown.contains(QStringLiteral("Password=****;")), qPrintable(shown));
    // Looks for the later pieces of the password, which would remain visible if masking stopped at
    // its first semicolon.
    QVERIFY2(!shown.contains(QStringLiteral("Sec;ret")) && !shown.contains(QStringLiteral("127.0.0.2")), qPrintable(shown));
    // The lookup must give the server's real address and not the Data Source written inside the
    // password.
    QCOMPARE(ConnectionString::element(db.ConnectionString(), QStringLiteral("Data Source")),
             QStringLiteral("127.0.0.1:%1").arg(server->port()));
}

QTEST_GUILESS_MAIN(TestServerWait)
#include "tst_serverwait.moc"
