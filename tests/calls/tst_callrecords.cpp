// Finding call records in the controller's text, joining records cut by the
// poll boundary, the journal's file and the bounded debug log.

#include "calls/CallJournal.h"
#include "calls/CallRecords.h"
#include "calls/DebugLog.h"
#include "calls/RecordAssembler.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestCallRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scan_data();
    void scan();
    void assembler_data();
    void assembler();
    void journalKeepsEveryCharacter();
    void journalSkipsDamagedLines();
    void debugLogKeepsTheNewest();
};

void TestCallRecords::scan_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("records"); // code + point
    QTest::addColumn<int>("tail");
    QTest::addRow("one record") << "NA0001\r" << QStringList{"NA0001"} << -1;
    QTest::addRow("no separator") << "NA0001" << QStringList{"NA0001"} << -1;
    QTest::addRow("two records") << "NA0001\rNN0002\r" << QStringList{"NA0001", "NN0002"} << -1;
    QTest::addRow("separator eats the next code") << "NA0001NN0002" << QStringList{"NA0001"} << -1;
    QTest::addRow("stray characters first") << "xyNA0001\r" << QStringList{"NA0001"} << -1;
    QTest::addRow("lower case is found") << "na0001\r" << QStringList{"na0001"} << -1;
    QTest::addRow("cut-off last record") << "NA0001\rNN00" << QStringList{"NA0001", "NN00"} << 7;
    QTest::addRow("clear code first") << "NCNA0001" << QStringList{"NCNA00"} << -1;
    QTest::addRow("earliest code wins") << "zzNN00NA0001" << QStringList{"NN00NA"} << -1;
    QTest::addRow("lone N at the end") << "NA0001\rN" << QStringList{"NA0001"} << 7;
    QTest::addRow("N inside the last record is no tail") << "NA000N" << QStringList{"NA000N"} << -1;
    QTest::addRow("nothing") << "hello world" << QStringList{} << -1;
}

void TestCallRecords::scan()
{
    QFETCH(QString, text);
    QFETCH(QStringList, records);
    QFETCH(int, tail);
    QStringList found;
    for (const auto &r : CallRecords::scan(text))
        found << r.code + r.point;
    QCOMPARE(found, records);
    QCOMPARE(CallRecords::unfinishedTail(text), qsizetype(tail));
}

void TestCallRecords::assembler_data()
{
    // Polls as "time:text"; the texts handed on, joined with "|".
    QTest::addColumn<QStringList>("polls");
    QTest::addColumn<QString>("handedOn");
    QTest::addRow("whole record") << QStringList{"0:NA0001\r"} << "NA0001\r";
    QTest::addRow("split after four") << QStringList{"0:NA00", "1000:01\r"} << "NA0001\r";
    QTest::addRow("split after the code letter") << QStringList{"0:NA0001\rN", "1000:N0002\r"} << "NA0001\r|NN0002\r";
    QTest::addRow("split over three polls") << QStringList{"0:N", "1000:A0", "1500:001\r"} << "NA0001\r";
    QTest::addRow("tail let go after two seconds")
        << QStringList{"0:NA0001\rNN00", "1000:", "2000:"} << "NA0001\r|NN00";
    QTest::addRow("a trickle cannot hold it forever") << QStringList{"0:N", "1500:A", "2100:0"} << "NA0";
    QTest::addRow("empty polls pass nothing") << QStringList{"0:", "1000:"} << "";
}

void TestCallRecords::assembler()
{
    QFETCH(QStringList, polls);
    QFETCH(QString, handedOn);
    RecordAssembler assembler;
    QStringList out;
    for (const QString &poll : polls) {
        const qsizetype colon = poll.indexOf(':');
        const QString text = assembler.take(poll.mid(colon + 1), poll.left(colon).toLongLong());
        if (!text.isEmpty())
            out << text;
    }
    QCOMPARE(out.join('|'), handedOn);
}

void TestCallRecords::journalKeepsEveryCharacter()
{
    QTemporaryDir dir;
    const QDateTime t1(QDate(2026, 12, 13), QTime(8, 0, 1, 250));
    const QList<CallJournal::Entry> entries{
        {t1, "NA0001\rNN0002\r", 7},
        {t1.addSecs(1), QString("NA") + QChar(0) + QString::fromLatin1("\xff\t\n'%") + "\r", 0},
        {t1.addSecs(2), "NN';DROP TABLE CallTransactions;--", 0},
    };
    {
        CallJournal writer(dir.filePath("sub/journal"));
        QVERIFY(writer.isEmpty());
        for (const auto &e : entries)
            QVERIFY(writer.append(e));
        QVERIFY(!writer.isEmpty());
    }
    // Read back by the next station on the path, as after a restart.
    CallJournal journal(dir.filePath("sub/journal"));
    // Entries are numbered in the order they were written.
    const auto numbered = [](QList<CallJournal::Entry> list) {
        for (qsizetype i = 0; i < list.size(); ++i)
            list[i].seq = i + 1;
        return list;
    };
    QCOMPARE(journal.entries(), numbered(entries));
    QVERIFY(journal.replaceWith(entries.mid(2)));
    QCOMPARE(journal.entries(), numbered(entries.mid(2)));
    QVERIFY(journal.replaceWith({}));
    QVERIFY(journal.isEmpty());
    QVERIFY(!QFile::exists(journal.path()));
}

void TestCallRecords::journalSkipsDamagedLines()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("journal"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("2026-12-13T08:00:00.000\t0\tNA0001%0D\n"
               "garbage line\n"
               "2026-13-45T99:00:00.000\t0\tNN0002\n"
               "2026-12-13T08:00:01.000\tx\tNN0003\n"
               "2026-12-13T08:00:02.000\t0\tNN0004"); // cut by a crash: no newline
    file.close();
    const auto entries = CallJournal(file.fileName()).entries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].text, "NA0001\r");
    QCOMPARE(entries[1].text, "NN0004");
}

void TestCallRecords::debugLogKeepsTheNewest()
{
    DebugLog log(100);
    log.appendPoll("", "10:00:00");
    QVERIFY(log.text().isEmpty());
    for (int i = 0; i < 20; ++i)
        log.appendPoll(QString("NA%1").arg(i, 4, 10, QChar('0')), "10:00:00");
    QVERIFY(log.text().size() <= 100);
    QVERIFY(log.text().startsWith("NA00")); // whole lines only
    QVERIFY(log.text().endsWith("NA0019 10:00:00\r\n"));
}

QTEST_GUILESS_MAIN(TestCallRecords)
#include "tst_callrecords.moc"
