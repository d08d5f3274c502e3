// Change notices between stations, on the engine named by QUORVEL_TEST_ENGINE
// against a real SQLite file or PostgreSQL server: a call committed through one
// connection reaches the watchers of every station, and only once committed.

#include "TestDatabases.h"
#include "PgServer.h"
#include "database/ChangeWatcher.h"
#include "database/modDatabase.h"

#include <QSignalSpy>
#include <QTest>

class TestChangeWatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void committedChangeReachesEveryWatcher();
    void nothingWithoutACommit();
    void watcherReturnsAfterAnOutage();

private:
    bool insertCall(DbConnection &conn, const QString &point);

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
};

void TestChangeWatcher::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QVERIFY(m_db.dropDatabase());
    auto server = m_db.connect(false);
    QVERIFY2(server->isOpen(), qPrintable(server->lastError()));
    QCOMPARE(modDatabase::CreateDatabase(*server, m_db.serverString()).error, QString());
}

bool TestChangeWatcher::insertCall(DbConnection &conn, const QString &point)
{
    const QDateTime now = QDateTime::currentDateTime();
    return conn.run(Sql::Id::InsertCall, {point, point, now, zeroDate(), QStringLiteral("NN")}).ok();
}

void TestChangeWatcher::committedChangeReachesEveryWatcher()
{
    // Two stations watch; a third connection (a station's own) writes and announces.
    ChangeWatcher first;
    ChangeWatcher second;
    QSignalSpy firstChanged(&first, &ChangeWatcher::changed);
    QSignalSpy secondChanged(&second, &ChangeWatcher::changed);
    first.start(m_db.catalogString());
    second.start(m_db.catalogString());
    QTRY_VERIFY(first.isWatching() && second.isWatching());
    QCOMPARE(firstChanged.count(), 0);
    QCOMPARE(secondChanged.count(), 0);

    auto writer = m_db.connect(true);
    QVERIFY2(writer->isOpen(), qPrintable(writer->lastError()));
    for (int round = 1; round <= 3; ++round) {
        const int seenFirst = firstChanged.count();
        const int seenSecond = secondChanged.count();
        QVERIFY(insertCall(*writer, QStringLiteral("W%1").arg(round)));
        QCOMPARE(writer->notifyCallsChanged().error, QString());
        QTRY_VERIFY(firstChanged.count() > seenFirst);
        QTRY_VERIFY(secondChanged.count() > seenSecond);
    }
}

void TestChangeWatcher::nothingWithoutACommit()
{
    ChangeWatcher watcher;
    QSignalSpy changed(&watcher, &ChangeWatcher::changed);
    watcher.start(m_db.catalogString());
    QTRY_VERIFY(watcher.isWatching());

    auto writer = m_db.connect(true);
    QVERIFY(writer->transaction());
    QVERIFY(insertCall(*writer, QStringLiteral("T1")));
    QCOMPARE(writer->notifyCallsChanged().error, QString());
    // The counter is read every 200 ms, so several reads go by here without a word: the
    // watcher's own reads and an uncommitted change are no change.
    QTest::qWait(1000);
    QCOMPARE(changed.count(), 0);
    QVERIFY(writer->commit());
    QTRY_COMPARE(changed.count(), 1);
}

void TestChangeWatcher::watcherReturnsAfterAnOutage()
{
    if (m_db.engine() != Engine::PostgreSql)
        QSKIP("The built-in database has no server to lose");
    ChangeWatcher watcher;
    QSignalSpy changed(&watcher, &ChangeWatcher::changed);
    QSignalSpy watching(&watcher, &ChangeWatcher::watchingChanged);
    watcher.start(m_db.catalogString());
    QTRY_VERIFY(watcher.isWatching());

    QVERIFY(m_db.server()->stop(true));
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.isWatching(), 15000);
    QVERIFY(m_db.server()->start());
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isWatching(), 15000);
    // What changed while it was away was never announced: it says so once it is back.
    QTRY_VERIFY(changed.count() >= 1);

    const int before = changed.count();
    auto writer = m_db.connect(true);
    QVERIFY2(writer->isOpen(), qPrintable(writer->lastError()));
    QVERIFY(insertCall(*writer, QStringLiteral("R1")));
    QCOMPARE(writer->notifyCallsChanged().error, QString());
    QTRY_VERIFY(changed.count() > before);
}

QTEST_GUILESS_MAIN(TestChangeWatcher)
#include "tst_changewatcher.moc"
