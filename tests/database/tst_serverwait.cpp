// The server wait against a real PostgreSQL server that is stopped, started
// in the middle of the wait, or never there; the intervals run in milliseconds.

#include "PgServer.h"
#include "TestDatabases.h"
#include "database/StationDatabase.h"

#include <QTest>

#include <functional>

namespace {

struct RecordingObserver : ServerWaitObserver
{
    QStringList counters;
    QStringList connecting;
    QStringList retries;
    int attempts{0};
    int ticksAfterCancel{0};
    bool cancelIssued{false};
    int finishedCalls{0};
    bool connected{false};
    bool cancelled{false};
    std::function<void(int attempt, int value)> onCountdown;

    void attemptStarted(int attempt, int, const QString &counter, const QString &text) override
    {
        attempts = attempt;
        counters << counter;
        connecting << text;
    }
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
    void cancelEndsTheWaitAtTheNextTick();
    void cancelledBeforeEndsAfterOneAttempt();

private:
    void setUp(StationDatabase &db, RecordingObserver &observer, int tickMs);

    TestDatabase m_db{Engine::PostgreSql};
};

void TestServerWait::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
}

void TestServerWait::init()
{
    if (!m_db.server()->isRunning())
        QVERIFY2(m_db.server()->start(), qPrintable(m_db.server()->errorString()));
}

void TestServerWait::setUp(StationDatabase &db, RecordingObserver &observer, int tickMs)
{
    db.setObserver(&observer);
    db.setLoginPassword(QString::fromLatin1(TestDatabase::kLoginPassword));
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
        if (attempt == 3 && value == 10 && !started)
            started = m_db.server()->start();
    };
    QVERIFY(db.ConnectDatabase(m_db.serverString(), true));
    QVERIFY(started);
    QCOMPARE(observer.attempts, 4);
    QCOMPARE(observer.counters.last(), "4 of 15");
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
    for (int s = 29; s >= 1; --s)
        countdown << QStringLiteral("Retry in %1 seconds").arg(s);
    QCOMPARE(observer.counters, counters);
    // Every attempt, the last one too, is followed by the whole countdown.
    QCOMPARE(observer.retries.size(), 15 * 29);
    QCOMPARE(observer.retries.mid(0, 29), countdown);
    QCOMPARE(observer.retries.mid(14 * 29), countdown);
    QCOMPARE(observer.finishedCalls, 1);
    QVERIFY(!observer.connected);
    QVERIFY(!observer.cancelled);
}

void TestServerWait::cancelEndsTheWaitAtTheNextTick()
{
    QVERIFY(m_db.server()->stop(true));
    StationDatabase db;
    RecordingObserver observer;
    setUp(db, observer, 5);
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
    QVERIFY(db.CancelConnect());
}

void TestServerWait::cancelledBeforeEndsAfterOneAttempt()
{
    // Cancel during the start-up delay stays set: the next wait gives up after its first failed attempt.
    QVERIFY(m_db.server()->stop(true));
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

QTEST_GUILESS_MAIN(TestServerWait)
#include "tst_serverwait.moc"
