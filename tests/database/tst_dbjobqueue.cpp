// DbJobQueue: jobs run in the order given on one thread of the queue's own, over one
// connection of its own, answer on the caller's thread, and still run when the queue
// is gone before them.

#include "TestDatabases.h"
#include "database/DbJobQueue.h"
#include "database/modDatabase.h"

#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

class TestDbJobQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void runsInOrderOnItsOwnConnection();
    void jobsGivenRunAfterTheQueueIsGone();

private:
    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
};

void TestDbJobQueue::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QCOMPARE(m_db.createFreshDatabase(), QString());
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));
}

void TestDbJobQueue::runsInOrderOnItsOwnConnection()
{
    DbJobQueue queue;
    queue.setConnection(m_conn);
    QSignalSpy busy(&queue, &DbJobQueue::busyChanged);
    QSemaphore hold;
    QMutex mutex;
    QStringList ran;
    QStringList answered;
    QList<QThread *> threads;
    QList<DbConnection *> connections;
    auto record = [&](const QString &what, const DbConnectionPtr &conn) {
        QMutexLocker lock(&mutex);
        ran << what;
        threads << QThread::currentThread();
        connections << conn.get();
    };

    // The first job waits, so the others queue behind it.
    queue.run(
        [&](const DbConnectionPtr &conn) {
            hold.acquire();
            record(QStringLiteral("create"), conn);
            // A temporary table lives in one connection only: the later jobs find it on theirs.
            return conn->runText(QStringLiteral("CREATE TEMP TABLE Jobs (N INTEGER)")).error;
        },
        [&](QString error) { answered << QStringLiteral("create:") + error; });
    for (int i = 1; i <= 3; ++i) {
        queue.run(
            [&, i](const DbConnectionPtr &conn) {
                record(QStringLiteral("insert %1").arg(i), conn);
                return conn->runText(QStringLiteral("INSERT INTO Jobs (N) VALUES (?)"), {i}).error;
            },
            [&, i](QString error) { answered << QStringLiteral("insert %1:").arg(i) + error; });
    }
    queue.run(
        [&](const DbConnectionPtr &conn) {
            record(QStringLiteral("count"), conn);
            auto r = conn->runText(QStringLiteral("SELECT COUNT(*) FROM Jobs"));
            return r.query.next() ? r.query.value(0).toInt() : -1;
        },
        [&](int count) { answered << QStringLiteral("count:%1").arg(count); });
    QVERIFY(queue.isBusy());
    QCOMPARE(busy.size(), 1);
    QCOMPARE(busy.first().first().toBool(), true);
    // Nothing has answered while the first job waits.
    QTest::qWait(50);
    QVERIFY(answered.isEmpty());

    hold.release();
    QTRY_VERIFY(!queue.isBusy());
    QCOMPARE(answered, (QStringList{"create:", "insert 1:", "insert 2:", "insert 3:", "count:3"}));
    QCOMPARE(ran, (QStringList{"create", "insert 1", "insert 2", "insert 3", "count"}));
    QCOMPARE(busy.size(), 2);
    QCOMPARE(busy.last().first().toBool(), false);
    for (QThread *thread : std::as_const(threads)) {
        QCOMPARE(thread, threads.first());
        QVERIFY(thread != QThread::currentThread());
    }
    for (DbConnection *conn : std::as_const(connections)) {
        QCOMPARE(conn, connections.first());
        QVERIFY(conn != m_conn.get());
    }
    // The given connection has no such table: the jobs' connection is another.
    QVERIFY(!m_conn->runText(QStringLiteral("SELECT COUNT(*) FROM Jobs")).ok());
}

void TestDbJobQueue::jobsGivenRunAfterTheQueueIsGone()
{
    auto queue = std::make_unique<DbJobQueue>();
    queue->setConnection(m_conn);
    QSemaphore hold;
    std::atomic<int> ran{0};
    bool answered = false;
    queue->run(
        [&](const DbConnectionPtr &) {
            hold.acquire();
            ++ran;
        },
        [&answered] { answered = true; });
    queue->run(
        [&](const DbConnectionPtr &conn) {
            ran += conn && conn->runText(QStringLiteral("SELECT 1")).ok() ? 1 : 100;
        },
        [&answered] { answered = true; });
    queue.reset();
    hold.release();
    QTRY_COMPARE(ran.load(), 2);
    // Time for a queued answer to arrive, had it been sent anywhere.
    QTest::qWait(200);
    QVERIFY(!answered);
}

QTEST_GUILESS_MAIN(TestDbJobQueue)
#include "tst_dbjobqueue.moc"
