// One station per user: a second claim of the same name fails and asks the
// first to show itself; the lock of an ended station does not block the next.

#include "platform/SingleInstance.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondStartAsksTheFirstToShow();
};

void TestSingleInstance::secondStartAsksTheFirstToShow()
{
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const QString name = "quorvel-test-" + QString::number(QCoreApplication::applicationPid());
    {
        SingleInstance first(name);
        QVERIFY(first.claim());
        QSignalSpy shown(&first, &SingleInstance::showRequested);
        SingleInstance second(name);
        QVERIFY(!second.claim());
        QTRY_COMPARE(shown.count(), 1);
    }
    // The first one has ended: the name is free again.
    SingleInstance next(name);
    QVERIFY(next.claim());
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
