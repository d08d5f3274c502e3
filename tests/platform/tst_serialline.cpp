// The serial line on a real pseudo-terminal.

#include "Pty.h"
#include "platform/SerialLine.h"
#include "settings/AppSettings.h"

#include <QSignalSpy>
#include <QTest>

class TestSerialLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readTakesWhatTheDeviceHolds();
};

void TestSerialLine::readTakesWhatTheDeviceHolds()
{
    // A station busy while bytes arrive reads before the port's notice is handled:
    // the read must still find them, or an empty read looks like a quiet line and a
    // held record start is given up although its end has come.
    Pty pty;
    QVERIFY(pty.isValid());
    SerialLine line;
    SerialSettings settings;
    settings.device = pty.device();
    QVERIFY(line.open(settings).ok);
    QSignalSpy arrived(&line, &SerialLine::dataArrived);
    // Busy for a moment after each write (no event handled): the kernel has passed
    // the bytes on to the device by then, and only the port's notice is missing.
    QVERIFY(pty.write("NA00"));
    QTest::qSleep(200);
    QCOMPARE(line.readAll(), QStringLiteral("NA00"));
    QVERIFY(pty.write("07\r"));
    QTest::qSleep(200);
    QCOMPARE(line.readAll(), QStringLiteral("07\r"));
    QCoreApplication::processEvents();
    QCOMPARE(arrived.count(), 0); // bytes a read fetched are not announced again
    QCOMPARE(line.readAll(), QString());
}

QTEST_GUILESS_MAIN(TestSerialLine)
#include "tst_serialline.moc"
