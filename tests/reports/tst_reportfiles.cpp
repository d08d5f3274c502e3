// Reports of a seeded SQLite database written as TIFF and as an Excel
// workbook, read back by real readers: tiffinfo and Qt's TIFF reader (libtiff),
// xlrd for the workbook.

#include "Faults.h"
#include "ReportFixtures.h"
#include "TestDatabases.h"
#include "database/modDatabase.h"
#include "reports/ReportCatalog.h"
#include "reports/ReportExcel.h"
#include "reports/ReportExport.h"
#include "reports/ReportTiff.h"

#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// All times lie in May 2024, the month of the period that report() asks for.
QDateTime at(int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(2024, 5, d), QTime(h, mi, s));
}

// Returns what the program printed, or an empty string if it did not start, ran longer than five
// minutes or ended with a non-zero code. Callers treat empty output as failure and show the error
// text, which is the program's standard error.
QString run(const QString &program, const QStringList &args, QString *error = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A listing in black only: a title, column titles, a line per row.
ReportDefinition blackListing()
{
    ReportDefinition def;
    def.name = "rptWards";
    // The workbook takes its sheet names from this title: longReportGoesOnToASecondSheet expects
    // "Ward Listing" and "Ward Listing (2)".
    def.title = "Ward Listing";
    const FontFace plain{"Arial", 9, false};
    def.reportHeader.height = 1000;
    def.reportHeader.items << makeLabel("lblHeader", "Ward Listing", QRect(0, 142, 8787, 567), FontFace{"Verdana", 20});
    def.pageHeader.height = 540;
    def.pageHeader.items << makeLabel("Label3", "Call Point", QRect(0, 142, 1417, 283), FontFace{"Arial", 9, true})
                         << makeLine("Line1", QLine(0, 425, 9638, 425));
    def.detail.height = 285;
    // The column names Point and Ward must match those given by rooms() and by the FailingSource
    // in failuresKeepTheEarlierFile.
    def.detail.items << makeField("txtPoint", "Point", QRect(0, 0, 2800, 283), plain)
                     << makeField("txtWard", "Ward", QRect(3000, 0, 1417, 283), plain);
    def.reportFooter.height = 360;
    def.reportFooter.items << makeLabel("Label5", "*** END OF REPORT ***", QRect(0, 0, 9449, 260), plain,
                                        Qt::AlignHCenter);
    return def;
}

// The number is padded to five digits, so row 1 is "Bedroom 00001" and row 70000 still fits. The
// second-sheet test matches exactly five digits to follow the order of the rows.
std::unique_ptr<ReportDataSource> rooms(int rows)
{
    QList<QVariantList> data;
    for (int i = 0; i < rows; ++i)
        data << QVariantList{QStringLiteral("Bedroom %1").arg(i + 1, 5, 10, QLatin1Char('0')), "North"};
    return std::make_unique<TableDataSource>(QStringList{"Point", "Ward"}, data);
}

// Any format other than "tiff" is written as a workbook. The callers also use the word as the file
// extension, as in "kept.tiff" and "kept.xls".
Status write(const QString &format, ReportDocument &document, const QString &path)
{
    return format == "tiff" ? writeReportTiff(document, path) : writeReportExcel(document, path);
}

} // namespace

// The slots run in the order declared. If initTestCase fails, Qt Test skips the others, so they
// can count on an open connection and the seeded calls. Reports come either from that database
// through report() or from blackListing() with rows made in memory.
class TestReportFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void tiffPages_data();
    void tiffPages();
    void workbookCells_data();
    void workbookCells();
    void reportNumber_data();
    void reportNumber();
    void longReportGoesOnToASecondSheet();
    void failuresKeepTheEarlierFile_data();
    void failuresKeepTheEarlierFile();
    void tiffScratchDiskFillsPartWay();
    void pagesLetGoAsWritten_data();
    void pagesLetGoAsWritten();
    void aPageCountKeepsThePages();

private:
    // Gives null after printing the reason when the report cannot be made, so a caller has to
    // check the result before using it.
    std::shared_ptr<ReportDocument> report(const QString &key);

    // Members are destroyed in reverse order, so this class drops its hold on the connection
    // before the database object goes. Keep m_conn declared after m_db.
    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
    QTemporaryDir m_dir;
};

void TestReportFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QCOMPARE(m_db.createFreshDatabase(), QString());
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));

    // Clears the table so that the call point listing holds just the four seeded here. Their codes
    // have leading zeros, and the names bring in an apostrophe and an accented letter.
    QVERIFY(m_conn->runText("DELETE FROM CallPoints").ok());
    for (const auto &[code, name] : QList<std::pair<QString, QString>>{
             {"0001", "Bathroom 1"}, {"0007", "O'Brien's Room"}, {"0012", "Salle é 12"}, {"0100", "Lounge"}})
        QVERIFY(m_conn->run(Sql::Id::InsertCallPoint, {code, name}).ok());

    // The expected rows in workbookCells_data are worked out from these calls. For Bathroom 1, 10
    // + 20 + 31 seconds make 61, printed as a total of 1:01 and an average of 0:20; "NN" is
    // printed as Standard and "NA" as Assist.
    addCall(*m_conn, "0001", "Bathroom 1", at(15, 10, 0), 10, "NN");
    addCall(*m_conn, "0001", "Bathroom 1", at(15, 11, 0), 20, "NA");
    addCall(*m_conn, "0001", "Bathroom 1", at(15, 12, 0), 31, "NN");
    addCall(*m_conn, "0007", "O'Brien's Room", at(14, 9, 0), 11, "NA");
    // 125 seconds, to have a length above a minute: it is printed as 2:05.
    addCall(*m_conn, "0012", "Salle é 12", at(3, 8, 0), 125, "NA");
    // Enough lines for more than one page: 10 to 69 seconds, 2370 in all.
    for (int i = 0; i < 60; ++i)
        addCall(*m_conn, "0100", "Lounge", at(10, 8, i), 10 + i, "NN");
}

std::shared_ptr<ReportDocument> TestReportFiles::report(const QString &key)
{
    ReportRequest request;
    request.key = key;
    // The period runs from the first second of 1 May to the last of 15 May, so it takes in every
    // seeded call, the earliest on the 3rd and the latest on the 15th at noon.
    request.from = at(1, 0, 0);
    request.to = at(15, 23, 59, 59);
    // A fixed time of printing keeps the "Printed: 16 May 2024" line the same on every run.
    request.printedAt = at(16, 8, 0);
    auto made = createReport(m_conn, request);
    if (!made) {
        qWarning("%s", qPrintable(made.error));
        return {};
    }
    return *made;
}

void TestReportFiles::tiffPages_data()
{
    QTest::addColumn<QString>("key"); // a report of the catalogue, or "" for the black-only listing
    // This and the next two columns are looked up in tiffinfo's output as plain text, so they must
    // be spelled just as that tool prints them.
    QTest::addColumn<QString>("compression");
    QTest::addColumn<QString>("photometric");
    QTest::addColumn<int>("bits");
    // The frame's light grey footers: 8-bit grey.
    QTest::addRow("statistics") << "CallPointStatistics"
                                << "AdobeDeflate"
                                << "min-is-black" << 8;
    // Light blue rows: RGB.
    QTest::addRow("call point listing") << "CallPointList"
                                        << "AdobeDeflate"
                                        << "RGB color" << 8;
    // With nothing but black on white, the page is stored with one bit per pixel, unlike the two
    // reports above that have grey or colour.
    QTest::addRow("black and white") << ""
                                     << "CCITT Group 4"
                                     << "min-is-white" << 1;
}

// Checks the file in two ways: the tags of every page as tiffinfo reports them, then the pixels of
// the first page against the same page painted straight from the document.
void TestReportFiles::tiffPages()
{
    QFETCH(QString, key);
    QFETCH(QString, compression);
    QFETCH(QString, photometric);
    QFETCH(int, bits);
    std::shared_ptr<ReportDocument> doc =
        key.isEmpty() ? std::make_shared<ReportDocument>(blackListing(), rooms(120)) : report(key);
    QVERIFY(doc);
    // The row's name goes into the file name, so the rows do not overwrite each other's files.
    const QString path = m_dir.filePath(QStringLiteral("%1 report.tif").arg(QTest::currentDataTag()));
    const Status written = writeReportTiff(*doc, path);
    QVERIFY2(written.ok(), qPrintable(written.error));
    // Taken after the write, because the pages are laid out by then.
    const int pages = doc->pageCount();
    // The call point listing has only the four seeded lines, so it is excused from filling a
    // second page.
    if (key != "CallPointList")
        QVERIFY(pages >= 2);

    // One directory per page, each at 200 dpi in the expected form.
    QString error;
    const QString info = run("tiffinfo", {path}, &error);
    QVERIFY2(!info.isEmpty(), qPrintable(error));
    // Each text is expected once per page, so one page stored in another form makes its count fall
    // short.
    QCOMPARE(info.count("TIFF Directory at offset"), pages);
    QCOMPARE(info.count("Resolution: 200, 200 pixels/inch"), pages);
    QCOMPARE(info.count("Compression Scheme: " + compression), pages);
    QCOMPARE(info.count("Photometric Interpretation: " + photometric), pages);
    QCOMPARE(info.count(QStringLiteral("Bits/Sample: %1").arg(bits)), pages);
    // A4 at 200 dpi.
    QCOMPARE(info.count("Image Width: 1654 Image Length: 2339"), pages);

    // Read back, the first page is the page as painted: not blank, not
    // inverted, not shifted (the black-and-white form only loses smoothing).
    QImageReader reader(path);
    QCOMPARE(reader.imageCount(), pages);
    // One-bit, grey and RGB pages are all brought to 8-bit grey, so one comparison serves the
    // three forms.
    const QImage first = reader.read().convertToFormat(QImage::Format_Grayscale8);
    QVERIFY2(!first.isNull(), qPrintable(reader.errorString()));
    QImage painted(first.size(), QImage::Format_RGB32);
    // A painter takes its resolution from the image, so this must be set before painting for the
    // page to come out at the file's scale. 200 / 0.0254 is 7874 dots per metre.
    painted.setDotsPerMeterX(qRound(200 / 0.0254));
    painted.setDotsPerMeterY(qRound(200 / 0.0254));
    painted.fill(Qt::white);
    {
        // The inner block ends the painter before the image is converted and read.
        QPainter painter(&painted);
        doc->paintPage(0, painter);
    }
    painted = painted.convertToFormat(QImage::Format_Grayscale8);
    qint64 dark = 0;
    qint64 difference = 0;
    for (int y = 0; y < first.height(); ++y) {
        const uchar *a = first.constScanLine(y);
        const uchar *b = painted.constScanLine(y);
        for (int x = 0; x < first.width(); ++x) {
            dark += a[x] < 128 ? 1 : 0;
            difference += std::abs(int(a[x]) - int(b[x]));
        }
    }
    const double meanDifference = double(difference) / (double(first.width()) * first.height());
    // Two blank pages would also be alike, so the page read back must have a fair amount of dark
    // in it.
    QVERIFY2(dark > 2000, qPrintable(QString::number(dark)));
    // The limit is a mean of 2 grey levels out of 255 over some 3.87 million pixels, about what
    // 30,000 pixels turned from black to white would give. An inverted page of mostly white paper
    // lies far above it.
    QVERIFY2(meanDifference < 2.0, qPrintable(QString::number(meanDifference)));
    // The last page is there too.
    QVERIFY(reader.jumpToImage(pages - 1));
    QVERIFY(!reader.read().isNull());
}

void TestReportFiles::workbookCells_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("sheet");
    // Cells are joined by "|", so an empty cell shows as two bars together, and "#" marks a cell
    // stored as a number.
    QTest::addColumn<QStringList>("rows"); // each present once, in this order
    // Lounge has 60 calls with 2370 seconds in all: the total is 39:30, and the average of 39.5
    // seconds is printed as 0:40. Only its first detail line is listed; the rest lie between that
    // and the page footer.
    QTest::addRow("statistics") << "CallPointStatistics"
                                << "Call Point Statistics"
                                << QStringList{
                                       "Quorvel",
                                       "Call Point Statistics",
                                       "Reporting Dates: 01/May/2024 00:00:00 to 15/May/2024 23:59:59 (Inclusive)",
                                       "Call Point|Call Priority|Call Length",
                                       "Bathroom 1|Standard|0:10",
                                       "Bathroom 1|Assist|0:20",
                                       "Bathroom 1|Standard|0:31",
                                       "No. of Calls: 3||Average: 0:20|Total: 1:01",
                                       "O'Brien's Room|Assist|0:11",
                                       "No. of Calls: 1||Average: 0:11|Total: 0:11",
                                       "Salle é 12|Assist|2:05",
                                       "Lounge|Standard|0:10",
                                       "rptCallStatistics2||||Page 1",
                                       "Printed: 16 May 2024 | 08:00:00",
                                       "No. of Calls: 60||Average: 0:40|Total: 39:30",
                                       "*** END OF REPORT ***",
                                       "rptCallStatistics2||||Page 2"};
    // The counts are numbers; the dates and lengths stay text. (The day's
    // average is the database's whole seconds: 39.5 is 39.)
    QTest::addRow("statistics by day") << "CallPointStatisticsDaily"
                                       << "ActiveReport1" // the report's title
                                       << QStringList{"Date|Number of Calls|Average for Day", "Fri 03 May 2024|#1|2:05",
                                                      "Fri 10 May 2024|#60|0:39", "Tue 14 May 2024|#1|0:11",
                                                      "Wed 15 May 2024|#3|0:20"};
    // Codes with leading zeros stay text.
    QTest::addRow("call point listing") << "CallPointList"
                                        << "List of Call Points"
                                        << QStringList{"Call Point", "0001|Bathroom 1", "0007|O'Brien's Room",
                                                       "0012|Salle é 12", "0100|Lounge"};
}

// Writes the report as a workbook, reads it back and looks for the expected rows in order. Other
// rows may stand between them.
void TestReportFiles::workbookCells()
{
    QFETCH(QString, key);
    QFETCH(QString, sheet);
    QFETCH(QStringList, rows);
    std::shared_ptr<ReportDocument> doc = report(key);
    QVERIFY(doc);
    const QString path = m_dir.filePath(QStringLiteral("%1.xls").arg(key));
    const Status written = writeReportExcel(*doc, path);
    QVERIFY2(written.ok(), qPrintable(written.error));

    QString error;
    const QList<Sheet> sheets = readWorkbook(path, &error);
    QVERIFY2(sheets.size() == 1, qPrintable(error));
    QCOMPARE(sheets.at(0).name, sheet);
    const QStringList &read = sheets.at(0).rows;
    // Each search starts after the row found last, so a row that exists only further up counts as
    // missing.
    qsizetype from = 0;
    for (const QString &row : rows) {
        const qsizetype i = read.indexOf(row, from);
        QVERIFY2(i >= 0, qPrintable(row + "\n--- read from there on:\n" + read.mid(from, 40).join(u'\n')));
        // Page footers, the printing time and the statistics' column titles may come again on a
        // later page, so they are not held to a single occurrence.
        if (!row.contains("Page") && !row.startsWith("Printed") && !row.contains("Call Point|"))
            QCOMPARE(read.count(row), 1);
        from = i + 1;
    }
    // No line of the printed report is a blank row.
    QVERIFY(!read.contains(QString()));
    // The column titles keep their bold font, the details do not.
    QVERIFY2(sheets.at(0).bold.contains(rows.value(key == "CallPointList" ? 0 : 3).section(u'|', 0, 0)),
             qPrintable(sheets.at(0).bold.join(u',')));
    QVERIFY(!sheets.at(0).bold.contains("Standard"));
}

void TestReportFiles::reportNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("number");
    // An empty optional stands for "stays text" in the rows below.
    const std::optional<double> text;
    QTest::addRow("a count") << "3" << std::optional<double>(3);
    QTest::addRow("zero") << "0" << std::optional<double>(0);
    QTest::addRow("negative") << "-12" << std::optional<double>(-12);
    QTest::addRow("decimals") << "2.5" << std::optional<double>(2.5);
    // Commas are accepted when they part groups of three digits; "1,23" further down has a group
    // of two and stays text.
    QTest::addRow("thousands") << "1,234,567" << std::optional<double>(1234567);
    QTest::addRow("fifteen digits") << "123456789012345" << std::optional<double>(123456789012345.0);
    // A number cell would change what the report shows: 0012 would turn into 12 and, below, 2.50
    // into 2.5. Such texts are kept as they are.
    QTest::addRow("a code with leading zeros") << "0012" << text;
    QTest::addRow("a call length") << "0:20" << text;
    QTest::addRow("a trailing zero would be lost") << "2.50" << text;
    QTest::addRow("sixteen digits would not be exact") << "1234567890123456" << text;
    QTest::addRow("exponent") << "1e5" << text;
    QTest::addRow("misplaced separator") << "1,23" << text;
    QTest::addRow("a lone point") << "3." << text;
    QTest::addRow("empty") << "" << text;
    QTest::addRow("words") << "Page 1" << text;
}

void TestReportFiles::reportNumber()
{
    QFETCH(QString, text);
    QFETCH(std::optional<double>, number);
    // The leading :: is needed, since the plain name means this test function here.
    QCOMPARE(::reportNumber(text), number);
}

void TestReportFiles::longReportGoesOnToASecondSheet()
{
    // 70,000 detail lines and a few more: over the 65,536 rows of one sheet.
    ReportDocument doc(blackListing(), rooms(70000));
    const QString path = m_dir.filePath("long.xls");
    const Status written = writeReportExcel(doc, path);
    QVERIFY2(written.ok(), qPrintable(written.error));
    QString error;
    const QList<Sheet> sheets = readWorkbook(path, &error);
    QVERIFY2(sheets.size() == 2, qPrintable(error));
    QCOMPARE(sheets.at(0).name, "Ward Listing");
    QCOMPARE(sheets.at(1).name, "Ward Listing (2)");
    // The first sheet is filled to its very last row before the second one begins.
    QCOMPARE(sheets.at(0).rows.size(), 65536);
    // Every line once, in order, across both sheets.
    QRegularExpression row(QStringLiteral("^Bedroom (\\d{5})\\|North$"));
    // Goes up by one with each bedroom row found, through both sheets. A lost, doubled or swapped
    // row makes the next number differ, while titles and the footer do not match the pattern and
    // are passed over.
    int expected = 1;
    for (const Sheet &s : sheets) {
        for (const QString &r : s.rows) {
            const auto m = row.match(r);
            if (m.hasMatch())
                QCOMPARE(m.captured(1).toInt(), expected++);
        }
    }
    // The counter is already one ahead after the last match: 70001 for 70000 rows.
    QCOMPARE(expected - 1, 70000);
    QCOMPARE(sheets.at(1).rows.last(), "*** END OF REPORT ***");
}

void TestReportFiles::failuresKeepTheEarlierFile_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("failingRows"); // else a folder that is not there
    // Two formats with two kinds of failure each give four rows.
    for (const QString format : {"tiff", "xls"}) {
        QTest::addRow("%s, rows fail", qPrintable(format)) << format << true;
        QTest::addRow("%s, no such folder", qPrintable(format)) << format << false;
    }
}

void TestReportFiles::failuresKeepTheEarlierFile()
{
    QFETCH(QString, format);
    QFETCH(bool, failingRows);
    if (failingRows) {
        const QString path = m_dir.filePath("kept." + format);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier");
        }
        // The rows break off with an error while the report is being produced, after a file of the
        // same name already exists.
        ReportDocument doc(blackListing(), std::make_unique<FailingSource>(QStringList{"Point", "Ward"}));
        // The data source's message comes through unchanged, without the path or a prefix that a
        // write error would have.
        QCOMPARE(write(format, doc, path).error, "the server went away");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), "earlier");
        // The trailing * also catches names that begin with the target's, so a partial file left
        // beside it under such a name would fail the comparison.
        QCOMPARE(QDir(m_dir.path()).entryList({"kept." + format + "*"}, QDir::Files),
                 QStringList{f.fileName().section(u'/', -1)});
    } else {
        ReportDocument doc(blackListing(), rooms(3));
        const Status s = write(format, doc, m_dir.filePath("no such folder/report." + format));
        QVERIFY(!s.ok());
        QVERIFY2(s.error.contains("no such folder"), qPrintable(s.error));
        // A failed write must not create the missing folder either.
        QVERIFY(!QFile::exists(m_dir.filePath("no such folder")));
    }
}

void TestReportFiles::tiffScratchDiskFillsPartWay()
{
    // The pages go to a scratch file in the temporary folder before they
    // replace the target. Its disk fills after some pages, while the painting
    // threads are pages ahead: the write stops with libtiff's reason, the
    // earlier file stays, and no scratch file is left on either disk.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    // Mounted over the scratch folder and declared after it, so that it is destroyed first, while
    // the folder still exists.
    Tmpfs disk;
    QVERIFY2(disk.mount(scratch.path(), "64k"), qPrintable("mount failed: " + disk.error()));
    // Kept to be put back later. A null value means the variable was not set, and it is then
    // removed again instead of being set to nothing.
    const QByteArray temporaryFolder = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(scratch.path()));
    // Runs on every way out, including the return made by a failed check. Without it the tests
    // that follow would go on using a temporary folder that has gone.
    const auto restore = qScopeGuard([&temporaryFolder] {
        if (temporaryFolder.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", temporaryFolder);
    });

    const QString path = m_dir.filePath("kept on a full disk.tif");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    // 6000 rows give more than 100 pages, as pagesLetGoAsWritten checks for the same report. In 64
    // KB that leaves under 656 bytes a page, so the disk is full before the last one.
    ReportDocument doc(blackListing(), rooms(6000));
    const Status s = writeReportTiff(doc, path);
    QVERIFY(!s.ok());
    // "Cannot write " has 13 characters and ": " has 2. A text longer than the path plus 15
    // therefore has a reason after the colon.
    QVERIFY2(s.error.startsWith("Cannot write " + path + ": ") && s.error.size() > path.size() + 15,
             qPrintable(s.error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), "earlier");
    QCOMPARE(QDir(m_dir.path()).entryList({"kept on a full disk*"}, QDir::Files), QStringList{f.fileName().section(u'/', -1)});
    // The scratch file is removed on failure as well.
    QCOMPARE(QDir(scratch.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

void TestReportFiles::pagesLetGoAsWritten_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("keepsAll"); // a workbook's columns come from every page at once
    for (const char *extension : {"pdf", "txt", "htm", "rtf", "tif"})
        QTest::addRow("%s", extension) << QString::fromLatin1(extension) << false;
    QTest::addRow("xls") << "xls" << true;
}

void TestReportFiles::pagesLetGoAsWritten()
{
    // The same report from a document that keeps its pages and from one that lets
    // them go as they are written: the same file, and only the last slice left.
    QFETCH(QString, extension);
    QFETCH(bool, keepsAll);
    // Each document owns its data source, so two equal ones are built from the same definition and
    // rows.
    ReportDocument kept(blackListing(), rooms(6000));
    ReportDocument streamed(blackListing(), rooms(6000));
    // Set before the export, because the pages are laid out and let go in the course of it.
    streamed.setKeepPages(false);
    const QString keptPath = m_dir.filePath("kept pages." + extension);
    const QString streamedPath = m_dir.filePath("streamed pages." + extension);
    // The result of exportFormatForPath is dereferenced directly, so an extension added to the
    // data rows must be one it knows.
    const Status a = exportReport(kept, *exportFormatForPath(keptPath), keptPath);
    QVERIFY2(a.ok(), qPrintable(a.error));
    const Status b = exportReport(streamed, *exportFormatForPath(streamedPath), streamedPath);
    QVERIFY2(b.ok(), qPrintable(b.error));
    // The report has to be longer than the 64 pages that may remain below, or letting pages go
    // would not show.
    QVERIFY(kept.pageCount() > 100);
    // The count covers the pages already let go, not just those still held.
    QCOMPARE(streamed.pageCount(), kept.pageCount());
    QCOMPARE(kept.plan().pages.size(), kept.pageCount());
    if (keepsAll) {
        QCOMPARE(streamed.plan().pages.size(), streamed.pageCount());
    } else {
        QVERIFY2(streamed.plan().pages.size() <= 64, qPrintable(QString::number(streamed.plan().pages.size())));
        // firstPage is the index of the first page still held. With 120 pages of which the last 56
        // remain it would be 64, and 64 + 56 gives 120 again.
        QCOMPARE(streamed.plan().firstPage + streamed.plan().pages.size(), streamed.pageCount());
    }

    if (extension == "pdf") {
        // The PDFs are compared by the lines read out of them, not byte by byte like the text
        // formats in the last branch.
        QCOMPARE(pdfLines(streamedPath), pdfLines(keptPath));
    } else if (extension == "tif") {
        // The pages alike; only the page count each page names differs (0: not known
        // while the pages are written).
        QImageReader keptReader(keptPath);
        QImageReader streamedReader(streamedPath);
        QCOMPARE(streamedReader.imageCount(), kept.pageCount());
        // The first page was let go long before the streamed file was finished, and the last
        // belongs to the slice still held.
        for (int page : {0, kept.pageCount() - 1}) {
            QVERIFY(keptReader.jumpToImage(page) && streamedReader.jumpToImage(page));
            QCOMPARE(streamedReader.read(), keptReader.read());
        }
    } else {
        QFile keptFile(keptPath), streamedFile(streamedPath);
        QVERIFY(keptFile.open(QIODevice::ReadOnly) && streamedFile.open(QIODevice::ReadOnly));
        // A plain QVERIFY reports a difference without printing the contents of two long files.
        QVERIFY(streamedFile.readAll() == keptFile.readAll());
    }
}

void TestReportFiles::aPageCountKeepsThePages()
{
    // "Page 3 of 120": the count is known at the end, so every page waits for it.
    ReportDefinition def = blackListing();
    def.pageFooter.height = 300;
    // The field takes no data column; the next line makes the page count its source.
    ReportItem count = makeField("fldPages", QString(), QRect(8000, 0, 1400, 283), FontFace{}, Qt::AlignRight);
    count.source = FieldSource::PageCount;
    // This puts a comma into numbers from 1,000 up, while the check at the end looks for plain
    // digits. The row count must therefore keep the report under 1000 pages.
    count.format = "#,##0";
    def.pageFooter.items << count;
    ReportDocument doc(def, rooms(6000));
    doc.setKeepPages(false);
    // The request to let pages go is overruled by the page count field in the definition.
    QVERIFY(doc.keepsPages());
    const QString path = m_dir.filePath("counted.txt");
    QVERIFY(exportReport(doc, ExportFormat::Text, path).ok());
    QCOMPARE(doc.plan().pages.size(), doc.pageCount());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The count ends one line on each page: a report of 125 pages would contain "125" and a line
    // end 125 times. Detail lines end in "North", so they add no matches.
    QCOMPARE(QString::fromUtf8(f.readAll()).count(QString::number(doc.pageCount()) + "\n"), doc.pageCount());
}

// Runs the slots of the class above. Its Q_OBJECT stands in a source file and not in a header, so
// the moc output has to be included after it.
QTEST_MAIN(TestReportFiles)
#include "tst_reportfiles.moc"
