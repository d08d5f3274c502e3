// The Response Times report over a seeded database on the engine named by
// QUORVEL_TEST_ENGINE: its figures read back from the PDF (the worked example,
// a period without calls, a group with one call, a threshold of 0, calls that
// end after the period), and its charts read back from each format: the bars
// in the PDF's pixels (pdftoppm), in the HTML's SVG, the pictures in the RTF,
// the chart's figures in the workbook (xlrd) and in the text file.

#include "ReportFixtures.h"
#include "TestDatabases.h"
#include "reports/ReportCatalog.h"
#include "reports/ReportExport.h"
#include "reports/ResponseTimesSource.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(ReportRequest)

namespace {

QDateTime may(int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(2024, 5, d), QTime(h, mi, s));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The worked example: Bathroom 1 (0001, the group "Bathroom One") on 15 May.
ReportRequest workedExample()
{
    ReportRequest request;
    request.key = "ResponseTimes";
    request.from = may(15, 0, 0);
    request.to = may(15, 23, 59, 59);
    request.groupStart = 1;
    request.groupEnd = 1;
    request.groupText = "Bathroom One";
    request.printedAt = may(16, 8, 0);
    return request;
}

// A filled bar in a rendered page: its first and last column, its bottom and
// its height in pixels.
struct Bar
{
    int first;
    int last;
    int bottom;
    int height;
    double middle() const { return (first + last) / 2.0; }
};

// The bars of one colour in `image`: neighbouring columns whose longest
// upright run of that colour is at least 5 pixels (smoothed edges of other
// shapes make only stray pixels of it), each bar as tall as its tallest column
// (a point of a line drawn over a bar hides part of some columns).
QList<Bar> barsIn(const QImage &image, const QColor &colour)
{
    const auto isBar = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.red() - colour.red()) <= 12 && std::abs(c.green() - colour.green()) <= 12 &&
               std::abs(c.blue() - colour.blue()) <= 12;
    };
    QList<Bar> bars;
    for (int x = 0; x < image.width(); ++x) {
        int bottom = -1, best = 0, run = 0;
        for (int y = 0; y < image.height(); ++y) {
            run = isBar(x, y) ? run + 1 : 0;
            if (run > best) {
                best = run;
                bottom = y;
            }
        }
        if (best < 5)
            continue;
        if (bars.isEmpty() || bars.last().last != x - 1)
            bars << Bar{x, x, bottom, best};
        Bar &bar = bars.last();
        bar.last = x;
        if (best > bar.height) {
            bar.height = best;
            bar.bottom = bottom;
        }
    }
    return bars;
}

} // namespace

class TestResponseTimes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void nearestRankPlace_data();
    void nearestRankPlace();
    void figures_data();
    void figures();
    void chartBarsInThePdf();
    void chartsInEachFormat_data();
    void chartsInEachFormat();
    void chartFiguresInTheWorkbook();

private:
    QString write(const ReportRequest &request, const QString &extension);

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
    QTemporaryDir m_dir;
    int m_files{0};
};

void TestResponseTimes::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QCOMPARE(m_db.createFreshDatabase(), QString());
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));

    // The worked example: 10, 20, 31, 60 and 600 seconds, four of them in the
    // 10 o'clock hour and the longest at 14:00.
    addCall(*m_conn, "0001", "Bathroom 1", may(15, 10, 0), 31, "NN");
    addCall(*m_conn, "0001", "Bathroom 1", may(15, 10, 10), 10, "NN");
    addCall(*m_conn, "0001", "Bathroom 1", may(15, 10, 20), 60, "NN");
    addCall(*m_conn, "0001", "Bathroom 1", may(15, 10, 30), 20, "NN");
    addCall(*m_conn, "0001", "Bathroom 1", may(15, 14, 0), 600, "NN");
    // Not in the worked example: open, or started before the period.
    addCall(*m_conn, "0001", "Bathroom 1", may(15, 11, 0), -1, "NN");
    addCall(*m_conn, "0001", "Bathroom 1", may(14, 23, 59), 120, "NN");
    // Another group's one call, the day before.
    addCall(*m_conn, "0500", "Lounge 500", may(14, 9, 0), 45, "NA");
    // Started in the period, ended after it: counted.
    addCall(*m_conn, "0300", "Bedroom 300", may(15, 23, 59), 150, "NA");
}

void TestResponseTimes::nearestRankPlace_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("place");
    QTest::addRow("no values") << 0 << 50 << 0;
    QTest::addRow("one value, median") << 1 << 50 << 1;
    QTest::addRow("one value, 90th") << 1 << 90 << 1;
    QTest::addRow("five, median") << 5 << 50 << 3;
    QTest::addRow("five, 90th") << 5 << 90 << 5;
    QTest::addRow("four, median is the lower middle") << 4 << 50 << 2;
    QTest::addRow("ten, 90th") << 10 << 90 << 9;
    QTest::addRow("eleven, 90th") << 11 << 90 << 10;
    QTest::addRow("a million, 90th") << 1000000 << 90 << 900000;
}

void TestResponseTimes::nearestRankPlace()
{
    QFETCH(int, n);
    QFETCH(int, percent);
    QFETCH(int, place);
    QCOMPARE(ResponseTimesSource::nearestRankPlace(n, percent), qint64(place));
}

QString TestResponseTimes::write(const ReportRequest &request, const QString &extension)
{
    auto report = createReport(m_conn, request);
    if (!report)
        return {};
    const QString path = m_dir.filePath(QStringLiteral("response times %1.%2").arg(++m_files).arg(extension));
    const Status written = exportReport(**report, *exportFormatForPath(path), path);
    if (!written) {
        qWarning("%s", qPrintable(written.error));
        return {};
    }
    return path;
}

void TestResponseTimes::figures_data()
{
    QTest::addColumn<ReportRequest>("request");
    QTest::addColumn<QStringList>("lines");   // printed in this order
    QTest::addColumn<QStringList>("missing"); // printed nowhere
    const QString dash = QStringLiteral("\u2013");
    const QString none = dash + " " + dash + " " + dash;

    ReportRequest example = workedExample();
    QTest::addRow("worked example: median 0:31, 90th percentile 10:00 by nearest rank")
        << example
        << QStringList{"Response Times",
                       "Call points: Bathroom One - showing All Calls",
                       "Call type Calls Median 90th percentile Longest Long waits",
                       "Normal 5 0:31 10:00 10:00 1",
                       "Assist 0 " + none + " 0",
                       "All calls 5 0:31 10:00 10:00 1",
                       "Long waits: normal calls of 5:00 or longer, assist calls of 2:00 or longer.",
                       "Median and 90th percentile by nearest rank: of n waits in ascending order, the p-th "
                       "percentile is the wait at place",
                       "Calls and median wait by hour of the day",
                       "Median and 90th percentile wait by day",
                       "Code Call point Calls Median 90th percentile Longest Long waits",
                       "0001 Bathroom 1 5 0:31 10:00 10:00 1",
                       "Long waits, oldest first",
                       "15/05/2024 14:00:00 0001 Bathroom 1 Normal 10:00",
                       "*** END OF REPORT ***"}
        << QStringList{"Lounge 500", "Bedroom 300", "14/05/2024"};

    ReportRequest empty = example;
    empty.from = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    empty.to = QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59));
    QTest::addRow("a period without calls")
        << empty
        << QStringList{"Normal 0 " + none + " 0", "Assist 0 " + none + " 0", "All calls 0 " + none + " 0",
                       "No closed call started in this period.", "*** END OF REPORT ***"}
        << QStringList{"Calls and median wait by hour of the day", "Long waits, oldest first", "Bathroom 1"};

    ReportRequest lounge = example;
    lounge.from = may(14, 0, 0);
    lounge.to = may(14, 23, 59, 59);
    lounge.groupStart = lounge.groupEnd = 500;
    lounge.groupText = "Lounge";
    lounge.callType = ReportRequest::CallType::Assist;
    QTest::addRow("a group with one call")
        << lounge
        << QStringList{"Call points: Lounge - showing Assist Calls Only", "Assist 1 0:45 0:45 0:45 0",
                       "Long waits: assist calls of 2:00 or longer.", "0500 Lounge 500 1 0:45 0:45 0:45 0",
                       "No call waited as long as its threshold."}
        << QStringList{"Normal", "All calls", "Long waits, oldest first"};

    ReportRequest everyCall = example;
    everyCall.groupStart = everyCall.groupEnd = 0;
    everyCall.groupText.clear();
    everyCall.longNormalSeconds = 0;
    everyCall.longAssistSeconds = 0;
    QTest::addRow("a threshold of 0: every call is a long wait, oldest first")
        << everyCall
        << QStringList{"Call points: All Call Points - showing All Calls",
                       "Normal 5 0:31 10:00 10:00 5",
                       "Assist 1 2:30 2:30 2:30 1",
                       "All calls 6 0:31 10:00 10:00 6",
                       "Long waits: normal calls of 0:00 or longer, assist calls of 0:00 or longer.",
                       "0001 Bathroom 1 5 0:31 10:00 10:00 5",
                       "0300 Bedroom 300 1 2:30 2:30 2:30 1",
                       "15/05/2024 10:00:00 0001 Bathroom 1 Normal 0:31",
                       "15/05/2024 10:10:00 0001 Bathroom 1 Normal 0:10",
                       "15/05/2024 10:20:00 0001 Bathroom 1 Normal 1:00",
                       "15/05/2024 10:30:00 0001 Bathroom 1 Normal 0:20",
                       "15/05/2024 14:00:00 0001 Bathroom 1 Normal 10:00",
                       "15/05/2024 23:59:00 0300 Bedroom 300 Assist 2:30"}
        << QStringList{"Lounge 500", "14/05/2024", "11:00:00"};

    ReportRequest normalOnly = everyCall;
    normalOnly.callType = ReportRequest::CallType::Normal;
    normalOnly.longNormalSeconds = 60;
    QTest::addRow("normal calls only, a wait of the threshold itself is long")
        << normalOnly
        << QStringList{"Call points: All Call Points - showing Normal Calls Only", "Normal 5 0:31 10:00 10:00 2",
                       "Long waits: normal calls of 1:00 or longer.",
                       "15/05/2024 10:20:00 0001 Bathroom 1 Normal 1:00",
                       "15/05/2024 14:00:00 0001 Bathroom 1 Normal 10:00"}
        << QStringList{"Assist", "Bedroom 300", "10:00:00 0001"};
}

void TestResponseTimes::figures()
{
    QFETCH(ReportRequest, request);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, missing);
    const QString path = write(request, "pdf");
    QVERIFY(!path.isEmpty());
    const QStringList read = pdfLines(path);
    const QString all = read.join(u'\n');
    qsizetype from = 0;
    for (const QString &line : lines) {
        qsizetype found = -1;
        for (qsizetype i = from; i < read.size() && found < 0; ++i) {
            if (read.at(i).contains(line))
                found = i;
        }
        QVERIFY2(found >= 0, qPrintable(line + "\n--- read from there on:\n" + read.mid(from).join(u'\n')));
        from = found + 1;
    }
    for (const QString &text : missing)
        QVERIFY2(!all.contains(text), qPrintable(text + "\n---\n" + all));
    // How the percentiles are taken, in the page footer.
    QVERIFY(all.contains("Median and 90th percentile by nearest rank"));
}

void TestResponseTimes::chartBarsInThePdf()
{
    // Calls by hour: 4 at 10 o'clock, 1 at 14 o'clock; the axis runs 0 to 4.
    const QString pdf = write(workedExample(), "pdf");
    QVERIFY(!pdf.isEmpty());
    const QString prefix = m_dir.filePath("page");
    QProcess p;
    p.start("pdftoppm", {"-r", "100", "-f", "1", "-l", "1", "-png", pdf, prefix});
    QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
    const QImage page(prefix + "-1.png");
    QVERIFY(!page.isNull());
    const QString keep = qEnvironmentVariable("QUORVEL_SHOT_DIR");
    if (!keep.isEmpty())
        page.save(keep + "/response-times-p1.png");

    QList<Bar> found = barsIn(page, QColor(0x9D, 0xB9, 0xE0));
    // The legend's swatch is a short bar of the same colour, above the plot.
    found.removeIf([](const Bar &b) { return b.last - b.first > 30 || b.height < 20; });
    QCOMPARE(found.size(), 2);
    // On one baseline, heights as the counts (4 to 1), on a plot 2,480 twips (172 pixels) high.
    QVERIFY(std::abs(found.at(0).bottom - found.at(1).bottom) <= 1);
    QVERIFY2(found.at(0).height > 100 && found.at(0).height <= 2480 * 100 / 1440 + 1,
             qPrintable(QString::number(found.at(0).height)));
    // Each height is good to 2 pixels (a smoothed top edge, the axis line over the foot).
    QVERIFY2(std::abs(found.at(0).height - 4 * found.at(1).height) <= 10,
             qPrintable(QStringLiteral("%1 %2").arg(found.at(0).height).arg(found.at(1).height)));
    // Four hours apart: the 24 hours share the plot's 7,838 twips.
    const double hour = 7838 / 24.0 * 100 / 1440.0;
    QVERIFY2(std::abs(found.at(1).middle() - found.at(0).middle() - 4 * hour) <= 2,
             qPrintable(QString::number(found.at(1).middle() - found.at(0).middle())));
    // The 10 o'clock bar stands 10.5 hours into the plot from its left edge, which
    // is 900 twips into the chart, itself at the page's left margin (638 twips).
    const double left = (638 + 900) * 100 / 1440.0;
    QVERIFY2(std::abs(found.at(0).middle() - (left + 10.5 * hour)) <= 2,
             qPrintable(QString::number(found.at(0).middle())));
}

void TestResponseTimes::chartsInEachFormat_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addRow("HTML") << "htm";
    QTest::addRow("RTF") << "rtf";
    QTest::addRow("text") << "txt";
}

void TestResponseTimes::chartsInEachFormat()
{
    QFETCH(QString, extension);
    const QString path = write(workedExample(), extension);
    QVERIFY(!path.isEmpty());
    const QString text = QString::fromUtf8(readFile(path));
    if (extension == "htm") {
        // Two drawings, each an SVG element whose bars stand as high as the counts.
        QCOMPARE(text.count("<svg "), 2);
        QCOMPARE(text.count("</svg>"), 2);
        const QString hours = text.mid(text.indexOf("<svg "), text.indexOf("</svg>") - text.indexOf("<svg "));
        QVERIFY(hours.contains("<title>Calls and median wait by hour of the day</title>"));
        QRegularExpression bar(R"re(<rect class="bar" x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)")re");
        QList<int> heights, xs;
        for (auto it = bar.globalMatch(hours); it.hasNext();) {
            const auto m = it.next();
            xs << m.captured(1).toInt() + m.captured(3).toInt() / 2;
            heights << m.captured(4).toInt();
        }
        // The left axis's top tick: the largest of the labels right-aligned to it.
        QRegularExpression tick(R"re(<text class="tick" x="(\d+)" y="\d+" text-anchor="end"[^>]*>([0-9,]+)</text>)re");
        int top = 0;
        for (auto it = tick.globalMatch(hours); it.hasNext();)
            top = std::max(top, it.next().captured(2).remove(u',').toInt());
        QVERIFY(top >= 4);
        QCOMPARE(heights, (QList<int>{int(std::lround(4.0 / top * 2480)), int(std::lround(1.0 / top * 2480))}));
        QVERIFY(std::abs(xs.at(1) - xs.at(0) - 4 * 7838 / 24.0) <= 1);
        // The median of the two hours with calls: two points, and no line across the hours between.
        QCOMPARE(hours.count("<ellipse class=\"point\""), 2);
        QVERIFY(!hours.contains("<polyline class=\"line\""));
        QVERIFY(!hours.contains("/>")); // every element closed by an end tag
    } else if (extension == "rtf") {
        // Two pictures, each a PNG image that reads back at its printed size.
        QRegularExpression pict(R"re(\{\\pict\\pngblip\\picw(\d+)\\pich(\d+)\\picwgoal(\d+)\\pichgoal(\d+)\n([0-9a-f\n]+)\})re");
        int pictures = 0;
        for (auto it = pict.globalMatch(text); it.hasNext(); ++pictures) {
            const auto m = it.next();
            QCOMPARE(m.captured(3), "9638");
            QCOMPARE(m.captured(4), "3800");
            const QImage image = QImage::fromData(QByteArray::fromHex(m.captured(5).remove(u'\n').toLatin1()), "PNG");
            QVERIFY(!image.isNull());
            QCOMPARE(image.width(), m.captured(1).toInt());
            QCOMPARE(image.height(), m.captured(2).toInt());
        }
        QCOMPARE(pictures, 2);
    } else {
        // The figures stand in for the drawings.
        QVERIFY2(text.contains("Calls and median wait by hour of the day\n"), qPrintable(text));
        QVERIFY(text.contains(QRegularExpression(R"(Hour of the day the call started +Calls +Median wait\n)")));
        QVERIFY(text.contains(QRegularExpression(R"(\n *10:00-10:59 +4 +0:20\n)")));
        QVERIFY(text.contains(QRegularExpression(R"(\n *14:00-14:59 +1 +10:00\n)")));
        QVERIFY(text.contains(QRegularExpression(R"(\n *Wed 15 May 2024 +0:31 +10:00\n)")));
    }
}

void TestResponseTimes::chartFiguresInTheWorkbook()
{
    const QString path = write(workedExample(), "xls");
    QVERIFY(!path.isEmpty());
    QString error;
    const QList<Sheet> sheets = readWorkbook(path, &error);
    QVERIFY2(sheets.size() == 1, qPrintable(error));
    const QStringList &rows = sheets.at(0).rows;
    const QStringList expected{"Calls and median wait by hour of the day",
                               "Hour of the day the call started|Calls|Median wait",
                               "00:00-00:59|#0",
                               "10:00-10:59|#4|0:20",
                               "14:00-14:59|#1|10:00",
                               "23:00-23:59|#0",
                               "Median and 90th percentile wait by day",
                               "Day the call started|Median wait|90th percentile",
                               "Wed 15 May 2024|0:31|10:00"};
    qsizetype from = 0;
    for (const QString &row : expected) {
        const qsizetype i = rows.indexOf(row, from);
        QVERIFY2(i >= 0, qPrintable(row + "\n--- read from there on:\n" + rows.mid(from, 40).join(u'\n')));
        from = i + 1;
    }
    QVERIFY(sheets.at(0).bold.contains("Hour of the day the call started"));
}

QTEST_MAIN(TestResponseTimes)
#include "tst_responsetimes.moc"
