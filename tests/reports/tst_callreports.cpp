// The call statistics and call activity reports from a seeded database on the engine named
// by QUORVEL_TEST_ENGINE, written to PDF and read back with pdftotext.

#include "ReportFixtures.h"
#include "TestDatabases.h"
#include "database/modDatabase.h"
#include "reports/ReportCatalog.h"
#include "reports/modFunctions.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Seeds one set of calls, then renders reports for different requests and compares the printed
// lines with values worked out from those calls. The tests share one connection and the seeded
// calls, so changing a single call alters the expected lines of several tables. Each request
// passes through render(), which creates the report, writes it to a new PDF and returns its text
// lines, or one line in angle brackets on failure. The tests of length formatting and rounding
// need no report; they fix the arithmetic that the statistics rely on.
Q_DECLARE_METATYPE(ReportRequest::CallType)

namespace {

// A moment in May 2024, the month that holds the seeded calls; d is the day.
QDateTime at(int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(2024, 5, d), QTime(h, mi, s));
}

} // namespace

class TestCallStatistics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void formatCallLength_data();
    void formatCallLength();
    void roundHalfEven_data();
    void roundHalfEven();
    void statistics_data();
    void statistics();
    void eachCallPointIsOneGroup();
    void daily_data();
    void daily();
    void frame();
    void listing();
    void activity_data();
    void activity();

private:
    QStringList render(const ReportRequest &request);

    // Declared before m_conn, so it is destroyed after it: members go in reverse order.
    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    // Opened once in initTestCase and used by all the reports.
    DbConnectionPtr m_conn;
    QTemporaryDir m_dir;
    // Numbers the PDFs, so that no render overwrites or reads an earlier one.
    int m_files{0};
};

// Qt Test runs this before the first test function; if a check here fails, the tests are not run.
void TestCallStatistics::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QCOMPARE(m_db.createFreshDatabase(), QString());
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));

    // Calls of two call points, interleaved in time.
    addCall(*m_conn, "0001", "Bathroom 1", at(15, 10, 0), 10, "NN");
    // The number is the call's length in seconds. NN is printed as Standard and NA as Assist.
    addCall(*m_conn, "0002", "Bedroom 2", at(15, 10, 5), 10, "NN");
    addCall(*m_conn, "0001", "Bathroom 1", at(15, 11, 0), 20, "NA");
    addCall(*m_conn, "0002", "Bedroom 2", at(15, 11, 5), 11, "NN");
    addCall(*m_conn, "0001", "Bathroom 1", at(15, 12, 0), 31, "NN");
    addCall(*m_conn, "0003", "Lounge 3", at(14, 9, 0), 11, "NA");
    addCall(*m_conn, "0003", "Lounge 3", at(14, 9, 30), 12, "NA");
    addCall(*m_conn, "0012", "Bedroom 12", at(3, 8, 0), 125, "NA");
    // Left out of every period below: open, started before, ended after.
    addCall(*m_conn, "0020", "Open Room", at(10, 8, 0), -1, "NN");
    // Starts on 30 April at 23:59:30 and ends 30 seconds into 1 May, so only its end lies in the
    // period.
    addCall(*m_conn, "0021", "Early Room", at(1, 0, 0).addSecs(-30), 60, "NN");
    // Ends on 16 May at 00:01:00, after the period's last second, 15 May 23:59:59.
    addCall(*m_conn, "0022", "Late Room", at(15, 23, 59, 0), 120, "NN");
    // Outside the West Wing's 0 to 999, and a code that is not a number.
    addCall(*m_conn, "1500", "East Room", at(15, 9, 0), 1000, "NN");
    addCall(*m_conn, "AB12", "Odd Point", at(15, 9, 30), 40, "NN");
    QVERIFY(m_dir.isValid());
}

void TestCallStatistics::formatCallLength_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::addRow("nothing") << qint64(0) << "0:00";
    QTest::addRow("under a minute") << qint64(59) << "0:59";
    QTest::addRow("a minute") << qint64(60) << "1:00";
    QTest::addRow("two minutes five") << qint64(125) << "2:05";
    // There is no hours part: 3725 seconds are 62 full minutes and 5 seconds.
    QTest::addRow("minutes past the hour") << qint64(3725) << "62:05";
    QTest::addRow("a day") << qint64(86400) << "1440:00";
}

void TestCallStatistics::formatCallLength()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(modFunctions::FormatCallLength(seconds), text);
}

// A tie goes to the even neighbour, unlike qRound or std::round, which would turn 90.5 into 91.
void TestCallStatistics::roundHalfEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("rounded");
    QTest::addRow("90.5 down to even") << 90.5 << qint64(90);
    QTest::addRow("91.5 up to even") << 91.5 << qint64(92);
    // This is the average of Bedroom 2's calls, (10 + 11) / 2, which the statistics footer prints
    // as 0:10.
    QTest::addRow("10.5") << 10.5 << qint64(10);
    // This is the average of Lounge 3's calls, (11 + 12) / 2, printed in its footer as 0:12.
    QTest::addRow("11.5") << 11.5 << qint64(12);
    QTest::addRow("a third") << 61.0 / 3 << qint64(20);
    QTest::addRow("two thirds") << 62.0 / 3 << qint64(21);
    QTest::addRow("half") << 0.5 << qint64(0);
    QTest::addRow("whole") << 7.0 << qint64(7);
}

void TestCallStatistics::roundHalfEven()
{
    QFETCH(double, value);
    QFETCH(qint64, rounded);
    QCOMPARE(modFunctions::roundHalfEven(value), rounded);
}

// Failures come back as text in angle brackets, so a comparison that fails shows the reason among
// the printed lines. It needs the connection from initTestCase.
QStringList TestCallStatistics::render(const ReportRequest &request)
{
    auto report = createReport(m_conn, request);
    if (!report)
        return {"<" + report.error + ">"};
    const QString path = m_dir.filePath(QStringLiteral("report %1.pdf").arg(++m_files));
    // The first star takes the value out of the Result, the second follows the pointer it holds;
    // the check above must come first.
    if (Status s = writeReportPdf(**report, path); !s)
        return {"<" + s.error + ">"};
    return pdfLines(path);
}

void TestCallStatistics::statistics_data()
{
    QTest::addColumn<int>("groupStart");
    QTest::addColumn<int>("groupEnd");
    // A column of this enum type relies on the metatype declaration at the top of the file.
    QTest::addColumn<ReportRequest::CallType>("type");
    QTest::addColumn<QStringList>("lines");   // each present once, in this order
    QTest::addColumn<QStringList>("absent"); // texts on no line
    using T = ReportRequest::CallType;
    // These three calls do not lie wholly inside the period, so no choice of group or call type
    // may bring them in.
    const QStringList neverCounted{"Open Room", "Early Room", "Late Room"};
    QTest::addRow("every call point")
        << 0 << 0 << T::All
        << QStringList{"Bathroom 1 Standard 0:10", "Bathroom 1 Assist 0:20", "Bathroom 1 Standard 0:31",
                       "No. of Calls: 3 Average: 0:20 Total: 1:01",
                       "Bedroom 2 Standard 0:10", "Bedroom 2 Standard 0:11",
                       "No. of Calls: 2 Average: 0:10 Total: 0:21",
                       "Lounge 3 Assist 0:11", "Lounge 3 Assist 0:12",
                       "No. of Calls: 2 Average: 0:12 Total: 0:23",
                       "Bedroom 12 Assist 2:05", "No. of Calls: 1 Average: 2:05 Total: 2:05",
                       "East Room Standard 16:40", "Odd Point Standard 0:40", "*** END OF REPORT ***"}
        << neverCounted;
    // The group takes the codes that are numbers only: the odd code neither
    // fails the report nor counts as call point 0.
    QTest::addRow("the West Wing, 0 to 999")
        << 0 << 999 << T::All
        << QStringList{"No. of Calls: 3 Average: 0:20 Total: 1:01", "Bedroom 12 Assist 2:05"}
        << neverCounted + QStringList{"East Room", "Odd Point"};
    // The code 0012 is compared as the number 12, leading zeros aside, and both ends of the group
    // belong to it.
    QTest::addRow("a group of one call point") << 12 << 12 << T::All << QStringList{"Bedroom 12 Assist 2:05"}
                                               << QStringList{"Bathroom 1", "Bedroom 2", "Odd Point", "East Room"};
    // With both ends at 0 nothing is filtered by code: East Room at 1500 and the non-numeric AB12
    // are both printed.
    QTest::addRow("a group from 0 to 0 is no group")
        << 0 << 0 << T::Normal << QStringList{"Bathroom 1 Standard 0:10", "East Room Standard 16:40",
                                               "Odd Point Standard 0:40"}
        << QStringList{"Assist", "Lounge 3"};
    // Without the assist call, Bathroom 1 has 10 + 31 = 41 seconds over 2 calls; 20.5 rounds to
    // the even 20. Bedroom 2 has 21 over 2, and 10.5 rounds to 10.
    QTest::addRow("normal calls only")
        << 0 << 999 << T::Normal
        << QStringList{"Bathroom 1 Standard 0:10", "Bathroom 1 Standard 0:31",
                       "No. of Calls: 2 Average: 0:20 Total: 0:41", "No. of Calls: 2 Average: 0:10 Total: 0:21"}
        << QStringList{"Assist", "Lounge 3", "Bedroom 12"};
    // Lounge 3 has 11 + 12 = 23 seconds over 2 calls; 11.5 rounds to the even 12.
    QTest::addRow("assist calls only")
        << 0 << 999 << T::Assist
        << QStringList{"Bathroom 1 Assist 0:20", "No. of Calls: 1 Average: 0:20 Total: 0:20",
                       "No. of Calls: 2 Average: 0:12 Total: 0:23", "Bedroom 12 Assist 2:05"}
        << QStringList{"Standard", "Bedroom 2"};
}

// Checks presence, order and absence in one pass over the printed lines. Expected lines must match
// whole lines, while the absent texts are searched for inside each line.
void TestCallStatistics::statistics()
{
    QFETCH(int, groupStart);
    QFETCH(int, groupEnd);
    QFETCH(ReportRequest::CallType, type);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, absent);
    ReportRequest request;
    request.key = "CallPointStatistics";
    request.from = at(1, 0, 0);
    // The last second of the day, since the period includes both its ends.
    request.to = at(15, 23, 59, 59);
    request.groupStart = groupStart;
    request.groupEnd = groupEnd;
    request.callType = type;
    request.printedAt = at(16, 8, 0);
    const QStringList printed = render(request);
    // Each search starts after the previous match, so a line printed too early is not found and
    // the test fails.
    qsizetype from = 0;
    for (const QString &line : lines) {
        const qsizetype i = printed.indexOf(line, from);
        QVERIFY2(i >= 0, qPrintable(line + "\n--- printed:\n" + printed.join(u'\n')));
        // Counted over the whole report, so a repeated group or footer fails even when the order
        // is right.
        QCOMPARE(printed.count(line), 1);
        from = i + 1;
    }
    for (const QString &text : absent) {
        for (const QString &line : printed)
            QVERIFY2(!line.contains(text), qPrintable(text + " in: " + line));
    }
}

void TestCallStatistics::eachCallPointIsOneGroup()
{
    // The calls of Bathroom 1 and Bedroom 2 alternate in time; still each
    // point has one run of lines and one footer.
    ReportRequest request;
    request.key = "CallPointStatistics";
    request.from = at(15, 0, 0);
    request.to = at(15, 23, 59, 59);
    // Keeps out East Room and Odd Point, which also called on the 15th and whose footers would
    // otherwise join the list.
    request.groupEnd = 999;
    request.printedAt = at(16, 8, 0);
    QStringList names;
    for (const QString &line : render(request)) {
        // The first two words are the call point's name: "Bathroom 1 Standard 0:10" gives
        // "Bathroom 1".
        if (line.startsWith("Bathroom 1") || line.startsWith("Bedroom 2"))
            names << line.section(u' ', 0, 1);
        else if (line.startsWith("No. of Calls"))
            names << "footer";
    }
    QCOMPARE(names, (QStringList{"Bathroom 1", "Bathroom 1", "Bathroom 1", "footer", "Bedroom 2", "Bedroom 2",
                                 "footer"}));
}

// Daily averages drop the fraction instead of rounding it. On 14 May the calls of 11 and 12
// seconds average 11.5 and show as 0:11, while the call point's footer in the other report shows
// 0:12 for the same two.
void TestCallStatistics::daily_data()
{
    QTest::addColumn<int>("groupEnd");
    QTest::addColumn<ReportRequest::CallType>("type");
    QTest::addColumn<QStringList>("lines");
    using T = ReportRequest::CallType;
    // 15 May: 10, 20, 31 (Bathroom 1), 10, 11 (Bedroom 2), 1000 (East Room),
    // 40 (Odd Point). The average covers exactly the calls counted beside it.
    QTest::addRow("every call")
        << 0 << T::All
        << QStringList{"Fri 03 May 2024 1 2:05", "Tue 14 May 2024 2 0:11", "Wed 15 May 2024 7 2:40"};
    // On the 15th five calls remain, 10 + 20 + 31 + 10 + 11 = 82 seconds, and 82 / 5 = 16.4 shows
    // as 0:16.
    QTest::addRow("the West Wing")
        << 999 << T::All
        << QStringList{"Fri 03 May 2024 1 2:05", "Tue 14 May 2024 2 0:11", "Wed 15 May 2024 5 0:16"};
    // Four calls of 62 seconds average 15.5, shown as 0:15; rounding half to even would give 0:16.
    // Days without a matching call have no line.
    QTest::addRow("the West Wing's normal calls")
        << 999 << T::Normal << QStringList{"Wed 15 May 2024 4 0:15"};
    QTest::addRow("assist calls") << 0 << T::Assist
                                  << QStringList{"Fri 03 May 2024 1 2:05", "Tue 14 May 2024 2 0:11",
                                                 "Wed 15 May 2024 1 0:20"};
}

void TestCallStatistics::daily()
{
    QFETCH(int, groupEnd);
    QFETCH(ReportRequest::CallType, type);
    QFETCH(QStringList, lines);
    ReportRequest request;
    request.key = "CallPointStatisticsDaily";
    request.from = at(1, 0, 0);
    request.to = at(15, 23, 59, 59);
    request.groupEnd = groupEnd;
    request.callType = type;
    request.printedAt = at(16, 8, 0);
    const QStringList printed = render(request);
    QStringList days;
    // Picks the lines that begin with a date such as "Wed 15 May 2024 ". The whole list is
    // compared, so an extra day fails as well as a missing one.
    for (const QString &line : printed) {
        if (QRegularExpression("^[A-Z][a-z]{2} \\d\\d [A-Z][a-z]{2} 2024 ").match(line).hasMatch())
            days << line;
    }
    QCOMPARE(days, lines);
}

// Checks the parts around the data: title, period, filter text, column headings and page footer,
// then the choice of report by key.
void TestCallStatistics::frame()
{
    ReportRequest request;
    request.key = "CallPointStatistics";
    request.from = at(1, 0, 0);
    request.to = at(15, 23, 59, 59);
    request.callType = ReportRequest::CallType::Normal;
    request.printedAt = at(15, 14, 37, 20);
    const QStringList printed = render(request);
    QCOMPARE(printed.mid(0, 4), (QStringList{"Quorvel", "Call Point Statistics",
                                             "Reporting Dates: 01/May/2024 00:00:00 to 15/May/2024 23:59:59 (Inclusive)",
                                             "The generated report is showing Normal Calls Only"}));
    QCOMPARE(printed.at(4), "Call Point Call Priority Call Length");
    QVERIFY(printed.contains("rptCallStatistics2 Page 1"));
    QVERIFY(printed.contains("Printed: 15 May 2024 | 14:37:20"));

    // The same request is used again with only the key changed, so period and call type still
    // apply.
    request.key = "callpointstatisticsdaily"; // keys in any letter case
    const QStringList daily = render(request);
    QCOMPARE(daily.at(1), "Call Point Statistics by Day");
    QVERIFY(daily.contains("Date Number of Calls Average for Day"));
    QVERIFY(daily.contains("rptCallStatisticsDaily Page 1"));

    // No report is created for this key, so render() returns its error as the first line.
    request.key = "NoSuchReport";
    QVERIFY(render(request).first().startsWith("<Unknown report key"));
}

void TestCallStatistics::listing()
{
    // Codes in text order; a point without a name lists with an empty name.
    QVERIFY(m_conn->runText("DELETE FROM CallPoints").ok());
    // Inserted out of order, so the sorted result must come from the report and not from the order
    // of insertion.
    for (const auto &[code, name] : QList<std::pair<QString, QString>>{
             {"0010", "Lounge"}, {"0002", "Bedroom 2"}, {"0100", ""}, {"0001", "Bathroom 1"}, {"0003", "Hall"}})
        QVERIFY(m_conn->run(Sql::Id::InsertCallPoint, {code, name}).ok());
    ReportRequest request;
    request.key = "CallPointList";
    request.printedAt = at(15, 14, 37, 20);
    const QStringList printed = render(request);
    QCOMPARE(printed.mid(0, 3), (QStringList{"Quorvel", "Call Point Listing", "Call Point"}));
    // The last point has an empty name, so only its code is left on the line.
    QCOMPARE(printed.mid(3, 5),
             (QStringList{"0001 Bathroom 1", "0002 Bedroom 2", "0003 Hall", "0010 Lounge", "0100"}));
    // Takes all the lines from the ninth on, so anything printed after the footer would fail.
    QCOMPARE(printed.mid(8), (QStringList{"*** End of Report ***", "Printed: 15 May 2024 | 14:37:20 Page 1"}));

    // White first, then light blue, in turn (read from the page plan).
    auto report = createReport(m_conn, request);
    QVERIFY(report.ok());
    // The page plan is read only after the layout has been run.
    QVERIFY((*report)->layoutAll());
    QStringList backgrounds;
    // Only the detail bands, one for each call point, carry the alternating colours; headers and
    // footers are skipped.
    for (const PlacedBand &band : (*report)->plan().pages.at(0).bands) {
        if (band.kind == BandKind::Detail)
            backgrounds << band.background.name();
    }
    QCOMPARE(backgrounds, (QStringList{"#ffffff", "#e0ebf8", "#ffffff", "#e0ebf8", "#ffffff"}));
    // The database is shared with the tests that follow, so these five points must not stay in it.
    QVERIFY(m_conn->runText("DELETE FROM CallPoints").ok());
}

void TestCallStatistics::activity_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("callPoint");
    QTest::addColumn<int>("groupStart");
    QTest::addColumn<int>("groupEnd");
    QTest::addColumn<ReportRequest::CallType>("type");
    QTest::addColumn<QString>("second"); // the report header's second line
    QTest::addColumn<QStringList>("calls"); // the call point of each line, in order
    using T = ReportRequest::CallType;
    // Ordered by start time, not by call point: 3 May, then 14 May at 9:00 and 9:30, then 15 May
    // from 9:00 to 12:00. The calls of Bathroom 1 and Bedroom 2 therefore alternate here, while
    // the statistics report groups them.
    const QStringList all{"Bedroom 12", "Lounge 3",   "Lounge 3",   "East Room", "Odd Point", "Bathroom 1",
                          "Bedroom 2",  "Bathroom 1", "Bedroom 2",  "Bathroom 1"};
    QTest::addRow("all call points") << "AllCallPointsActivity" << "" << 0 << 0 << T::All
                                     << "The generated report is showing all call points and displaying All Calls"
                                     << all;
    // A call point is reported alone, also when a group starting at 0 was chosen before.
    QTest::addRow("one call point") << "CallPointActivity" << "0001" << 0 << 999 << T::All
                                    << "The generated report is showing Bathroom 1 and displaying All Calls"
                                    << QStringList{"Bathroom 1", "Bathroom 1", "Bathroom 1"};
    // Of this point's three calls only the one at 11:00 on the 15th is an assist call.
    QTest::addRow("one call point, assist calls")
        << "CallPointActivity" << "0001" << 0 << 0 << T::Assist
        << "The generated report is showing Bathroom 1 and displaying Assist Calls Only" << QStringList{"Bathroom 1"};
    // The header names the group and says nothing of the call type, though only normal calls are
    // listed.
    QTest::addRow("a group, without the odd code")
        << "GroupCallPointActivity" << "" << 0 << 999 << T::Normal << "Reporting on Call Point Group: West Wing"
        << QStringList{"Bathroom 1", "Bedroom 2", "Bedroom 2", "Bathroom 1"};
    QTest::addRow("a group ending at 0 is every call point")
        << "GroupCallPointActivity" << "" << 0 << 0 << T::All << "Reporting on Call Point Group: West Wing" << all;
}

void TestCallStatistics::activity()
{
    QFETCH(QString, key);
    QFETCH(QString, callPoint);
    QFETCH(int, groupStart);
    QFETCH(int, groupEnd);
    QFETCH(ReportRequest::CallType, type);
    QFETCH(QString, second);
    QFETCH(QStringList, calls);
    ReportRequest request;
    request.key = key;
    request.from = at(1, 0, 0);
    request.to = at(15, 23, 59, 59);
    request.callPointCode = callPoint;
    // Filled only for the rows with a code; the header prints this text instead of looking like
    // the report on all points.
    request.callPointText = callPoint.isEmpty() ? QString() : "Bathroom 1";
    request.groupStart = groupStart;
    request.groupEnd = groupEnd;
    // Set for all rows, but the expected header shows it only for the group report.
    request.groupText = "West Wing";
    request.callType = type;
    request.printedAt = at(16, 8, 0);
    const QStringList printed = render(request);
    QCOMPARE(printed.mid(0, 4), (QStringList{"Quorvel", "Call Point Activity",
                                             "Reporting Dates: 01/May/2024 00:00:00 to 15/May/2024 23:59:59 (Inclusive)",
                                             second}));
    QCOMPARE(printed.at(4), "Call Point Call Priority Call Start Call End Call Length");
    QStringList names;
    for (const QString &line : printed) {
        // The name ends where the call type followed by a date begins. The headings and the period
        // line do not have that form, so they are passed over.
        const qsizetype kind = line.indexOf(QRegularExpression(" (Standard|Assist) \\d\\d/05/2024"));
        if (kind > 0)
            names << line.left(kind);
    }
    QCOMPARE(names, calls);
    if (key == "AllCallPointsActivity") {
        // The end is the start plus the length: 08:00:00 and 125 seconds make 08:02:05.
        QVERIFY(printed.contains("Bedroom 12 Assist 03/05/2024 08:00:00 03/05/2024 08:02:05 2:05"));
        QVERIFY(printed.contains("Bathroom 1 Assist 15/05/2024 11:00:00 15/05/2024 11:00:20 0:20"));
    }
    QVERIFY(printed.contains("rptCallPointActivity2 Page 1"));
    QVERIFY(printed.contains("*** END OF REPORT ***"));
}

QTEST_MAIN(TestCallStatistics)
#include "tst_callreports.moc"
