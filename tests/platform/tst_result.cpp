// The core's outcome types: a failure is never taken for a success.

#include "platform/Result.h"

#include <QTest>

class TestResult : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failureWithoutText();
};

void TestResult::failureWithoutText()
{
    // Drivers sometimes give an empty text (a failed commit): it must still read as a failure.
    const Status failed = Status::failure(QString());
    QVERIFY(!failed.ok());
    QVERIFY(!failed);
    QVERIFY(!failed.error.isEmpty());

    // A Result made from a success carries no value, so it cannot be ok either.
    const Result<int> noValue(Status::success());
    QVERIFY(!noValue.ok());
    QVERIFY(!noValue.error.isEmpty());
}

QTEST_GUILESS_MAIN(TestResult)
#include "tst_result.moc"
