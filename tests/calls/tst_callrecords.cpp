// Finding call records in the controller's text, joining records cut by the
// poll boundary, the journal's file and the bounded debug log.

#include "calls/CallJournal.h"
#include "calls/CallRecords.h"
#include "calls/DebugLog.h"
#include "calls/RecordAssembler.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The record joiner's log lines, captured so a test can read them ("W " warnings, "D " debug).
QStringList g_recordLog;
// The handler that was in place before this test installed its own. Messages of other categories
// are passed on to it, so the test framework still sees them.
QtMessageHandler g_previousHandler = nullptr;

// Runs for the process's Qt messages once initTestCase has installed it. It keeps only the one
// category the tests read and changes nothing for the rest.
void captureRecordLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "quorvel.intake.records") != 0) {
        g_previousHandler(type, context, message);
        return;
    }
    // Anything that isn't debug gets "W ", so an info or critical message would also count as a
    // warning in the assembler test.
    g_recordLog << (type == QtDebugMsg ? QStringLiteral("D ") : QStringLiteral("W ")) + message;
}

// Picks the captured lines by their level mark. The result covers the current data row, because
// init empties the log before it.
QStringList logLines(const QString &prefix)
{
    QStringList lines;
    for (const QString &line : g_recordLog) {
        if (line.startsWith(prefix))
            lines << line;
    }
    return lines;
}

// What one run of passThrough measured, so that two runs over different lengths can be compared.
struct Passed
{
    quint64 work{0};               // characters the scanner looked at
    QStringList records;           // code + point, in order
    qsizetype longestTail{0};      // the longest text held between reads
};

// A text read from the line in pieces, joined and scanned as the intake does.
Passed passThrough(const QString &text, qsizetype readSize)
{
    Passed p;
    RecordAssembler assembler;
    // The counter runs on across calls, so the work of this run is the difference between its
    // value here and after the loop. Work done inside take counts too, if it goes through the same
    // counter.
    const quint64 before = CallRecords::charactersExamined();
    // The last piece may be shorter than readSize, as mid stops at the end of the text. The time
    // passed to take stays 0, so no tail grows old here. A tail still held after the loop is not
    // scanned, which is why callers end the text with a complete record.
    for (qsizetype at = 0; at < text.size(); at += readSize) {
        const QString handed = assembler.take(text.mid(at, readSize), 0);
        for (const auto &r : CallRecords::scan(handed))
            p.records << r.code + r.point;
        p.longestTail = qMax(p.longestTail, assembler.tail().size());
    }
    p.work = CallRecords::charactersExamined() - before;
    return p;
}

} // namespace

// The test framework finds the private slots by name and runs them in this order. A slot ending in
// _data fills the table for the slot of the same name, which then runs once per row.
class TestCallRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void scan_data();
    void scan();
    void assembler_data();
    void assembler();
    void recordCutAnywhere_data();
    void recordCutAnywhere();
    void noiseCostsItsLength_data();
    void noiseCostsItsLength();
    void journalKeepsEveryCharacter();
    void journalSkipsDamagedLines();
    void debugLogKeepsTheNewest();
};

void TestCallRecords::initTestCase()
{
    // Joins are logged at debug level and recordCutAnywhere counts them, so debug output of this
    // category has to be switched on.
    QLoggingCategory::setFilterRules(QStringLiteral("quorvel.intake.records.debug=true"));
    g_previousHandler = qInstallMessageHandler(captureRecordLog);
}

// Runs before each data row, not just once per test function. Without it the line counts in
// assembler and recordCutAnywhere would include those of earlier rows.
void TestCallRecords::init()
{
    g_recordLog.clear();
}

void TestCallRecords::scan_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("records"); // code + point
    // Index at which an unfinished record starts, or -1 if the text ends without one.
    QTest::addColumn<int>("tail");
    QTest::addRow("one record") << "NA0001\r" << QStringList{"NA0001"} << -1;
    QTest::addRow("no separator") << "NA0001" << QStringList{"NA0001"} << -1;
    QTest::addRow("two records") << "NA0001\rNN0002\r" << QStringList{"NA0001", "NN0002"} << -1;
    // The character after the six of a record is skipped whatever it is. Here that is the N at
    // index 6, and the "N0002" left over holds no code.
    QTest::addRow("separator eats the next code") << "NA0001NN0002" << QStringList{"NA0001"} << -1;
    QTest::addRow("stray characters first") << "xyNA0001\r" << QStringList{"NA0001"} << -1;
    QTest::addRow("lower case is found") << "na0001\r" << QStringList{"na0001"} << -1;
    // The second record starts at index 7 and has four of its six characters. The scan still
    // returns it short, so a caller wanting whole records must hold the tail back first.
    QTest::addRow("cut-off last record") << "NA0001\rNN00" << QStringList{"NA0001", "NN00"} << 7;
    // NC at index 0 takes the next four characters as its point, "NA00", although they look like a
    // code. The 0 after them is the separator and "1" is left.
    QTest::addRow("clear code first") << "NCNA0001" << QStringList{"NCNA00"} << -1;
    QTest::addRow("earliest code wins") << "zzNN00NA0001" << QStringList{"NN00NA"} << -1;
    // An N alone could be the first half of a code whose second letter comes with the next read,
    // so it counts as a tail but not as a record.
    QTest::addRow("lone N at the end") << "NA0001\rN" << QStringList{"NA0001"} << 7;
    // The last N is the sixth character of a complete record, so it must not be held as the start
    // of another.
    QTest::addRow("N inside the last record is no tail") << "NA000N" << QStringList{"NA000N"} << -1;
    QTest::addRow("nothing") << "hello world" << QStringList{} << -1;
    QTest::addRow("noise before and after") << QString::fromLatin1("\x01\xffzzNA0001\rzz\x80") << QStringList{"NA0001"}
                                            << -1;
    QTest::addRow("noise between records") << "NA0001\r#%&NN0002\r" << QStringList{"NA0001", "NN0002"} << -1;
    QTest::addRow("N before letters that make no code") << "NBNDNENA0001\r" << QStringList{"NA0001"} << -1;
    // Fifteen N's: indexes 0 to 5 make a record, 6 is its separator, 7 to 12 make the next, 13 is
    // its separator, and the N at 14 begins NA0001.
    QTest::addRow("stuck line, then a record")
        << "NNNNNNNNNNNNNNNA0001\r" << QStringList{"NNNNNN", "NNNNNN", "NA0001"} << -1;
    QTest::addRow("noise ends in a lone N") << QString::fromLatin1("\xff\xfeN") << QStringList{} << 2;
    // The literal is split because a hex escape takes in all hex digits that follow, and would
    // swallow the 0001.
    QTest::addRow("letters beyond ASCII are no code") << QString::fromLatin1("\xd1\xc1\xf1\xe1" "0001") << QStringList{}
                                                      << -1;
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
    // Polls as "time:text"; the texts handed on and the tails dropped, each joined with "|".
    QTest::addColumn<QStringList>("polls");
    QTest::addColumn<QString>("handedOn");
    QTest::addColumn<QString>("dropped");
    QTest::addRow("whole record") << QStringList{"0:NA0001\r"} << "NA0001\r" << "";
    QTest::addRow("split after four") << QStringList{"0:NA00", "1000:01\r"} << "NA0001\r" << "";
    // The N at the end of the first poll is held back and the text before it handed on, so the
    // second poll yields "N" + "0002\r" joined as one record.
    QTest::addRow("split after the code letter")
        << QStringList{"0:NA0001\rN", "1000:N0002\r"} << "NA0001\r|NN0002\r" << "";
    QTest::addRow("split over three polls") << QStringList{"0:N", "1000:A0", "1500:001\r"} << "NA0001\r" << "";
    QTest::addRow("noise is handed on at once") << QStringList{"0:xx\x01yy"} << "xx\x01yy" << "";
    QTest::addRow("noise before a cut record") << QStringList{"0:zzzNA00", "100:01\r"} << "zzz|NA0001\r" << "";
    // The tail is 2000 ms old at the third poll, and reaching the limit is enough to drop it. The
    // empty polls matter: they let time pass without new text.
    QTest::addRow("tail dropped after two seconds")
        << QStringList{"0:NA0001\rNN00", "1000:", "2000:"} << "NA0001\r" << "NN00";
    // Age counts from when the tail began, at 0, not from the latest character. The 0 arriving at
    // 2100 is joined first and then dropped with the rest, so the warning shows "NA0".
    QTest::addRow("a trickle cannot hold it forever") << QStringList{"0:N", "1500:A", "2100:0"} << "" << "NA0";
    QTest::addRow("a dropped tail is shown escaped") << QStringList{"0:NA\x01\n", "2500:"} << "" << "NA\x01\n";
    QTest::addRow("records after a dropped tail")
        << QStringList{"0:NN0", "2000:", "2100:NA0001\r"} << "NA0001\r" << "NN0";
    QTest::addRow("empty polls pass nothing") << QStringList{"0:", "1000:"} << "" << "";
}

void TestCallRecords::assembler()
{
    QFETCH(QStringList, polls);
    QFETCH(QString, handedOn);
    QFETCH(QString, dropped);
    RecordAssembler assembler;
    QStringList out;
    // Counts the characters fed in. In the row "tail dropped after two seconds" that is 11: 7
    // handed on, 4 dropped and none held at the end.
    qsizetype in = 0;
    for (const QString &poll : polls) {
        // The first colon ends the time in milliseconds; what follows is the text of the poll and
        // may be empty.
        const qsizetype colon = poll.indexOf(':');
        const QString text = assembler.take(poll.mid(colon + 1), poll.left(colon).toLongLong());
        in += poll.size() - colon - 1;
        if (!text.isEmpty())
            out << text;
        // Checked after each poll, not only at the end, as a tail that grows too long could be
        // gone again by then.
        QVERIFY(assembler.tail().size() < CallRecords::kRecordLength);
    }
    QCOMPARE(out.join('|'), handedOn);
    // Every character is handed on, still held or dropped, and each drop says what it dropped.
    QCOMPARE(qint64(out.join(QString()).size() + assembler.tail().size()) + assembler.dropped(), qint64(in));
    const QStringList warnings = logLines(QStringLiteral("W "));
    // Splitting an empty string gives a list with one empty string, which would demand a warning
    // where none is expected.
    const QStringList droppedTexts = dropped.isEmpty() ? QStringList{} : dropped.split('|');
    QCOMPARE(warnings.size(), droppedTexts.size());
    for (qsizetype i = 0; i < warnings.size(); ++i) {
        // The row holds the raw text, while the log line must end with its escaped form. The size
        // check above keeps the index valid for both lists.
        QVERIFY2(warnings[i].endsWith(CallRecords::printable(droppedTexts[i])), qPrintable(warnings[i]));
        QVERIFY2(!warnings[i].contains(u'\n') && !warnings[i].contains(u'\x01'), qPrintable(warnings[i]));
    }
}

void TestCallRecords::recordCutAnywhere_data()
{
    QTest::addColumn<qsizetype>("cut");
    // The same text as in recordCutAnywhere; the two must stay alike, since a cut is an index into
    // it. Its 14 characters give cuts 1 to 13.
    const QString text = QStringLiteral("NA0001\rNC0001\r");
    for (qsizetype cut = 1; cut < text.size(); ++cut)
        QTest::addRow("%s|%s", qPrintable(CallRecords::printable(text.left(cut))),
                      qPrintable(CallRecords::printable(text.mid(cut))))
            << cut;
}

void TestCallRecords::recordCutAnywhere()
{
    QFETCH(qsizetype, cut);
    const QString text = QStringLiteral("NA0001\rNC0001\r");
    RecordAssembler assembler;
    QStringList found;
    const QString first = assembler.take(text.left(cut), 0);
    // Taken before the second read, which empties the tail. A cut at 9 holds "NC"; cuts at 6, 7
    // and 13 hold nothing, because six characters are already a complete record.
    const QString held = assembler.tail();
    // 100 ms later is well within the two seconds, so a held start is joined rather than dropped.
    const QString second = assembler.take(text.mid(cut), 100);
    // The two texts are scanned apart, so a record still split between them would show up as wrong
    // pieces in found.
    for (const QString &handed : {first, second}) {
        for (const auto &r : CallRecords::scan(handed))
            found << r.code + r.point;
    }
    QCOMPARE(found, (QStringList{"NA0001", "NC0001"}));
    QVERIFY(!assembler.holding());
    QCOMPARE(assembler.dropped(), qint64(0));
    // A held start is put in front of the next read, and the log says which.
    const QStringList joins = logLines(QStringLiteral("D "));
    QCOMPARE(joins.size(), held.isEmpty() ? 0 : 1);
    if (!held.isEmpty())
        QVERIFY2(joins.first().contains(CallRecords::printable(held)), qPrintable(joins.first()));
}

void TestCallRecords::noiseCostsItsLength_data()
{
    // A kind of noise, repeated to length, and how much is read at once.
    QTest::addColumn<QString>("unit");
    QTest::addColumn<qsizetype>("readSize");
    QString randomBytes;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(8);
    for (int i = 0; i < 4096; ++i)
        randomBytes += QChar(char16_t(random.bounded(256)));
    // Besides random bytes, these are texts where a careless search is dear: nearly everything
    // starts a code, only one code ever occurs, or an N keeps promising a code that doesn't come.
    const QList<std::pair<const char *, QString>> kinds{
        {"random bytes", randomBytes},
        {"line stuck at N", QStringLiteral("N")},
        {"assist codes, no other kind", QStringLiteral("na")},
        {"N before letters that make no code", QStringLiteral("NbNdNe")},
    };
    for (const auto &[name, unit] : kinds) {
        // 8 MiB is more than the longest text, so it arrives in one piece. The 4096 row cuts the
        // same noise into hundreds of reads and adds the cost of holding and joining tails.
        QTest::addRow("%s, one read", name) << unit << qsizetype(8 << 20);
        QTest::addRow("%s, 4 KiB reads", name) << unit << qsizetype(4096);
    }
}

void TestCallRecords::noiseCostsItsLength()
{
    QFETCH(QString, unit);
    QFETCH(qsizetype, readSize);
    // Seven separators after the noise end any record the noise began.
    const QString record = QStringLiteral("\r\r\r\r\r\r\rNA0001\r");
    // Repeats the unit once more than the division gives, then trims. For 262144 characters of a
    // six-character unit, 43690 copies would be four short; 43691 give 262146, cut back to size.
    const auto noise = [&](qsizetype size) { return unit.repeated(size / unit.size() + 1).left(size); };
    const Passed quarter = passThrough(noise(256 * 1024) + record, readSize);
    const Passed whole = passThrough(noise(1024 * 1024) + record, readSize);

    // Has to come before last(), which needs a list that isn't empty.
    QVERIFY(!whole.records.isEmpty());
    QCOMPARE(whole.records.last(), QStringLiteral("NA0001"));
    QVERIFY(whole.longestTail < CallRecords::kRecordLength);
    // Each character is looked at a few times, whatever the noise: four times the
    // text, about four times the work (its square would be sixteen).
    const qsizetype length = 1024 * 1024 + record.size();
    QVERIFY2(whole.work <= quint64(6 * length), qPrintable(QString::number(whole.work)));
    // Whole numbers for a ratio of at most 4.5, which leaves some room above the expected 4. The
    // limit of six looks per character alone would not show how the cost grows.
    QVERIFY2(whole.work * 10 <= quarter.work * 45,
             qPrintable(QStringLiteral("%1 vs %2").arg(whole.work).arg(quarter.work)));
}

void TestCallRecords::journalKeepsEveryCharacter()
{
    QTemporaryDir dir;
    const QDateTime t1(QDate(2026, 12, 13), QTime(8, 0, 1, 250));
    // The second text holds a NUL, tab, line feed and percent sign. Tab and line feed divide
    // fields and lines in the file and percent starts an escape, so unescaped they would break the
    // line. The NUL is added as a QChar because a C literal would end there. The milliseconds in
    // the time must survive as well.
    const QList<CallJournal::Entry> entries{
        {t1, "NA0001\rNN0002\r", 7},
        {t1.addSecs(1), QString("NA") + QChar(0) + QString::fromLatin1("\xff\t\n'%") + "\r", 0},
        {t1.addSecs(2), "NN';DROP TABLE CallTransactions;--", 0},
    };
    {
        // The folder "sub" doesn't exist yet, so the journal has to create it. The inner block
        // destroys the writer before the file is read back.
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
        // The expected numbers start at 1 for whatever list is given, so after replaceWith the one
        // entry left is number 1, not 3.
        for (qsizetype i = 0; i < list.size(); ++i)
            list[i].seq = i + 1;
        return list;
    };
    QCOMPARE(journal.entries(), numbered(entries));
    QVERIFY(journal.replaceWith(entries.mid(2)));
    QCOMPARE(journal.entries(), numbered(entries.mid(2)));
    // An empty list removes the file rather than leaving an empty one, as the check on its path
    // shows.
    QVERIFY(journal.replaceWith({}));
    QVERIFY(journal.isEmpty());
    QVERIFY(!QFile::exists(journal.path()));
}

void TestCallRecords::journalSkipsDamagedLines()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("journal"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A line is time, number and escaped text, split by tabs. The damaged ones have no tabs, an
    // impossible time, and a number that isn't one; each is skipped without ending the reading.
    // The last line is complete but for its newline and still counts, so two entries remain.
    file.write("2026-12-13T08:00:00.000\t0\tNA0001%0D\n"
               "garbage line\n"
               "2026-13-45T99:00:00.000\t0\tNN0002\n"
               "2026-12-13T08:00:01.000\tx\tNN0003\n"
               "2026-12-13T08:00:02.000\t0\tNN0004"); // cut by a crash: no newline
    // Closing writes out the buffered text before the journal opens the same file.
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
    // A line such as "NA0019 10:00:00\r\n" is 17 characters, so twenty make 340 and at most five
    // (85) fit into 100. A log cut in the middle of a line would fail the startsWith check below.
    for (int i = 0; i < 20; ++i)
        log.appendPoll(QString("NA%1").arg(i, 4, 10, QChar('0')), "10:00:00");
    QVERIFY(log.text().size() <= 100);
    QVERIFY(log.text().startsWith("NA00")); // whole lines only
    QVERIFY(log.text().endsWith("NA0019 10:00:00\r\n"));
}

// Gives the test a main with a core application and no window system. The .moc include after it is
// needed because a Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestCallRecords)
#include "tst_callrecords.moc"
