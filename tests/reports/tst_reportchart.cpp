// Charts drawn into a ReportPicture: round ticks for counts and for lengths of
// time, where bars and lines stand, gaps and thinned labels; and a page with a
// picture written by each writer (PDF and TIFF paint it, HTML holds it as SVG,
// RTF as a PNG picture, text and Excel as its table).

#include "ReportFixtures.h"
#include "reports/ReportChart.h"
#include "reports/ReportDocument.h"
#include "reports/ReportExport.h"

#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Draws charts with ReportChart and checks the shapes, ticks and table of figures that result,
// then exports a report holding a chart to six formats and checks each file. smallChart feeds both
// the geometry test and the export test, so its figures and its bar colour come back in the
// expected results. shapesOf finds shapes by role, which is how the tests tell bars, points, lines
// and labels apart. The declaration here lets a Scale travel through test data columns, and it has
// to stand outside any namespace.
Q_DECLARE_METATYPE(ReportChart::Scale)

namespace {

using ReportChart::Scale;
using ReportChart::Series;

// Three hours: 1, 3 and 2 calls; the median wait known only for the first and the last.
ReportChart::Chart smallChart()
{
    ReportChart::Chart chart;
    chart.title = "Calls by hour";
    chart.categoryTitle = "Hour";
    // These short labels are for the axis; the longer ones in the next list appear in the table of
    // figures.
    chart.categories = {"08", "09", "10"};
    chart.tableCategories = {"08:00-08:59", "09:00-09:59", "10:00-10:59"};
    // The last field of a series chooses its axis: false is the left one, true the right one. The
    // export test searches pages for the exact bar colour, so a change here has to be made there
    // too. The missing value at 09 is a gap, not a zero.
    chart.series << Series{"Calls", Series::Kind::Bars, {1.0, 3.0, 2.0}, QColor(0x9D, 0xB9, 0xE0), false}
                 << Series{"Median wait", Series::Kind::Line, {30.0, std::nullopt, 90.0}, QColor(0x1F, 0x4E, 0x9A),
                           true};
    chart.leftScale = Scale::Count;
    chart.rightScale = Scale::Seconds;
    return chart;
}

// The result points into the picture's own shapes, so the picture has to stay alive and unchanged
// while the pointers are in use.
QList<const ReportPicture::Shape *> shapesOf(const ReportPicture &picture, const QString &role)
{
    QList<const ReportPicture::Shape *> found;
    for (const ReportPicture::Shape &s : picture.shapes()) {
        if (s.role == role)
            found << &s;
    }
    return found;
}

// A file that cannot be opened gives an empty array, and the content checks that follow then fail.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestReportChart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ticks_data();
    void ticks();
    void barsAndLinesStandWhereTheFiguresSay();
    void crowdedLabelsAreThinned();
    void eachWriterCarriesThePicture_data();
    void eachWriterCarriesThePicture();

private:
    // Shared by all rows of the export test, whose files differ in their extension; the directory
    // is removed with the object.
    QTemporaryDir m_dir;
};

// Ticks start at 0, rise in equal steps and end at the first step that reaches the maximum.
void TestReportChart::ticks_data()
{
    QTest::addColumn<double>("maximum");
    QTest::addColumn<Scale>("scale");
    QTest::addColumn<QList<double>>("expected");
    // A maximum of 0 still gets a tick at 1, so the axis has a length to scale by.
    QTest::addRow("no calls: one step") << 0.0 << Scale::Count << QList<double>{0, 1};
    QTest::addRow("four calls: steps of one") << 4.0 << Scale::Count << QList<double>{0, 1, 2, 3, 4};
    // With steps of two, 6 is below 7, so the axis goes on to 8.
    QTest::addRow("seven calls: steps of two") << 7.0 << Scale::Count << QList<double>{0, 2, 4, 6, 8};
    QTest::addRow("counts never step by fractions") << 3.0 << Scale::Count << QList<double>{0, 1, 2, 3};
    // Two steps of 500 stop short of 1,234, and the third ends the axis at 1,500.
    QTest::addRow("1,234 calls") << 1234.0 << Scale::Count << QList<double>{0, 500, 1000, 1500};
    QTest::addRow("45 seconds: 10 second steps") << 45.0 << Scale::Seconds << QList<double>{0, 10, 20, 30, 40, 50};
    // Times step in units that read well as minutes, hours or days: 600 seconds make five steps of
    // 120.
    QTest::addRow("ten minutes: two minute steps")
        << 600.0 << Scale::Seconds << QList<double>{0, 120, 240, 360, 480, 600};
    QTest::addRow("an hour and a half: half hours")
        << 5400.0 << Scale::Seconds << QList<double>{0, 1800, 3600, 5400};
    QTest::addRow("three days: whole days") << 3 * 86400.0 << Scale::Seconds
                                            << QList<double>{0, 86400, 2 * 86400, 3 * 86400};
}

void TestReportChart::ticks()
{
    QFETCH(double, maximum);
    QFETCH(Scale, scale);
    QFETCH(QList<double>, expected);
    QCOMPARE(ReportChart::ticks(maximum, scale), expected);
    // These two checks do not depend on the row: 150 seconds are two minutes and 30 seconds, and
    // counts get a thousands separator.
    QCOMPARE(ReportChart::valueText(150, Scale::Seconds), "2:30");
    QCOMPARE(ReportChart::valueText(1500, Scale::Count), "1,500");
}

void TestReportChart::barsAndLinesStandWhereTheFiguresSay()
{
    const ReportChart::Chart chart = smallChart();
    const ReportPicture picture = ReportChart::draw(chart);
    QCOMPARE(picture.size(), chart.size);
    const auto bars = shapesOf(picture, "bar");
    QCOMPARE(bars.size(), 3);
    // One baseline; heights as 1 : 3 : 2; evenly spaced, left to right.
    QCOMPARE(bars.at(0)->rect.bottom(), bars.at(1)->rect.bottom());
    // Heights are compared exactly, while the centres below may be off by one through rounding.
    QCOMPARE(bars.at(1)->rect.height(), 3 * bars.at(0)->rect.height());
    QCOMPARE(bars.at(2)->rect.height(), 2 * bars.at(0)->rect.height());
    const int step = bars.at(1)->rect.center().x() - bars.at(0)->rect.center().x();
    QVERIFY(std::abs(bars.at(2)->rect.center().x() - bars.at(1)->rect.center().x() - step) <= 1);
    // The hour without a median breaks the line: two lone points, no line between them.
    QVERIFY(shapesOf(picture, "line").isEmpty());
    const auto points = shapesOf(picture, "point");
    QCOMPARE(points.size(), 2);
    // The point for 08 stands over the middle of the 08 bar, although the two series have
    // different vertical scales.
    QVERIFY(std::abs(points.at(0)->rect.center().x() - bars.at(0)->rect.center().x()) <= 1);
    // 90 seconds stand three times as high above the baseline as 30.
    const int base = bars.at(0)->rect.bottom();
    // Y grows downwards, so the height above the baseline is the baseline less the point's y.
    const double low = base - points.at(0)->rect.center().y();
    const double high = base - points.at(1)->rect.center().y();
    // The tolerance is 3 because a rounding error of one unit in the lower point is multiplied by
    // three.
    QVERIFY2(std::abs(high - 3 * low) <= 3, qPrintable(QStringLiteral("%1 %2").arg(low).arg(high)));
    // A legend entry per series, naming its axis.
    QStringList legend;
    // Only text is collected, so other kinds of shape with the legend role do not affect the
    // comparison.
    for (const auto *s : shapesOf(picture, "legend")) {
        if (s->kind == ReportPicture::Shape::Kind::Text)
            legend << s->text;
    }
    QCOMPARE(legend, (QStringList{"Calls (left axis)", "Median wait (right axis)"}));
    // The figures behind it.
    const ReportPicture::Table &table = picture.table();
    QCOMPARE(table.title, "Calls by hour");
    QCOMPARE(table.heads, (QStringList{"Hour", "Calls", "Median wait"}));
    // Counts are written without decimals and seconds as minutes and seconds, so 90 becomes 1:30.
    // The unknown median gives an empty cell, not 0:00.
    QCOMPARE(table.rows, (QList<QStringList>{{"08:00-08:59", "1", "0:30"}, {"09:00-09:59", "3", ""},
                                             {"10:00-10:59", "2", "1:30"}}));
}

void TestReportChart::crowdedLabelsAreThinned()
{
    ReportChart::Chart chart;
    chart.title = "Every day of a year";
    chart.leftScale = Scale::Seconds;
    Series line{"Median wait", Series::Kind::Line, {}, Qt::blue, false};
    // 2024 is a leap year, hence 366 days. The values run from 0 to 59 over and over with none
    // missing, so nothing may break the line.
    for (int d = 0; d < 366; ++d) {
        chart.categories << QDate(2024, 1, 1).addDays(d).toString("dd MMM");
        line.values << double(d % 60);
    }
    chart.series << line;
    const ReportPicture picture = ReportChart::draw(chart);
    const auto labels = shapesOf(picture, "category");
    // The limits are loose on purpose; the strict rule is the next one, that each label starts to
    // the right of the end of the one before.
    QVERIFY(labels.size() > 5 && labels.size() < 30);
    for (qsizetype i = 1; i < labels.size(); ++i)
        QVERIFY(labels.at(i)->rect.left() > labels.at(i - 1)->rect.right());
    // One unbroken line through every day.
    QCOMPARE(shapesOf(picture, "line").size(), 1);
    // Thinning applies to the labels alone: the line keeps one point for each day.
    QCOMPARE(shapesOf(picture, "line").at(0)->points.size(), 366);
}

void TestReportChart::eachWriterCarriesThePicture_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addRow("PDF") << "pdf";
    QTest::addRow("TIFF") << "tif";
    QTest::addRow("HTML") << "htm";
    QTest::addRow("RTF") << "rtf";
    QTest::addRow("text") << "txt";
    QTest::addRow("Excel") << "xls";
}

// The chart stands between two labels, so the HTML, RTF, text and Excel checks can also prove that
// it is written in its place.
void TestReportChart::eachWriterCarriesThePicture()
{
    QFETCH(QString, extension);
    QVERIFY(m_dir.isValid());
    ReportDefinition def;
    def.name = "rptChart";
    def.title = "Chart";
    def.reportHeader.height = 600;
    def.reportHeader.items << makeLabel("lblHeader", "Before the chart", QRect(0, 0, 5000, 300), FontFace{});
    def.detail.height = 4000;
    // The HTML and RTF checks expect this same width of 9638 and height of 3800.
    def.detail.items << makePicture("picChart", "Chart", QRect(0, 100, 9638, 3800));
    def.reportFooter.height = 300;
    def.reportFooter.items << makeLabel("lblEnd", "After the chart", QRect(0, 0, 5000, 300), FontFace{});
    // One data row prints the detail section once, so each file should hold exactly one chart.
    ReportDocument doc(def, std::make_unique<TableDataSource>(
                                QStringList{"Chart"}, QList<QVariantList>{{QVariant::fromValue(ReportChart::draw(smallChart()))}}));
    const QString path = m_dir.filePath("chart." + extension);
    // The format is dereferenced at once, so each extension in the data has to be one that
    // exportFormatForPath knows.
    const Status written = exportReport(doc, *exportFormatForPath(path), path);
    QVERIFY2(written.ok(), qPrintable(written.error));
    const QByteArray bytes = readFile(path);
    const QString text = QString::fromUtf8(bytes);

    if (extension == "pdf") {
        // Painted: the bars' colour is on the page.
        QProcess p;
        // pdftoppm adds the page number to the prefix, which gives chart-1.png for the single
        // page. The check below also fails if the tool cannot be started.
        p.start("pdftoppm", {"-r", "50", "-png", path, m_dir.filePath("chart")});
        QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
        const QImage page(m_dir.filePath("chart-1.png"));
        QVERIFY(!page.isNull());
        // Only pixels of exactly the bar colour count; blended pixels at the edges are left out.
        int barPixels = 0;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x)
                barPixels += page.pixel(x, y) == qRgb(0x9D, 0xB9, 0xE0);
        }
        QVERIFY2(barPixels > 100, qPrintable(QString::number(barPixels)));
        QVERIFY(pdfLines(path).join(u'\n').contains("Calls by hour"));
    } else if (extension == "tif") {
        // A page in colour, and the bars' colour on it.
        QImageReader reader(path);
        const QImage page = reader.read();
        QVERIFY2(!page.isNull(), qPrintable(reader.errorString()));
        // A page written in grey would still hold a chart, so colour is checked separately.
        QVERIFY(!page.allGray());
        bool bar = false;
        for (int y = 0; y < page.height() && !bar; ++y) {
            for (int x = 0; x < page.width() && !bar; ++x)
                bar = page.pixel(x, y) == qRgb(0x9D, 0xB9, 0xE0);
        }
        QVERIFY(bar);
    } else if (extension == "htm") {
        QCOMPARE(text.count("<svg "), 1);
        QVERIFY(text.contains("viewBox=\"0 0 9638 3800\""));
        QCOMPARE(text.count("<rect class=\"bar\""), 3);
        QVERIFY(text.indexOf("Before the chart") < text.indexOf("<svg ") &&
                text.indexOf("</svg>") < text.indexOf("After the chart"));
    } else if (extension == "rtf") {
        // RTF gives the picture's size in twips, 1440 to the inch, so 9638 is about 17 cm.
        QCOMPARE(text.count("{\\pict\\pngblip"), 1);
        QVERIFY(text.contains("\\picwgoal9638\\pichgoal3800"));
        QVERIFY(text.indexOf("Before the chart") < text.indexOf("\\pict") &&
                text.indexOf("\\pict") < text.indexOf("After the chart"));
    } else if (extension == "txt") {
        // The 09 row has to end right after its 3: the missing median leaves no trailing blanks.
        QVERIFY2(text.contains(QRegularExpression("Before the chart\n+Calls by hour\nHour +Calls +Median wait\n"
                                                  "08:00-08:59 +1 +0:30\n09:00-09:59 +3\n10:00-10:59 +2 +1:30\n+"
                                                  "After the chart")),
                 qPrintable(text));
    } else {
        QString error;
        const QList<Sheet> sheets = readWorkbook(path, &error);
        QVERIFY2(sheets.size() == 1, qPrintable(error));
        // The counts carry a # in this notation and the durations do not. The row without a median
        // simply has one cell fewer.
        QCOMPARE(sheets.at(0).rows, (QStringList{"Before the chart", "Calls by hour", "Hour|Calls|Median wait",
                                                 "08:00-08:59|#1|0:30", "09:00-09:59|#3", "10:00-10:59|#2|1:30",
                                                 "After the chart"}));
    }
}

// Drawing text with fonts needs a GUI application object, which the guiless variant would not
// create.
QTEST_MAIN(TestReportChart)
#include "tst_reportchart.moc"
