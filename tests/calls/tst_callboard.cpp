// The board's rules that need no window: durations, colours, column widths, font size.

#include "calls/CallBoard.h"
#include "database/DbConnection.h"

#include <QTest>

// Checks the board's static formatting, layout and colour helpers by calling them directly, so no
// board is created. Qt Test runs each private slot; where one has a twin ending in _data, the twin
// runs first and the test body then repeats once per row, fetching its values by column name.
// Names and types must therefore agree between the two. The tests share no state.
class TestCallBoard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void durations_data();
    void durations();
    void columns_data();
    void columns();
    void fontSize_data();
    void fontSize();
    void colours();
};

void TestCallBoard::durations_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::addRow("0 s") << qint64(0) << "00:00";
    QTest::addRow("59 s") << qint64(59) << "00:59";
    QTest::addRow("125 s") << qint64(125) << "02:05";
    QTest::addRow("3599 s") << qint64(3599) << "59:59";
    QTest::addRow("3600 s") << qint64(3600) << "1h:00";
    // From one hour on the seconds are dropped: 3725 s is 1 h 2 min 5 s and reads 1h:02.
    QTest::addRow("3725 s") << qint64(3725) << "1h:02";
    QTest::addRow("36000 s") << qint64(36000) << "10h:00";
    QTest::addRow("a clock that went back") << qint64(-5) << "00:00";
}

void TestCallBoard::durations()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(CallBoard::FormatCallDuration(seconds), text);
}

void TestCallBoard::columns_data()
{
    QTest::addColumn<int>("inner");
    QTest::addColumn<bool>("initiated");
    QTest::addColumn<bool>("duration");
    QTest::addColumn<QList<int>>("widths");
    QTest::addRow("all shown") << 9000 << true << true << QList<int>{3000, 3000, 3000};
    // 1000 / 3 is 333 with 1 left over; the last column takes it, so the widths still add up to
    // inner.
    QTest::addRow("all shown, uneven") << 1000 << true << true << QList<int>{333, 333, 334};
    // A hidden column keeps its place with width 0, and the others share its room: 9000 / 2 =
    // 4500.
    QTest::addRow("no start time") << 9000 << false << true << QList<int>{4500, 0, 4500};
    QTest::addRow("no duration") << 9000 << true << false << QList<int>{4500, 4500, 0};
    QTest::addRow("location only") << 9000 << false << false << QList<int>{9000, 0, 0};
}

void TestCallBoard::columns()
{
    QFETCH(int, inner);
    QFETCH(bool, initiated);
    QFETCH(bool, duration);
    QFETCH(QList<int>, widths);
    const auto w = CallBoard::columnWidths(inner, initiated, duration);
    // The extra parentheses stop the macro from splitting its arguments at the commas inside the
    // braces.
    QCOMPARE((QList<int>{w[0], w[1], w[2]}), widths);
}

void TestCallBoard::fontSize_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("size");
    QTest::addRow("empty keeps") << "" << 12;
    // A valid number, yet below the smallest size accepted, so the 12 passed in stays.
    QTest::addRow("10 keeps") << "10" << 12;
    QTest::addRow("11 sets") << "11" << 11;
    QTest::addRow("24 sets") << " 24 " << 24;
    QTest::addRow("not a number keeps") << "big" << 12;
}

void TestCallBoard::fontSize()
{
    QFETCH(QString, setting);
    QFETCH(int, size);
    QCOMPARE(CallBoard::fontPointSize(setting, 12), size);
}

void TestCallBoard::colours()
{
    const QDateTime ended = QDateTime::currentDateTime();
    QCOMPARE(CallBoard::rowColour(CallBoard::rowState("NA", zeroDate())), QColor(255, 0, 0));
    // An invalid QColor means the row gets no colour of its own.
    QVERIFY(!CallBoard::rowColour(CallBoard::rowState("NN", zeroDate())).isValid());
    QCOMPARE(CallBoard::rowColour(CallBoard::rowState("NA", ended)), QColor(0, 255, 0));
    QCOMPARE(CallBoard::rowColour(CallBoard::rowState("NN", ended)), QColor(0, 255, 0));
    QCOMPARE(CallBoard::timeFormat(true), "HH:mm");
    // The locale is fixed because the PM marker would otherwise follow the machine's language.
    QCOMPARE(QLocale(QLocale::English).toString(QTime(19, 9), CallBoard::timeFormat(false)), "7:09 PM");
}

QTEST_GUILESS_MAIN(TestCallBoard)
#include "tst_callboard.moc"
