/*
 * Shows a laid-out report on screen, one page under the other, and passes it on to the printer or
 * the export. A zero-interval timer drives layoutSlice, which asks the shared document for more
 * pages and, through pagesChanged, resizes and repaints the view and refreshes the page label. The
 * view holds only a reference to the document and asks it to paint the pages in the exposed area.
 * Zoom is clamped by the window and then given to the view, whose page geometry the scrolling
 * relies on. The window needs a non-null document, and lays out, paints and prints on its own
 * thread.
 */
#include "frmReportPreview.h"

#include "platform/AsyncTask.h"
#include "widgets/ScreenFit.h"

#include "frmActiveReportsExport.h"
#include "platform/Prompts.h"
#include "reports/ReportDocument.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Pages laid out per slice: enough to finish a long report soon, few enough
// that a slice never holds up the window noticeably.
constexpr int kSlicePages = 20;
constexpr qreal kMinZoom = 0.1;
constexpr qreal kMaxZoom = 8.0;
// Must stay in ascending order: zoomIn searches from the front for the first larger step, zoomOut
// from the back for the first smaller one.
constexpr std::array<qreal, 9> kZoomSteps{0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};

// The default printer chooser; the user's choices stay in the printer object, where print() reads
// them. The upper limit is at least 1, so a report without pages still gives a valid range.
bool systemPrintDialog(QPrinter &printer, int pageCount, QWidget *parent)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setMinMax(1, std::max(1, pageCount));
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

ReportPageView::ReportPageView(const ReportDocument &document, QWidget *parent)
    : QWidget(parent), m_document{document}
{
    setObjectName(QStringLiteral("pageView"));
    setAutoFillBackground(false);
    updateSize();
}

// The definition gives the page in twips, 1440 to the inch, and the logical DPI turns them into
// pixels: 12240 twips are 8.5 inches, or 816 pixels at 96 DPI.
QSizeF ReportPageView::pageSize() const
{
    const QSize twips = m_document.definition().pageSize;
    return {twips.width() / 1440.0 * logicalDpiX(), twips.height() / 1440.0 * logicalDpiY()};
}

int ReportPageView::pageStep() const
{
    return int(std::lround(pageSize().height() * m_zoom)) + kGap;
}

int ReportPageView::pageTop(int page) const
{
    return kGap + page * pageStep();
}

// The inverse of pageTop. The gap under a page counts as part of that page: with a step of 540, y
// = 551 gives page 0 and y = 552 gives page 1. Positions outside the pages are clamped to the
// first or last.
int ReportPageView::pageAt(int y) const
{
    const int count = m_document.pageCount();
    if (count == 0)
        return 0;
    return std::clamp((y - kGap) / pageStep(), 0, count - 1);
}

void ReportPageView::setZoom(qreal zoom)
{
    m_zoom = zoom;
    updateSize();
    update();
}

void ReportPageView::updateSize()
{
    const int width = int(std::lround(pageSize().width() * m_zoom)) + 2 * kGap;
    // Room for one page is kept even before a page exists. A step ends in a gap, so the leading
    // kGap makes the space above the first page equal to that below the last.
    const int height = kGap + std::max(1, m_document.pageCount()) * pageStep();
    if (size() != QSize(width, height))
        resize(width, height);
}

void ReportPageView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Dark));
    m_painted.clear();
    const int count = m_document.pageCount();
    if (count == 0)
        return;
    const QSize pagePixels(int(std::lround(pageSize().width() * m_zoom)),
                           int(std::lround(pageSize().height() * m_zoom)));
    const int first = pageAt(event->rect().top());
    for (int page = first; page < count; ++page) {
        const QRect pageRect(QPoint(std::max(kGap, (width() - pagePixels.width()) / 2), pageTop(page)), pagePixels);
        if (pageRect.top() > event->rect().bottom())
            break;
        if (!pageRect.intersects(event->rect()))
            continue;
        painter.fillRect(pageRect, Qt::white);
        painter.setPen(palette().color(QPalette::Shadow));
        // drawRect with a one pixel pen reaches one pixel past the right and bottom edges, so
        // moving only the left and top puts the whole frame just outside the page.
        painter.drawRect(pageRect.adjusted(-1, -1, 0, 0));
        painter.save();
        painter.setClipRect(pageRect);
        painter.translate(pageRect.topLeft());
        // Scaled after the move, so the page's corner stays on a whole pixel while the document
        // paints in unzoomed coordinates. The restore below undoes clip, move and scale before the
        // next page.
        painter.scale(m_zoom, m_zoom);
        m_document.paintPage(page, painter);
        painter.restore();
        m_painted << page;
    }
}

frmReportPreview::frmReportPreview(std::shared_ptr<ReportDocument> document, Prompts &prompts, QWidget *parent)
    : QMainWindow(parent), m_document{std::move(document)}, m_prompts{prompts}
{
    setObjectName(QStringLiteral("frmReportPreview"));
    setWindowTitle(m_document->definition().title);
    m_chooser = [this](QPrinter &printer, QWidget *owner) {
        return systemPrintDialog(printer, m_document->pageCount(), owner);
    };

    QToolBar *tools = addToolBar(QStringLiteral("Preview"));
    tools->setObjectName(QStringLiteral("tbrPreview"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto action = [&](const char *name, const QString &text, const QKeySequence &keys) {
        QAction *a = tools->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(keys);
        return a;
    };
    actPrint = action("actPrint", QStringLiteral("&Print..."), QKeySequence::Print);
    actExport = action("actExport", QStringLiteral("&Export..."), QKeySequence());
    tools->addSeparator();
    actZoomOut = action("actZoomOut", QStringLiteral("Zoom &Out"), QKeySequence::ZoomOut);
    actZoomIn = action("actZoomIn", QStringLiteral("Zoom &In"), QKeySequence::ZoomIn);
    actFitWidth = action("actFitWidth", QStringLiteral("&Fit Width"), QKeySequence());
    connect(actPrint, &QAction::triggered, this, &frmReportPreview::print);
    connect(actExport, &QAction::triggered, this, &frmReportPreview::exportReport);
    connect(actZoomIn, &QAction::triggered, this, &frmReportPreview::zoomIn);
    connect(actZoomOut, &QAction::triggered, this, &frmReportPreview::zoomOut);
    connect(actFitWidth, &QAction::triggered, this, &frmReportPreview::fitToWidth);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scrPages"));
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_view = new ReportPageView(*m_document, m_scroll);
    m_scroll->setWidget(m_view);
    setCentralWidget(m_scroll);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updatePageLabel(); });

    lblPage = new QLabel(this);
    lblPage->setObjectName(QStringLiteral("lblPage"));
    prgLayout = new QProgressBar(this);
    prgLayout->setObjectName(QStringLiteral("prgLayout"));
    // The number of rows is not known ahead, so the bar only shows that work goes on.
    prgLayout->setRange(0, 0);
    prgLayout->setMaximumWidth(160);
    prgLayout->setToolTip(QStringLiteral("Laying out the pages"));
    statusBar()->addWidget(lblPage, 1);
    statusBar()->addPermanentWidget(prgLayout);

    fitToScreen(this, QSize(900, 1000));

    connect(&m_layoutTimer, &QTimer::timeout, this, &frmReportPreview::layoutSlice);
    m_layoutTimer.setInterval(0);
    // The first page at once; the rest from the event loop.
    if (!m_document->layoutPages(1)) {
        pagesChanged();
        prgLayout->hide();
        // Shown from the event loop, so the constructor returns first. With this as context, the
        // call is dropped if the window is destroyed before.
        QTimer::singleShot(0, this, [this] {
            m_prompts.message(QStringLiteral("The report could not be made: %1").arg(m_document->error()), {},
                              Prompts::Icon::Critical);
        });
        return;
    }
    pagesChanged();
    if (m_document->finished())
        prgLayout->hide();
    else
        m_layoutTimer.start();
}

frmReportPreview::~frmReportPreview()
{
    stopLayout();
    // A year's report holds a plan of a gigabyte, whose freeing would hold this thread
    // (which reads the serial line) for most of a second: a finished one is let go on a
    // thread of its own, its rows' connection closed here first, on the thread that used it.
    if (m_document && m_document.use_count() == 1 && m_document->finished()) {
        delete m_view; // it paints from the document
        m_view = nullptr;
        m_document->releaseData();
        // qApp is the receiver because this window will be gone when the job ends. Moving the
        // pointer makes the job the document's sole owner.
        AsyncTask::runThenCallback(
            qApp, [document = std::move(m_document)]() mutable { document.reset(); }, [] {});
    }
}

void frmReportPreview::layoutSlice()
{
    // layoutPages counts from the start of the report, not from where it stands.
    const bool ok = m_document->layoutPages(m_document->pageCount() + kSlicePages);
    pagesChanged();
    if (!ok) {
        // Stopped before the message, so no further slice can start while it is up.
        stopLayout();
        m_prompts.message(QStringLiteral("The report could not be made: %1").arg(m_document->error()), {},
                          Prompts::Icon::Critical);
    } else if (m_document->finished()) {
        stopLayout();
    }
}

// May be called repeatedly. It ends the slices without finishing the report, so layingOut() being
// false does not mean that the document is complete.
void frmReportPreview::stopLayout()
{
    m_layoutTimer.stop();
    if (prgLayout)
        prgLayout->hide();
}

void frmReportPreview::pagesChanged()
{
    m_view->updateSize();
    m_view->update();
    updatePageLabel();
}

// Adds back the gap that showPage takes off, so the two agree: with a step of 540, showPage(2)
// scrolls to 1080, and pageAt(1092) gives page 2 again.
int frmReportPreview::currentPage() const
{
    return m_view->pageAt(m_scroll->verticalScrollBar()->value() + ReportPageView::kGap);
}

void frmReportPreview::updatePageLabel()
{
    lblPage->setText(QStringLiteral("Page %1 of %2").arg(currentPage() + 1).arg(std::max(1, m_document->pageCount())));
}

// The scroll bar limits the value, so a page near the end may not reach the top, and the label
// then names the page that did. It is set here too because an unchanged value emits no signal.
void frmReportPreview::showPage(int page)
{
    m_scroll->verticalScrollBar()->setValue(m_view->pageTop(page) - ReportPageView::kGap);
    updatePageLabel();
}

// Measures the viewport as it would be without scroll bars, so the result does not change when one
// comes or goes. With 900 pixels, a bar of 16 and a page 816 wide, (900 - 24 - 16) / 816 gives
// about 1.05.
qreal frmReportPreview::widthFitZoom() const
{
    int available = m_scroll->maximumViewportSize().width() - 2 * ReportPageView::kGap;
    // Leave room for the vertical scroll bar that a long report needs.
    available -= m_scroll->verticalScrollBar()->sizeHint().width();
    return std::clamp(available / m_view->pageSize().width(), kMinZoom, kMaxZoom);
}

// Ends fit-to-width and keeps the current page at the top, though not the offset within it. The
// page must be read before the view takes the new zoom, because pageAt measures with the current
// step.
void frmReportPreview::setZoom(qreal zoom)
{
    m_fitWidth = false;
    const int page = currentPage();
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    m_view->setZoom(m_zoom);
    showPage(page);
}

void frmReportPreview::zoomIn()
{
    // The tolerance keeps a zoom that differs from a step only by rounding from choosing that step
    // again. A fitted 1.05 goes on to 1.25.
    const auto next = std::find_if(kZoomSteps.begin(), kZoomSteps.end(), [this](qreal z) { return z > m_zoom + 1e-6; });
    setZoom(next == kZoomSteps.end() ? kZoomSteps.back() : *next);
}

void frmReportPreview::zoomOut()
{
    const auto next = std::find_if(kZoomSteps.rbegin(), kZoomSteps.rend(), [this](qreal z) { return z < m_zoom - 1e-6; });
    setZoom(next == kZoomSteps.rend() ? kZoomSteps.front() : *next);
}

void frmReportPreview::fitToWidth()
{
    setZoom(widthFitZoom());
    // Set after setZoom, which clears it. While it holds, resizeEvent fits the page again.
    m_fitWidth = true;
}

void frmReportPreview::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_fitWidth)
        fitToWidth();
}

void frmReportPreview::closeEvent(QCloseEvent *event)
{
    stopLayout();
    QMainWindow::closeEvent(event);
}

void frmReportPreview::print()
{
    if (!m_document->error().isEmpty()) {
        m_prompts.message(QStringLiteral("The report could not be made: %1").arg(m_document->error()), {},
                          Prompts::Icon::Critical);
        return;
    }
    if (!m_document->finished()) {
        // The print dialog offers the page range, so every page must be known.
        stopLayout();
        const bool ok = m_document->layoutAll();
        pagesChanged();
        if (!ok) {
            m_prompts.message(QStringLiteral("The report could not be made: %1").arg(m_document->error()), {},
                              Prompts::Icon::Critical);
            return;
        }
    }
    const int count = m_document->pageCount();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_document->definition().title);
    printer.setCreator(QStringLiteral("Quorvel"));
    const QSize twips = m_document->definition().pageSize;
    printer.setPageLayout(QPageLayout(QPageSize(QSizeF(twips.width() / 1440.0, twips.height() / 1440.0), QPageSize::Inch),
                                      QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    // The report places its own margins: paint from the corner of the paper.
    printer.setFullPage(true);
    printer.setFromTo(1, count);
    if (!m_chooser(printer, this))
        return;

    int first = 0;
    int last = count - 1;
    // The dialog counts pages from 1, the document from 0, and a bound of 0 is one not set: pages
    // 3 to 5 become 2 to 4. An end before the start is raised to it, so 5 to 3 prints page 5
    // alone.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::clamp(printer.fromPage() - 1, 0, count - 1);
        last = std::clamp(printer.toPage() > 0 ? printer.toPage() - 1 : last, first, count - 1);
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        m_prompts.message(QStringLiteral("The report could not be printed."), {}, Prompts::Icon::Critical);
        return;
    }
    for (int page = first; page <= last; ++page) {
        // begin() has already opened the first sheet, so a newPage before it would put out a blank
        // one. If newPage fails, end() below still closes the job.
        if (page > first && !printer.newPage())
            break;
        m_document->paintPage(page, painter);
    }
    if (!painter.end())
        m_prompts.message(QStringLiteral("The report could not be printed."), {}, Prompts::Icon::Critical);
}

void frmReportPreview::exportReport()
{
    // The writers lay out the pages still to come; the view shows them after.
    frmActiveReportsExport(m_prompts).Export(*m_document);
    pagesChanged();
    // After a cancelled export the document may be unfinished and without an error; the timer then
    // goes on with its slices.
    if (m_document->finished() || !m_document->error().isEmpty())
        stopLayout();
}
