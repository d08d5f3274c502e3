// quorvelctl report, started as the built program with real arguments (paths
// with spaces) against the engine named by QUORVEL_TEST_ENGINE.

#include "ReportFixtures.h"
#include "TestDatabases.h"
#include "database/modDatabase.h"
#include "reports/ReportRegistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the built quorvelctl as a separate process and judges it by its exit code, its two output
// streams and the file it writes. initTestCase prepares a database with known calls, a data link
// file and folders with blanks in their names. ctl puts the shared options before each command
// line and returns a Run, whose describe() text is shown when a check fails. The tests share the
// database, so the calls inserted at the start determine the figures expected later, and a test
// that removes shared rows has to put them back.
struct Run
{
    // Stays at -1, with normal false, when the program does not end in time, so a timeout passes
    // neither for success nor for the exit code 1 of an expected failure.
    int code{-1};
    bool normal{false};
    QString out;
    QString err;
    QString describe() const
    {
        return QStringLiteral("exit %1\n--- stdout:\n%2--- stderr:\n%3").arg(code).arg(out, err);
    }
};

// Runs of white space, line breaks included, become single blanks, so an expected text can reach
// across columns and rows. If the tool fails, a marker is returned that holds none of the texts
// the tests look for.
QString pdfText(const QString &path)
{
    QProcess p;
    // The final dash sends the text to standard output, and -layout keeps the cells of a row
    // together.
    p.start("pdftotext", {"-layout", path, "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return "<pdftotext failed>";
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

} // namespace

class TestReportCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void statisticsForAGroup();
    void activityOfOneCallPoint();
    void periodOfAQuickPick();
    void runsWithoutAnyGroup();
    void activityLogOfAPeriod();
    void formatByExtension_data();
    void formatByExtension();
    void everyReportToEveryFormat_data();
    void everyReportToEveryFormat();
    void responseTimes();
    void helpListsEveryReport();
    void failures_data();
    void failures();

private:
    Run ctl(const QStringList &args);

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
    QTemporaryDir m_dir;
    QString m_udl;
    QString m_config;
};

void TestReportCommand::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QCOMPARE(m_db.createFreshDatabase(), QString());
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));

    QVERIFY(QDir(m_dir.path()).mkpath("site files"));
    m_udl = m_dir.filePath("site files/Data Link.UDL");
    // The copy gets a path with blanks, and each run then has to cope with it.
    QVERIFY(QFile::copy(m_db.writeDataLinkFile(), m_udl));
    // Only the path is composed here; the test creates nothing at it.
    m_config = m_dir.filePath("station settings");
    QVERIFY(QDir(m_dir.path()).mkpath("reports out"));

    // The call point that --callpoint 1 and --callpoint 0001 refer to in the tests below.
    QVERIFY(m_conn->run(Sql::Id::InsertCallPoint, {"0001", "Bathroom 1"}).ok());
    const QDateTime may(QDate(2024, 5, 15), QTime(10, 0));
    // The number is the length of the call in seconds. The code NN is printed as a normal or
    // standard call, NA as an assist call.
    addCall(*m_conn, "0001", "Bathroom 1", may, 10, "NN");
    addCall(*m_conn, "0001", "Bathroom 1", may.addSecs(600), 20, "NA");
    addCall(*m_conn, "0001", "Bathroom 1", may.addSecs(1200), 31, "NN");
    // Code 1500 lies outside the West Wing group, which spans 0 to 999, so this call has to be
    // missing from reports on that group.
    addCall(*m_conn, "1500", "East Room", may.addSecs(60), 90, "NN");
    // Placed relative to the present time because quorvelctl runs on the real clock: two minutes
    // ago is within the past two hours.
    addCall(*m_conn, "0007", "Recent Room", QDateTime::currentDateTime().addSecs(-120), 60, "NA");
}

// The arguments go to the process as a list, without a shell, so paths with blanks need no quotes.
// The result holds exit code and output only if the program ended within two minutes.
Run TestReportCommand::ctl(const QStringList &args)
{
    QProcess p;
    p.start(qEnvironmentVariable("QUORVEL_BIN_DIR") + "/quorvelctl",
            QStringList{"--config", m_config, "--udl", m_udl, "report"} + args);
    Run r;
    if (!p.waitForFinished(120000)) {
        // The killed process is waited for, so that it has ended before the QProcess object is
        // destroyed.
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.normal = p.exitStatus() == QProcess::NormalExit;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

void TestReportCommand::statisticsForAGroup()
{
    const QString out = m_dir.filePath("reports out/West Wing statistics.pdf");
    // Two filters work together: the group leaves out East Room, and the call type leaves out the
    // 20 second assist call.
    const Run r = ctl({"--key", "CallPointStatistics", "--from", "2024-05-01T00:00:00", "--to", "2024-05-15T23:59:59",
                       "--group", "West Wing", "--calltype", "normal", "--out", out});
    QVERIFY2(r.normal && r.code == 0, qPrintable(r.describe()));
    // The whole output is compared, so any further message on standard output would fail the test.
    QCOMPARE(r.out, "1 pages written to " + out + "\n");
    const QString text = pdfText(out);
    QVERIFY2(text.contains("Reporting Dates: 01/May/2024 00:00:00 to 15/May/2024 23:59:59 (Inclusive)"),
             qPrintable(text));
    QVERIFY(text.contains("The generated report is showing Normal Calls Only"));
    QVERIFY(text.contains("Bathroom 1 Standard 0:10 Bathroom 1 Standard 0:31"));
    // 10 and 31 seconds make 41; half of that is 20.5, shown as 0:20, so the fraction is dropped.
    QVERIFY(text.contains("No. of Calls: 2 Average: 0:20 Total: 0:41"));
    QVERIFY(!text.contains("East Room"));
    QVERIFY(!text.contains("Assist"));
}

void TestReportCommand::activityOfOneCallPoint()
{
    const QString out = m_dir.filePath("reports out/bathroom.pdf");
    // The short code 1 has to find the call point stored as 0001.
    const Run r = ctl({"--key", "CallPointActivity", "--callpoint", "1", "--from", "2024-05-15T00:00:00", "--to",
                       "2024-05-15T23:59:59", "--out", out});
    QVERIFY2(r.normal && r.code == 0, qPrintable(r.describe()));
    const QString text = pdfText(out);
    QVERIFY2(text.contains("The generated report is showing Bathroom 1 and displaying All Calls"), qPrintable(text));
    // The call began ten minutes after 10:00 and lasted 20 seconds, which gives the end time of
    // 10:10:20.
    QVERIFY(text.contains("Bathroom 1 Assist 15/05/2024 10:10:00 15/05/2024 10:10:20 0:20"));
    QCOMPARE(text.count("Bathroom 1 "), 4); // the header line and three calls
    QVERIFY(!text.contains("East Room"));
}

void TestReportCommand::periodOfAQuickPick()
{
    const QString out = m_dir.filePath("reports out/recent.pdf");
    // The key is in lower case here, so keys have to be found regardless of case. The period comes
    // from the quick pick alone.
    const Run r = ctl({"--key", "callpointstatistics", "--quickpick", "The Past 2 Hours", "--out", out});
    QVERIFY2(r.normal && r.code == 0, qPrintable(r.describe()));
    const QString text = pdfText(out);
    QVERIFY2(text.contains("Recent Room Assist 1:00"), qPrintable(text));
    QVERIFY(!text.contains("Bathroom 1"));
}

void TestReportCommand::runsWithoutAnyGroup()
{
    // A report that takes no group runs on a database that has none.
    QVERIFY(m_conn->runText("DELETE FROM CallPointGroups").ok());
    const QString out = m_dir.filePath("reports out/daily.pdf");
    const Run r = ctl({"--key", "CallPointStatisticsDaily", "--from", "2024-05-15T00:00:00", "--to",
                       "2024-05-15T23:59:59", "--out", out});
    // The group is put back before the run is judged: a failed check would leave the function, and
    // responseTimes needs West Wing later.
    QVERIFY(m_conn->run(Sql::Id::InsertCallPointGroup, {"West Wing", 0, 999}).ok());
    QVERIFY2(r.normal && r.code == 0, qPrintable(r.describe()));
    // The four calls last 10, 20, 31 and 90 seconds, 151 in all; a quarter of that is 37.75, shown
    // as 0:37.
    QVERIFY2(pdfText(out).contains("Wed 15 May 2024 4 0:37"), qPrintable(pdfText(out)));
}

void TestReportCommand::activityLogOfAPeriod()
{
    // Both ends of the period are in it, oldest first; a name with a quote is printed as stored.
    const QDateTime may(QDate(2024, 5, 15), QTime(10, 0));
    // Inserted out of time order, so the order in the report has to come from sorting. Two rows
    // lie one second outside the period, at 09:59:59 and 12:00:01, and two exactly on its ends.
    const QList<std::pair<QString, QDateTime>> rows{{"Started before", may.addSecs(-1)},
                                                    {"Opened the O'Brien settings", may.addSecs(3600)},
                                                    {"Started", may},
                                                    {"Close", may.addSecs(7200)},
                                                    {"Started after", may.addSecs(7201)}};
    for (const auto &[action, at] : rows)
        QVERIFY(m_conn->run(Sql::Id::InsertActivity, {action, "WARD-PC", at}).ok());
    const QString out = m_dir.filePath("reports out/activity log.pdf");
    const Run r =
        ctl({"--key", "AppActivity", "--from", "2024-05-15T10:00:00", "--to", "2024-05-15T12:00:00", "--out", out});
    QVERIFY2(r.normal && r.code == 0, qPrintable(r.describe()));
    const QString text = pdfText(out);
    QVERIFY2(text.contains("Application Activity report"), qPrintable(text));
    // The computer name is part of the search text; "Started" alone would also match "Started
    // before" and "Started after".
    const qsizetype started = text.indexOf("Started WARD-PC");
    const qsizetype opened = text.indexOf("Opened the O'Brien settings WARD-PC");
    const qsizetype closed = text.indexOf("Close WARD-PC");
    // indexOf gives -1 for a missing text, so checking the first position and then the rising
    // order proves that all three are present.
    QVERIFY2(started >= 0 && opened > started && closed > opened, qPrintable(text));
    QVERIFY(!text.contains("Started before"));
    QVERIFY(!text.contains("Started after"));
}

void TestReportCommand::formatByExtension_data()
{
    // The columns are the file name, the bytes the file has to begin with, and a pattern for one
    // row of figures; an empty pattern skips that last check.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QString>("row"); // the first call of the period, as the format writes it
    QTest::addRow("text") << "statistics.txt" << QByteArray("Quorvel\nCall Point Statistics\n")
                          << "\nBathroom 1 +Standard +0:10\n";
    QTest::addRow("HTML") << "statistics.htm" << QByteArray("<!DOCTYPE html>\n")
                          << ">Bathroom 1</div>\n<div [^>]+>Standard</div>\n<div [^>]+>0:10</div>";
    // An extension in capitals has to select the same format as htm.
    QTest::addRow("HTML, long extension in capitals")
        << "statistics.HTML" << QByteArray("<!DOCTYPE html>\n") << ">Bathroom 1</div>\n";
    QTest::addRow("RTF") << "statistics.rtf" << QByteArray("{\\rtf1\\ansi")
                         << " Bathroom 1}\\\\tab\\{[^}]+ Standard}\\\\tab\\{[^}]+ 0:10}";
    // Binary formats: their readers are tried in the writers' own tests; here the program picks them.
    QTest::addRow("Excel") << "statistics.xls" << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") << QString();
    // The length is given because the fourth byte is zero: built from the bare literal, the array
    // would stop before it.
    QTest::addRow("TIFF") << "statistics.tif" << QByteArray("II*\0", 4) << QString();
    QTest::addRow("TIFF, long extension") << "statistics.tiff" << QByteArray("II*\0", 4) << QString();
}

void TestReportCommand::formatByExtension()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    QFETCH(QString, row);
    const QString out = m_dir.filePath("reports out/" + name);
    // Without a group or call type the report covers all calls of the day, and the 10 second call
    // of Bathroom 1 is the first.
    const Run r = ctl(
        {"--key", "CallPointStatistics", "--from", "2024-05-15T00:00:00", "--to", "2024-05-15T23:59:59", "--out", out});
    QVERIFY2(r.normal && r.code == 0, qPrintable(r.describe()));
    QCOMPARE(r.out, "1 pages written to " + out + "\n");
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // On failure only the first 200 bytes are shown, enough to see what was written instead.
    QVERIFY2(bytes.startsWith(start), bytes.left(200).constData());
    if (!row.isEmpty())
        QVERIFY2(QString::fromUtf8(bytes).contains(QRegularExpression(row)), bytes.left(4000).constData());
}

void TestReportCommand::everyReportToEveryFormat_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QByteArray>("start");
    // The first bytes are enough to tell the six formats apart; contents are checked for some of
    // them in formatByExtension.
    const QList<std::pair<QString, QByteArray>> formats{{"pdf", "%PDF-"},
                                                        {"rtf", "{\\rtf1\\ansi"},
                                                        {"txt", "Quorvel\n"},
                                                        {"htm", "<!DOCTYPE html>\n"},
                                                        {"xls", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"},
                                                        {"tif", QByteArray("II*\0", 4)}};
    // Every report the registry lists, so a report added there is run here too.
    for (const ReportEntry &entry : reportRegistry()) {
        // Pairs each report with each format, so every registry entry adds six rows.
        for (const auto &[extension, start] : formats)
            QTest::addRow("%s to .%s", qPrintable(entry.key), qPrintable(extension)) << entry.key << extension << start;
    }
}

void TestReportCommand::everyReportToEveryFormat()
{
    QFETCH(QString, key);
    QFETCH(QString, extension);
    QFETCH(QByteArray, start);
    // Key and extension are both in the file name, so no row finds the file of another.
    const QString out = m_dir.filePath("reports out/every " + key + "." + extension);
    QStringList args{"--key", key, "--from", "2024-05-15T00:00:00", "--to", "2024-05-15T23:59:59", "--out", out};
    // The key came from the registry, so findReport has an entry to return. The call point is
    // passed only to reports that take one.
    if (findReport(key)->takes.callPoint)
        args << "--callpoint" << "0001";
    const Run r = ctl(args);
    QVERIFY2(r.normal && r.code == 0, qPrintable(r.describe()));
    // The first digit must not be 0, so a run that reports no pages fails here.
    QVERIFY2(QRegularExpression("^[1-9][0-9]* pages written to ").match(r.out).hasMatch(), qPrintable(r.out));
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Leading blanks aside: the listing's text starts one column in.
    QVERIFY2(f.read(64).trimmed().startsWith(start.trimmed()), qPrintable(key));
}

void TestReportCommand::responseTimes()
{
    // The thresholds in minutes: the 31 second call is a long wait from 0 minutes on.
    const QString out = m_dir.filePath("reports out/response times.pdf");
    const Run r = ctl({"--key", "responsetimes", "--from", "2024-05-15T00:00:00", "--to", "2024-05-15T23:59:59",
                       "--group", "West Wing", "--calltype", "normal", "--long-normal", "0", "--long-assist", "9",
                       "--out", out});
    QVERIFY2(r.normal && r.code == 0, qPrintable(r.describe()));
    const QString text = pdfText(out);
    QVERIFY2(text.contains("Call points: West Wing - showing Normal Calls Only"), qPrintable(text));
    // The first 2 counts the normal calls, of 10 and 31 seconds. The last 2 counts the long waits:
    // with a threshold of 0 minutes both calls qualify.
    QVERIFY(text.contains("Normal 2 0:10 0:31 0:31 2"));
    QVERIFY(text.contains("Long waits: normal calls of 0:00 or longer."));
    // This call was added 1200 seconds after 10:00, hence 10:20:00.
    QVERIFY(text.contains("15/05/2024 10:20:00 0001 Bathroom 1 Normal 0:31"));
    QVERIFY(!text.contains("East Room"));
}

void TestReportCommand::helpListsEveryReport()
{
    const Run r = ctl({"--help"});
    QVERIFY2(r.normal && r.code == 0, qPrintable(r.describe()));
    // The name is escaped because it may hold characters with a meaning in a pattern. The key is
    // inserted as it is, so it has to be free of them.
    for (const ReportEntry &entry : reportRegistry())
        QVERIFY2(r.out.contains(QRegularExpression("\n  " + entry.key + " +" + QRegularExpression::escape(entry.name))),
                 qPrintable(r.out));
    QVERIFY(r.out.contains("--long-normal <MINUTES>"));
}

// Each row gives a command line and a part of the one error line it has to produce. The --out
// values are relative, and failures() places them in the temporary directory.
void TestReportCommand::failures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QStringList period{"--from", "2024-05-01T00:00:00", "--to", "2024-05-15T23:59:59"};
    const QString out = "reports out/failed.pdf"; // made absolute below
    // "Statistics" is only part of real keys, so a partial match has to be refused.
    QTest::addRow("unknown key") << QStringList{"--key", "Statistics", "--out", out} << "unknown report key";
    QTest::addRow("no key") << QStringList{"--out", out} << "--key is required";
    QTest::addRow("bad date") << QStringList{"--key", "CallPointStatistics", "--from", "2024-13-01T00:00:00",
                                             "--to",  "2024-05-15T23:59:59", "--out",  out}
                              << "bad date \"2024-13-01T00:00:00\"";
    QTest::addRow("from without to") << QStringList{"--key",  "CallPointStatistics",
                                                    "--from", "2024-05-01T00:00:00",
                                                    "--out",  out}
                                     << "--from and --to go together";
    QTest::addRow("from after to") << QStringList{"--key", "CallPointStatistics", "--from", "2024-05-15T23:59:59",
                                                  "--to",  "2024-05-01T00:00:00", "--out",  out}
                                   << "--from 2024-05-15T23:59:59 is after --to 2024-05-01T00:00:00";
    // The smallest difference that counts, one second. The end is written with a blank in place of
    // the T, and since the message concerns the order, that form has to be accepted as a date.
    QTest::addRow("from a second after to")
        << QStringList{"--key", "AppActivity", "--from", "2024-05-01T00:00:01", "--to", "2024-05-01 00:00:00",
                       "--out", out}
        << "is after --to";
    QTest::addRow("unknown group") << QStringList{"--key", "CallPointStatistics", "--group", "North Pole", "--out", out}
                                   << "no call point group \"North Pole\"";
    QTest::addRow("unknown call point") << QStringList{"--key", "CallPointStatistics", "--callpoint", "9999", "--out",
                                                       out}
                                        << "no call point \"9999\"";
    QTest::addRow("unknown quick pick") << QStringList{"--key",       "CallPointStatistics",
                                                       "--quickpick", "Last Year",
                                                       "--out",       out}
                                        << "no quick pick \"Last Year\"";
    QTest::addRow("bad call type") << QStringList{"--key", "CallPointStatistics", "--calltype", "urgent", "--out", out}
                                   << "bad call type \"urgent\"";
    // The folder does not exist and the program must not create it. The valid period lets the run
    // get as far as writing.
    QTest::addRow("unwritable file")
        << (QStringList{"--key", "CallPointStatistics", "--out", "no such folder/report.pdf"} + period)
        << "Cannot write";
    // The expected message already holds the full path, because the program sees the name only
    // after it has been made absolute.
    QTest::addRow("an extension that names no format")
        << QStringList{"--key", "CallPointStatistics", "--out", "report.unknown"}
        << "cannot write \"" + m_dir.filePath("report.unknown") + "\": the extension names no report format";
    QTest::addRow("one call point's activity without a call point")
        << QStringList{"--key", "CallPointActivity", "--out", out} << "needs --callpoint CODE";
    QTest::addRow("minutes that are no number")
        << QStringList{"--key", "ResponseTimes", "--long-assist", "two", "--out", out}
        << "bad number of minutes \"two\" for --long-assist";
    // The -1 has to be taken as the value of --long-normal and not as another option, or the
    // message would differ.
    QTest::addRow("negative minutes") << QStringList{"--key", "ResponseTimes", "--long-normal", "-1", "--out", out}
                                      << "bad number of minutes \"-1\" for --long-normal";
}

void TestReportCommand::failures()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // indexOf gives -1 when there is no --out, so outAt is then 0 and both uses below are skipped.
    const int outAt = args.indexOf("--out") + 1;
    if (outAt > 0)
        args[outAt] = m_dir.filePath(args.at(outAt));
    const Run r = ctl(args);
    // A crash does not count as a refusal: the program has to end normally with code 1.
    QVERIFY2(r.normal && r.code == 1, qPrintable(r.describe()));
    QCOMPARE(r.out, QString());
    // The user gets exactly one line, on the error stream, that names the command and the cause.
    const QStringList lines = r.err.trimmed().split(u'\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("quorvelctl report: ") && lines.first().contains(message), qPrintable(r.err));
    // A refused run must leave no file behind, not even an empty one.
    if (outAt > 0)
        QVERIFY(!QFile::exists(args.at(outAt)));
}

// The test itself draws nothing; reports are drawn in the process it starts, so a core application
// object is enough.
QTEST_GUILESS_MAIN(TestReportCommand)
#include "tst_reportcommand.moc"
