// AsyncTask::runThenCallback: the task runs on another thread, its answer comes
// back on the caller's thread, and a callback whose context is gone is dropped.

#include "platform/AsyncTask.h"

#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>

class TestAsyncTask : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersOnTheCallersThread();
    void droppedWithItsContext();
};

void TestAsyncTask::answersOnTheCallersThread()
{
    QObject context;
    QThread *taskThread = nullptr;
    QThread *callbackThread = nullptr;
    std::optional<QString> answer;
    AsyncTask::runThenCallback(
        &context,
        [&taskThread] {
            taskThread = QThread::currentThread();
            return QStringLiteral("done");
        },
        [&](QString value) {
            callbackThread = QThread::currentThread();
            answer = value;
        });
    QTRY_VERIFY(answer);
    QCOMPARE(*answer, "done");
    QVERIFY(taskThread);
    QVERIFY(taskThread != QThread::currentThread());
    QCOMPARE(callbackThread, QThread::currentThread());

    // A task without a value answers as well.
    bool called = false;
    AsyncTask::runThenCallback(&context, [] {}, [&called] { called = true; });
    QTRY_VERIFY(called);
}

void TestAsyncTask::droppedWithItsContext()
{
    auto context = std::make_unique<QObject>();
    QSemaphore release;
    std::atomic<bool> ran{false};
    bool called = false;
    AsyncTask::runThenCallback(
        context.get(),
        [&] {
            release.acquire();
            ran = true;
            return 1;
        },
        [&called](int) { called = true; });
    context.reset();
    release.release();
    QTRY_VERIFY(ran);
    // Time for a queued answer to arrive, had it been sent anywhere.
    QTest::qWait(200);
    QVERIFY(!called);
}

QTEST_GUILESS_MAIN(TestAsyncTask)
#include "tst_asynctask.moc"
