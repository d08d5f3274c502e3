// A report painted into a real PDF file, read back by poppler's tools.

#include "ReportFixtures.h"
#include "reports/ReportDocument.h"
#include "reports/ReportFonts.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A failure comes back as text in angle brackets, so the caller's check fails and prints the
// tool's own message. A tool that cannot be started or runs for over a minute ends up there too.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A listing: a title on the first page, column titles on every page, a line
// per row grouped by ward, the ward's count in its footer, page numbers.
ReportDefinition listing()
{
    // Measures are in twips, 1440 to the inch. The size and margins of the page are left at the
    // defaults of the definition.
    ReportDefinition def;
    def.name = "rptWards";
    def.title = "Ward Listing";
    const FontFace title{"Verdana", 20.5, true};
    const FontFace bold{"Arial", 9, true};
    const FontFace plain{"Arial", 9, false};
    def.reportHeader.height = 1000;
    def.reportHeader.items << makeLabel("lblHeader", "Ward Listing", QRect(0, 142, 8787, 567), title);
    def.pageHeader.height = 540;
    def.pageHeader.items << makeLabel("Label3", "Call Point", QRect(0, 142, 1417, 283), bold)
                         << makeLabel("Label4", "Ward", QRect(3000, 142, 1417, 283), bold)
                         << makeLine("Line1", QLine(0, 425, 9638, 425));
    ReportGroup ward;
    // A footer prints at each change of ward, so the rows must come sorted by it, as wards()
    // delivers them.
    ward.column = "Ward";
    ward.footer.height = 510;
    ward.footer.background = QColor(0xE0, 0xE0, 0xE0);
    ReportItem count = makeField("txtCount", QString(), QRect(0, 142, 2268, 283), plain);
    count.summary = Summary::Count;
    ward.footer.items << count;
    // The count has already been put into the field when this runs; the callback adds the words in
    // front, turning "60" into "Calls in ward: 60".
    ward.footer.onFormat = [](BandFormat &f) { f.setText(u"txtCount", "Calls in ward: " + f.text(u"txtCount")); };
    def.groups << ward;
    def.detail.height = 285;
    def.detail.items << makeField("txtPoint", "Point", QRect(0, 0, 2800, 283), plain)
                     << makeField("txtWard", "Ward", QRect(3000, 0, 1417, 283), plain);
    def.pageFooter.height = 570;
    ReportItem page =
        makeField("fldPage", QString(), QRect(10000, 0, 400, 283), FontFace{"Arial", 8.5}, Qt::AlignRight);
    // The field has no column; its text is the number of the page it stands on.
    page.source = FieldSource::PageNumber;
    page.format = "#,##0";
    def.pageFooter.items << makeLabel("Label12", "Page", QRect(9000, 0, 900, 283), FontFace{"Arial", 8.5},
                                      Qt::AlignRight)
                         << page;
    def.reportFooter.height = 360;
    def.reportFooter.items << makeLabel("Label5", "*** END OF REPORT ***", QRect(0, 0, 9449, 260),
                                        FontFace{"Arial", 8.5}, Qt::AlignHCenter);
    return def;
}

std::unique_ptr<ReportDataSource> wards(int rows)
{
    // Points are padded to three digits, "Bedroom 001" to "Bedroom 120", which the read-back
    // pattern depends on. The first half of the rows is North: 120 rows give 60 and 60, while 3
    // rows give one North and two South.
    QList<QVariantList> data;
    for (int i = 0; i < rows; ++i)
        data << QVariantList{QStringLiteral("Bedroom %1").arg(i + 1, 3, 10, QLatin1Char('0')),
                             i < rows / 2 ? "North" : "South"};
    return std::make_unique<TableDataSource>(QStringList{"Point", "Ward"}, data);
}

// The smallest rectangle holding every dark pixel of an image.
QRect inkBox(const QImage &image)
{
    // Starts as a null rectangle, which uniting replaces by the first dark pixel. An image without
    // ink gives an empty box.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        // Reading a line as QRgb needs 32 bits per pixel, which page300() provides.
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Faint pixels at smoothed edges are left out, so they do not widen the box.
            if (qGray(line[x]) < 128)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// A white image of `twips` at 300 dpi, which its painters take as their resolution.
QImage page300(const QSize &twips)
{
    // The size is rounded to whole pixels: 4000 by 900 twips become 833 by 188.
    QImage image(twips * 300 / 1440, QImage::Format_ARGB32);
    image.setDotsPerMeterX(qRound(300 / 0.0254));
    image.setDotsPerMeterY(qRound(300 / 0.0254));
    // A new QImage has undefined pixels, which inkBox() could take for ink.
    image.fill(Qt::white);
    return image;
}

} // namespace

// The tests share one temporary folder and use different file names in it, so none depends on what
// another wrote.
class TestReportPdf : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pagesReadBack();
    void fontsHaveStandIns_data();
    void fontsHaveStandIns();
    void unwritableFileFails();
    void failedReportKeepsTheEarlierFile();
    void textsStandWhereQtPutsThem_data();
    void textsStandWhereQtPutsThem();

private:
    // The folder and what was written into it are removed with this object.
    QTemporaryDir m_dir;
};

void TestReportPdf::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestReportPdf::pagesReadBack()
{
    ReportDocument doc(listing(), wards(120));
    // The space in the name checks that the path survives being passed to the writer and to the
    // tools.
    const QString path = m_dir.filePath("wards report.pdf");
    const Status written = writeReportPdf(doc, path);
    QVERIFY2(written.ok(), qPrintable(written.error));
    const int pages = doc.pageCount();
    // Three or more pages give a first, a middle and a last one for the checks below.
    QVERIFY(pages >= 3);

    const QString info = run("pdfinfo", {path});
    // The line end after the number keeps 3 from matching 30.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages))), qPrintable(info));
    QVERIFY2(info.contains("Ward Listing"), qPrintable(info)); // the title

    const QString text = run("pdftotext", {"-layout", path, "-"});
    // pdftotext ends a page with a form feed, so the empty piece after the last one has to be
    // dropped for the count to be right.
    const QStringList pageTexts = text.split(u'\f', Qt::SkipEmptyParts);
    QCOMPARE(pageTexts.size(), pages);
    QCOMPARE(pageTexts.at(0).count("Ward Listing"), 1);
    for (int p = 0; p < pages; ++p) {
        const QString &t = pageTexts.at(p);
        QVERIFY2(t.contains("Call Point"), qPrintable(QString::number(p))); // the page header repeats
        // Anchored to the end of the page's text, so the number has to be the last thing on the
        // page and 1 cannot match 12.
        QVERIFY2(t.contains(QRegularExpression(QStringLiteral("Page\\s+%1\\s*$").arg(p + 1))), qPrintable(t));
        if (p > 0)
            QVERIFY(!t.contains("Ward Listing"));
    }
    // Every row once, in order, and the group counts.
    QRegularExpression row(QStringLiteral("Bedroom (\\d{3})"));
    // Raised after each match, it is one past the last row when the loop ends, hence the minus 1
    // below. A lost, repeated or swapped row fails at its own number.
    int expected = 1;
    for (auto it = row.globalMatch(text); it.hasNext(); ++expected)
        QCOMPARE(it.next().captured(1).toInt(), expected);
    QCOMPARE(expected - 1, 120);
    // One footer per ward, each counting its own 60 rows and not the 120 of the report.
    QCOMPARE(text.count("Calls in ward: 60"), 2);
    QVERIFY(pageTexts.last().contains("*** END OF REPORT ***"));

    // Fonts are embedded, so another computer prints the same text.
    const QString fonts = run("pdffonts", {path});
    // Font names inside a PDF have no spaces, so the family's spaces are removed before looking
    // for it.
    QVERIFY2(fonts.contains(ReportFonts::resolveFamily("Arial").remove(u' ')), qPrintable(fonts));
}

void TestReportPdf::fontsHaveStandIns_data()
{
    QTest::addColumn<QString>("family");
    QTest::addRow("Arial") << "Arial";
    QTest::addRow("Verdana") << "Verdana";
    QTest::addRow("Tahoma") << "Tahoma";
    QTest::addRow("Trebuchet MS") << "Trebuchet MS";
}

void TestReportPdf::fontsHaveStandIns()
{
    // Each report family maps to a family this computer has, never to boxes.
    QFETCH(QString, family);
    const QString used = ReportFonts::resolveFamily(family);
    QVERIFY(QFontDatabase::families().contains(used));
    QVERIFY2(ReportFonts::candidates(family).contains(used), qPrintable(used));
    // Asks the font as it is used for painting whether it has a glyph for a plain letter.
    QVERIFY(QFontMetrics(ReportFonts::twipsFont(FontFace{family, 9})).inFontUcs4('A'));
}

void TestReportPdf::unwritableFileFails()
{
    ReportDocument doc(listing(), wards(3));
    const Status missing = writeReportPdf(doc, m_dir.filePath("no such folder/report.pdf"));
    QVERIFY(!missing.ok());
    QVERIFY2(missing.error.contains("no such folder"), qPrintable(missing.error));
    // The writer must not create the missing folder on its way to failing.
    QVERIFY(!QFile::exists(m_dir.filePath("no such folder")));
}

void TestReportPdf::failedReportKeepsTheEarlierFile()
{
    // Rows that stop with an error: the file that was there stays as it was.
    const QString path = m_dir.filePath("kept.pdf");
    {
        // The inner block closes the file, so its contents are on disk before the report is tried.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    // The columns are those the listing asks for, so the error comes from reading the rows.
    ReportDocument doc(listing(), std::make_unique<FailingSource>(QStringList{"Point", "Ward"}));
    const Status s = writeReportPdf(doc, path);
    QCOMPARE(s.error, "the server went away");
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), "earlier");
}

void TestReportPdf::textsStandWhereQtPutsThem_data()
{
    // Plain Latin texts are drawn glyph by glyph without Qt's text layout; other
    // texts, and those too long for their box (clipped), go through it.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("bold");
    const int top = Qt::AlignTop, middle = Qt::AlignVCenter, bottom = Qt::AlignBottom;
    QTest::newRow("left, top") << "Room 0012" << int(Qt::AlignLeft | top) << 3000 << false;
    QTest::newRow("right, middle") << "12:04:59" << int(Qt::AlignRight | middle) << 3000 << false;
    QTest::newRow("centred, bottom, bold") << "Wednesday 01/May/2024" << int(Qt::AlignHCenter | bottom) << 3000 << true;
    QTest::newRow("Latin-1 and Latin Extended") << "Café Süd, Łąka" << int(Qt::AlignRight | top) << 3000 << false;
    QTest::newRow("kerned pairs") << "AVATAR To Yo" << int(Qt::AlignHCenter | middle) << 3000 << false;
    QTest::newRow("Greek, laid out by Qt") << "Πτέρυγα Α" << int(Qt::AlignRight | middle) << 3000 << false;
    // The box is 900 wide instead of 3000, which sends this text the other way although its
    // letters are plain Latin.
    QTest::newRow("too long, clipped") << "A name far too long for its narrow box" << int(Qt::AlignRight | top) << 900
                                       << false;
}

void TestReportPdf::textsStandWhereQtPutsThem()
{
    QFETCH(QString, text);
    QFETCH(int, alignment);
    QFETCH(int, width);
    QFETCH(bool, bold);
    const FontFace face{"Arial", 9, bold};
    const QRect box(300, 100, width, 600);

    // Built by hand, without a layout: one font, one page, no bands and one text, so the painter
    // alone is tested.
    PagePlan plan;
    plan.pageSize = QSize(4000, 900);
    plan.fonts << face;
    PlacedItem item;
    item.kind = PlacedItem::Kind::Text;
    item.rect = box;
    item.text = text;
    // An index into plan.fonts, where the face was just added as the first entry.
    item.font = 0;
    item.alignment = Qt::Alignment(alignment);
    plan.pages << PlanPage{{}, {item}};
    QImage drawn = page300(plan.pageSize);
    {
        // The block ends the painter before the image is read.
        QPainter painter(&drawn);
        paintPlanPage(plan, 0, painter);
    }

    QImage expected = page300(plan.pageSize);
    {
        QPainter painter(&expected);
        // The plan is in twips and the image in pixels: 1440 twips become 300 pixels, so the box's
        // left edge of 300 twips lies at 62.5.
        painter.scale(300 / 1440.0, 300 / 1440.0);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setFont(ReportFonts::twipsFont(face));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(box), alignment | Qt::TextSingleLine, text);
    }

    const QRect a = inkBox(drawn), b = inkBox(expected);
    // If Qt drew nothing, two empty boxes would agree and the test would pass without comparing
    // anything.
    QVERIFY(!b.isEmpty());
    // The message gives position and size of both boxes, so a failure shows which side is off and
    // by how much.
    const QString boxes = QStringLiteral("drawn %1,%2 %3x%4, Qt %5,%6 %7x%8")
                              .arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height())
                              .arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height());
    // Within a pixel at 300 dpi on every side.
    QVERIFY2(qAbs(a.left() - b.left()) <= 1 && qAbs(a.right() - b.right()) <= 1 && qAbs(a.top() - b.top()) <= 1 &&
                 qAbs(a.bottom() - b.bottom()) <= 1,
             qPrintable(boxes));
}

// Unlike the layout tests, these need fonts and painting, and so a full GUI application.
QTEST_MAIN(TestReportPdf)
#include "tst_reportpdf.moc"
