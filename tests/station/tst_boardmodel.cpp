// The live board's rules in the core model: which calls it shows and how, from
// the database's list, the records stored since and those not stored yet, with
// the durations, the overdue marks and the outage lag, under Qt's model tester.

#include "database/DbConnection.h"
#include "station/BoardModel.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QSignalSpy>
#include <QTest>

class TestBoardModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rows_data();
    void rows();
    void overdueRowsBlinkInverted();
    void durationsShownOnlyWhenAsked();
};

namespace {

const QDateTime kServer(QDate(2026, 12, 14), QTime(9, 0, 0));

// "id point code startOffset [endOffset]", offsets in seconds from kServer (the load's time).
QList<OpenCall> loaded(const QStringList &lines)
{
    QList<OpenCall> calls;
    for (const QString &line : lines) {
        const QStringList f = line.split(' ');
        OpenCall c;
        c.id = f[0].toInt();
        c.pointCode = f[1];
        c.display = "Room " + f[1].right(2);
        c.callCode = f[2];
        c.start = kServer.addSecs(f[3].toInt());
        c.end = f.size() > 4 ? kServer.addSecs(f[4].toInt()) : zeroDate();
        c.serverTime = kServer;
        calls << c;
    }
    return calls;
}

// "NA0001 -5": a record and its arrival, in seconds from kServer.
QList<CallIntake::PendingRecord> records(const QStringList &lines)
{
    QList<CallIntake::PendingRecord> out;
    for (const QString &line : lines) {
        const QStringList f = line.split(' ');
        out.append({f[0].left(2), f[0].mid(2), kServer.addSecs(f[1].toInt())});
    }
    return out;
}

// Each row as "key|location|duration|colour|flags": colour "-" for the list's own,
// flags "i" for italics and "o" for overdue.
QStringList shown(const BoardModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex first = model.index(r, 0);
        const QVariant colour = first.data(Qt::ForegroundRole);
        QString flags;
        if (first.data(Qt::FontRole).value<QFont>().italic())
            flags += 'i';
        if (first.data(BoardModel::OverdueRole).toBool())
            flags += 'o';
        out << QStringList{first.data(BoardModel::KeyRole).toString(), first.data().toString(),
                           model.index(r, BoardModel::Duration).data().toString(),
                           colour.isValid() ? colour.value<QColor>().name() : "-", flags}
                   .join('|');
    }
    return out;
}

BoardSource source(const QStringList &calls, const QStringList &stored, const QStringList &pending)
{
    BoardSource s;
    s.calls = loaded(calls);
    s.storedNotShown = records(stored);
    s.pending = records(pending);
    s.nameOf = [](const QString &point) { return "Room " + point.right(2); };
    return s;
}

} // namespace

void TestBoardModel::rows_data()
{
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("pending");
    QTest::addColumn<int>("lagSeconds"); // the outage: time since the last load
    QTest::addColumn<QStringList>("expected");

    QTest::addRow("loaded calls: open assist, open normal, closed")
        << QStringList{"1 0001 NA -75", "2 0002 NN -8", "3 0003 NA -200 -102"} << QStringList() << QStringList()
        << 0
        << QStringList{"k1|Room 01|01:15|#ff0000|", "k2|Room 02|00:08|-|", "k3|Room 03|01:38|#00ff00|"};
    QTest::addRow("during an outage the loaded durations run on")
        << QStringList{"1 0001 NA -75"} << QStringList() << QStringList() << 30
        << QStringList{"k1|Room 01|01:45|#ff0000|"};
    QTest::addRow("not stored: shown at once, in italics")
        << QStringList{"1 0001 NA -5"} << QStringList() << QStringList{"NN0004 -2"} << 0
        << QStringList{"k1|Room 01|00:05|#ff0000|", "pending|Room 04|NOT STORED|-|i"};
    QTest::addRow("stored, its row not loaded yet: shown without a duration")
        << QStringList() << QStringList{"NA0005 -1"} << QStringList() << 0 << QStringList{"stored|Room 05||#ff0000|"};
    QTest::addRow("a point's open call is shown once")
        << QStringList{"1 0001 NA -5"} << QStringList{"NA0001 -3"} << QStringList{"NN0001 -1"} << 0
        << QStringList{"k1|Room 01|00:05|#ff0000|"};
    QTest::addRow("a clear not stored marks the open row")
        << QStringList{"1 0001 NA -20"} << QStringList() << QStringList{"NC0001 -1"} << 0
        << QStringList{"k1|Room 01|NOT STORED|#00ff00|i"};
    QTest::addRow("a stored clear turns the row to cleared")
        << QStringList{"1 0001 NA -20"} << QStringList{"NC0001 -1"} << QStringList() << 0
        << QStringList{"k1|Room 01|00:20|#00ff00|"};
    QTest::addRow("a call after a clear not stored is a new call")
        << QStringList{"1 0001 NA -20"} << QStringList() << QStringList{"NC0001 -5", "NN0001 -2"} << 0
        << QStringList{"k1|Room 01|NOT STORED|#00ff00|i", "pending|Room 01|NOT STORED|-|i"};
    QTest::addRow("a clear with nothing open shows nothing")
        << QStringList() << QStringList() << QStringList{"NC0009 -1"} << 0 << QStringList();
    QTest::addRow("overdue by call type, after an outage too")
        << QStringList{"1 0001 NA -119", "2 0002 NN -290", "3 0003 NA -500 -10"} << QStringList() << QStringList()
        << 10
        << QStringList{"k1|Room 01  OVERDUE|02:09|#ffffff|o", "k2|Room 02  OVERDUE|05:00|#ffffff|o",
                       "k3|Room 03|08:10|#00ff00|"};
    QTest::addRow("a call not stored becomes overdue by this computer's clock")
        << QStringList() << QStringList() << QStringList{"NA0006 -121"} << 0
        << QStringList{"pending|Room 06  OVERDUE|NOT STORED|#ffffff|io"};
}

void TestBoardModel::rows()
{
    QFETCH(QStringList, calls);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, pending);
    QFETCH(int, lagSeconds);
    QFETCH(QStringList, expected);

    BoardModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.rebuild(source(calls, stored, pending), lagSeconds * 1000LL, kServer.addSecs(lagSeconds));
    QCOMPARE(shown(model), expected);
    // Built again from the same source, the board is the same.
    model.rebuild(source(calls, stored, pending), lagSeconds * 1000LL, kServer.addSecs(lagSeconds));
    QCOMPARE(shown(model), expected);
}

void TestBoardModel::overdueRowsBlinkInverted()
{
    BoardModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ReminderSettings reminders;
    reminders.assistOverdue = 60;
    model.setReminderSettings(reminders);
    model.rebuild(source({"1 0001 NA -50", "2 0002 NN -50"}, {}, {}), 0, kServer);
    QCOMPARE(model.overdueCount(), 0);
    QVERIFY(model.overdueSummary().isEmpty());

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.tick(12'000, kServer.addSecs(12)); // 62 s open: the assist call is overdue, at once
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toModelIndex().row(), 0);
    QCOMPARE(model.index(0, 0).data().toString(), "Room 01  OVERDUE");
    QCOMPARE(model.index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 0, 0));
    QCOMPARE(model.overdueSummary(), "1 call overdue, longest 1:02");

    // The other phase of the blink: the row's own colours, the word stays.
    model.setBlinkOn(false);
    QVERIFY(!model.index(0, 0).data(Qt::BackgroundRole).isValid());
    QCOMPARE(model.index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    QCOMPARE(model.index(0, 0).data().toString(), "Room 01  OVERDUE");

    // A normal call overdue: inverted on black.
    reminders.normalOverdue = 300;
    model.setReminderSettings(reminders);
    model.setBlinkOn(true);
    model.tick(312'000, kServer.addSecs(312));
    QCOMPARE(model.index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::black));
    QCOMPARE(model.overdueSummary(), "2 calls overdue, longest 6:02");

    // Overdue off again: no mark.
    model.setReminderSettings(ReminderSettings{.assistOverdue = 0, .normalOverdue = 0});
    QCOMPARE(model.overdueCount(), 0);
    QCOMPARE(model.index(0, 0).data().toString(), "Room 01");
}

void TestBoardModel::durationsShownOnlyWhenAsked()
{
    // The ages follow every tick; the duration texts change when the station's duration
    // interval says so, as the board always did. A call cleared by a record keeps its duration.
    BoardModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.rebuild(source({"1 0001 NA -10", "2 0002 NN -10"}, {}, {"NC0002 0"}), 0, kServer);
    model.tick(5'000, kServer.addSecs(5));
    QCOMPARE(model.rows()[0].seconds, 15);
    QCOMPARE(model.index(0, BoardModel::Duration).data().toString(), "00:10");
    model.showDurations();
    QCOMPARE(model.index(0, BoardModel::Duration).data().toString(), "00:15");
    QCOMPARE(model.rows()[1].seconds, 10);
}

QTEST_GUILESS_MAIN(TestBoardModel)
#include "tst_boardmodel.moc"
