// The report preview, offscreen, over the call point listing of a real
// database: the first page at once and the rest in slices, lazy painting, the
// page label, zoom and fit, stopping on close, printing to a PDF file read back
// with poppler's tools, and the Export tool writing every page.

#include "ScriptedPrompts.h"
#include "TestDatabases.h"
#include "database/modDatabase.h"
#include "reports/ReportCatalog.h"
#include "reports/frmReportPreview.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Enough call points for several layout slices.
constexpr int kCallPoints = 3000;

// Waits for the program to end and returns its standard output. A program that doesn't start, runs
// past 60 seconds or exits with a non-zero code yields a "<... failed: ...>" string instead, so
// the caller's check for expected text fails and can print the reason.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// The database, connection and folder serve the whole run, while the document, prompts and window
// are made afresh for each test. Data is loaded once in initTestCase(), and the tests only read
// it, so they don't depend on each other's order.
class TestReportPreview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void firstPageAtOnceThenTheRest();
    void pageLabelAndLazyPainting_data();
    void pageLabelAndLazyPainting();
    void zoomSteps_data();
    void zoomSteps();
    void fitToWidthFollowsTheWindow();
    void closingStopsTheLayout();
    void printThroughTheChooser_data();
    void printThroughTheChooser();
    void exportWritesEveryPage();

private:
    std::shared_ptr<ReportDocument> listing() const;
    void open();
    void finishLayout();
    // The accessors and the tests find widgets and actions by object name. Renaming one in the
    // window makes findChild() return null here.
    QLabel *pageLabel() const { return m_window->findChild<QLabel *>("lblPage"); }
    QProgressBar *progress() const { return m_window->findChild<QProgressBar *>("prgLayout"); }
    ReportPageView *view() const { return m_window->findChild<ReportPageView *>("pageView"); }

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
    QTemporaryDir m_dir;
    // The page count from an uninterrupted layout, set in initTestCase(). The sliced layout, the
    // labels, the print range and the PDF files are all measured against it.
    int m_fullCount{0};
    // Shared with the window, so a test can watch pageCount() and rowsRead() while the window lays
    // out the same document.
    std::shared_ptr<ReportDocument> m_document;
    ScriptedPrompts m_prompts;
    // Declared last, so it is destroyed before the prompts, document and connection it works with.
    std::unique_ptr<frmReportPreview> m_window;
};

// Builds the database from nothing. A failed check here keeps Qt Test from running any of the test
// functions.
void TestReportPreview::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QVERIFY(m_db.dropDatabase());
    auto server = m_db.connect(false);
    QCOMPARE(modDatabase::CreateDatabase(*server, m_db.serverString()).error, QString());
    QCOMPARE(modDatabase::UpgradeDatabase(*server, nullptr, "quilmark").error, QString());
    server.reset();
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));
    // Leaves the generated rows as the only call points, so that the page count depends on
    // kCallPoints alone.
    QVERIFY(m_conn->runText("DELETE FROM CallPoints").ok());
    // The recursive query counts from 1 to kCallPoints: 7 becomes value "0007" with the name "Room
    // 7", and the last row is "3000", "Room 3000". Padding to four digits makes text order match
    // numeric order.
    const auto filled = m_conn->runText(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO CallPoints (Value, DisplayValue) SELECT printf('%04d', i), 'Room ' || i FROM n",
        {kCallPoints});
    QVERIFY2(filled.ok(), qPrintable(filled.error));

    // The page count of the same report laid out in one go.
    const auto whole = listing();
    QVERIFY2(whole->layoutAll(), qPrintable(whole->error()));
    m_fullCount = whole->pageCount();
    // The tests also rely on this length: the row "in the middle" shows page index 25, which needs
    // at least 26 pages.
    QVERIFY2(m_fullCount > 40, qPrintable(QString::number(m_fullCount))); // more than one slice
}

// Runs after each test. The window goes first, while the document and prompts it was built with
// still exist; fresh prompts keep one test's messages out of the next test's texts().
void TestReportPreview::cleanup()
{
    m_window.reset();
    m_document.reset();
    m_prompts = ScriptedPrompts();
}

// Creates a new document on each call, so no layout carries over between tests. The fixed print
// time is what the PDF check for "Printed: 15 May 2024" relies on. QVERIFY can't be used in a
// function that returns a value, hence qFatal, which ends the run.
std::shared_ptr<ReportDocument> TestReportPreview::listing() const
{
    ReportRequest request;
    request.key = "CallPointList";
    request.printedAt = QDateTime(QDate(2024, 5, 15), QTime(14, 37, 20));
    auto report = createReport(m_conn, request);
    if (!report.ok())
        qFatal("%s", qPrintable(report.error));
    return std::move(report).value();
}

// Waiting for exposure runs the event loop, so layout slices may already have run when this
// returns.
void TestReportPreview::open()
{
    m_document = listing();
    m_window = std::make_unique<frmReportPreview>(m_document, m_prompts);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// Runs the event loop until the window reports no more work, then compares with the one-go count:
// slicing must neither lose nor add a page.
void TestReportPreview::finishLayout()
{
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->layingOut(), 60000);
    QCOMPARE(m_document->pageCount(), m_fullCount);
}

void TestReportPreview::firstPageAtOnceThenTheRest()
{
    // Built by hand rather than with open(), which would run the event loop before the first page
    // could be checked.
    m_document = listing();
    m_window = std::make_unique<frmReportPreview>(m_document, m_prompts);
    // Before the event loop has run once: the first page only, work going on.
    QCOMPARE(m_document->pageCount(), 1);
    QVERIFY(m_window->layingOut());
    QCOMPARE(pageLabel()->text(), "Page 1 of 1");
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(progress()->isVisible());

    // The macro runs the event loop between its tries, which gives the slices their turn.
    QTRY_VERIFY_WITH_TIMEOUT(m_document->pageCount() > 1, 60000);
    finishLayout();
    QVERIFY(m_document->finished());
    QCOMPARE(pageLabel()->text(), QStringLiteral("Page 1 of %1").arg(m_fullCount));
    QVERIFY(!progress()->isVisible());
    QVERIFY(m_prompts.texts().isEmpty());
}

void TestReportPreview::pageLabelAndLazyPainting_data()
{
    QTest::addColumn<int>("page");
    QTest::addRow("first") << 0;
    QTest::addRow("third") << 2;
    QTest::addRow("in the middle") << 25;
}

void TestReportPreview::pageLabelAndLazyPainting()
{
    QFETCH(int, page);
    open();
    // The page must exist before it can be shown, and the label's total is settled only once
    // layout ends.
    finishLayout();
    m_window->showPage(page);
    QCOMPARE(m_window->currentPage(), page);
    QCOMPARE(pageLabel()->text(), QStringLiteral("Page %1 of %2").arg(page + 1).arg(m_fullCount));

    // Painting the view paints the pages in sight only.
    view()->repaint();
    // repaint() paints at once instead of queueing, so the list reflects the page just scrolled
    // to.
    const QList<int> painted = view()->paintedPages();
    QVERIFY(!painted.isEmpty());
    QCOMPARE(painted.first(), page);
    QVERIFY2(painted.size() <= 3, qPrintable(QString::number(painted.size())));
}

void TestReportPreview::zoomSteps_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<qreal>("zoom");
    QTest::addRow("in") << QStringList{"in"} << 1.25;
    QTest::addRow("out") << QStringList{"out"} << 0.75;
    // The steps are uneven: three of 0.25 would give 1.75, not 2.0.
    QTest::addRow("in three times") << QStringList{"in", "in", "in"} << 2.0;
    QTest::addRow("out and back") << QStringList{"out", "out", "in"} << 0.75;
    QTest::addRow("out past the smallest") << QStringList(6, "out") << 0.25;
    QTest::addRow("in past the largest") << QStringList(10, "in") << 4.0;
    // Zooming in from between two steps goes to the next one up, 0.75, and doesn't add 0.25 to
    // reach 0.85.
    QTest::addRow("in from a fitted width") << QStringList{"set 0.6", "in"} << 0.75;
}

void TestReportPreview::zoomSteps()
{
    QFETCH(QStringList, steps);
    QFETCH(qreal, zoom);
    open();
    QCOMPARE(m_window->zoom(), 1.0);
    // The view is one page wide plus a gap on either side. Taking off both gaps leaves the part
    // that scales; the check below allows one pixel for rounding.
    const int pageWidth100 = view()->width() - 2 * ReportPageView::kGap;
    QAction *in = m_window->findChild<QAction *>("actZoomIn");
    QAction *out = m_window->findChild<QAction *>("actZoomOut");
    for (const QString &step : steps) {
        if (step == "in")
            in->trigger();
        else if (step == "out")
            out->trigger();
        else
            m_window->setZoom(step.section(' ', 1).toDouble());
    }
    QCOMPARE(m_window->zoom(), zoom);
    // The pages are drawn at that scale.
    QVERIFY(qAbs(view()->width() - 2 * ReportPageView::kGap - pageWidth100 * zoom) <= 1);
    view()->repaint();
    // If nothing was painted, value() gives -1 and the comparison fails cleanly.
    QCOMPARE(view()->paintedPages().value(0, -1), 0); // the page in view stays in view
}

void TestReportPreview::fitToWidthFollowsTheWindow()
{
    open();
    auto *scroll = m_window->findChild<QScrollArea *>("scrPages");
    m_window->findChild<QAction *>("actFitWidth")->trigger();
    // Fitted means no wider than the viewport and at most 40 pixels short of it.
    const auto fits = [&] {
        const int viewport = scroll->viewport()->width();
        return view()->width() <= viewport && view()->width() >= viewport - 40;
    };
    QVERIFY2(fits(), qPrintable(QStringLiteral("%1 in %2").arg(view()->width()).arg(scroll->viewport()->width())));
    const qreal narrow = m_window->zoom();

    m_window->resize(m_window->width() + 400, m_window->height());
    QTRY_VERIFY(m_window->zoom() > narrow);
    QVERIFY(fits());

    // A chosen zoom ends the fitting.
    m_window->findChild<QAction *>("actZoomIn")->trigger();
    const qreal chosen = m_window->zoom();
    m_window->resize(m_window->width() - 300, m_window->height());
    // Waits until the narrower viewport has taken effect. Without this, the zoom could be compared
    // before the window had reacted to the resize.
    QTRY_COMPARE(scroll->viewport()->width() < view()->width(), true);
    QCOMPARE(m_window->zoom(), chosen);
}

// Uses rowsRead() as the measure of progress: it must grow while the window is open and stand
// still after closing.
void TestReportPreview::closingStopsTheLayout()
{
    open();
    const qint64 atOpen = m_document->rowsRead();
    QTRY_VERIFY(m_document->rowsRead() > atOpen); // the slices run
    m_window->close();
    const qint64 atClose = m_document->rowsRead();
    // The layout must be cut off midway; a finished document would read no more rows anyway, and
    // the check below would prove nothing.
    QVERIFY(!m_document->finished());
    // A zero-timer slice would run in any of these rounds.
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
    QCOMPARE(m_document->rowsRead(), atClose);
    QVERIFY(!m_window->layingOut());
}

void TestReportPreview::printThroughTheChooser_data()
{
    QTest::addColumn<int>("from"); // 0: every page; -1: the chooser is cancelled
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    // Printed before the layout has finished: every page still comes out.
    QTest::addRow("every page") << 0 << 0
                                << QStringList{"Call Point Listing", "Room 1", QStringLiteral("Room %1").arg(kCallPoints),
                                               "*** End of Report ***", "Printed: 15 May 2024"}
                                << QStringList{};
    // The line break in "Page 1\n" keeps it from matching "Page 10" and the like. The title and
    // end mark are expected only outside this range.
    QTest::addRow("pages 2 to 3") << 2 << 3 << QStringList{"Page 2", "Page 3"}
                                  << QStringList{"Call Point Listing", "Page 1\n", "Page 4",
                                                 "*** End of Report ***"};
    QTest::addRow("cancelled") << -1 << 0 << QStringList{} << QStringList{};
}

void TestReportPreview::printThroughTheChooser()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    // Each data row has its own file, removed beforehand so that a file left from earlier can't
    // upset the check after a cancelled print.
    const QString path = m_dir.filePath(QStringLiteral("listing %1.pdf").arg(QTest::currentDataTag()));
    QFile::remove(path);
    open();
    int offered = 0;
    // Stands in for the print dialog: it notes the last page preset on the printer, then sends the
    // output to a PDF file. Returning false means cancelled.
    m_window->setPrinterChooser([&](QPrinter &printer, QWidget *) {
        offered = printer.toPage();
        if (from < 0)
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        if (from > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(from, to);
        }
        return true;
    });
    m_window->findChild<QAction *>("actPrint")->trigger();
    QCOMPARE(offered, m_fullCount); // the dialog is offered every page
    QVERIFY(m_prompts.texts().isEmpty());
    if (from < 0) {
        QVERIFY(!QFile::exists(path));
        return;
    }
    // Both ends of the range count: pages 2 to 3 give 3 - 2 + 1 = 2.
    const int pages = from > 0 ? to - from + 1 : m_fullCount;
    const QString info = run("pdfinfo", {path});
    // The closing line break makes the number match whole, so 2 doesn't pass for 20.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages))), qPrintable(info));
    // -layout keeps columns apart with runs of spaces, which are squeezed to one so that the
    // phrases match; "-" sends the text to standard output.
    const QString text = run("pdftotext", {"-layout", path, "-"}).replace(QRegularExpression(" +"), " ");
    for (const QString &t : present)
        QVERIFY2(text.contains(t), qPrintable(t));
    for (const QString &t : absent)
        QVERIFY2(!text.contains(t), qPrintable(t));
}

void TestReportPreview::exportWritesEveryPage()
{
    // Export while the pages are still being laid out: the file has all of
    // them, and the window knows the layout is done.
    open();
    QVERIFY(m_window->layingOut());
    const QString path = m_dir.filePath("listing export.pdf");
    // Queued before the trigger, as the answer to the "Save As" prompt.
    m_prompts.queueFileName(path);
    m_window->findChild<QAction *>("actExport")->trigger();
    QCOMPARE(m_prompts.texts(), (QStringList{"Save As", "Your report has been saved to " + path}));
    QVERIFY(!m_window->layingOut());
    QCOMPARE(m_document->pageCount(), m_fullCount);
    QCOMPARE(pageLabel()->text(), QStringLiteral("Page 1 of %1").arg(m_fullCount));
    const QString info = run("pdfinfo", {path});
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(m_fullCount))), qPrintable(info));

    // The export checks are done by this point; only the picture depends on the variable.
    const QString folder = qEnvironmentVariable("QUORVEL_SHOTS");
    if (folder.isEmpty())
        QSKIP("QUORVEL_SHOTS names no folder for the picture");
    finishLayout();
    m_window->showPage(0);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(m_window->grab().save(folder + "/11b-preview.png"));
}

// The .moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestReportPreview)
#include "tst_reportpreview.moc"
