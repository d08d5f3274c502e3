#pragma once

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>

class Prompts;
class QAction;
class QLabel;
class QPrinter;
class QProgressBar;
class QScrollArea;
class ReportDocument;
class ReportPageView;

// Shows a report page by page. The first page is laid out at once; the rest is
// laid out in slices between events, so a report of thousands of pages opens
// without a wait and the window answers while it grows. Only the pages in view
// are painted. Closing the window stops the layout.
class frmReportPreview : public QMainWindow
{
    Q_OBJECT

public:
    // Asks the user for a printer (the system's print dialog by default);
    // false when the user cancelled.
    using PrinterChooser = std::function<bool(QPrinter &printer, QWidget *parent)>;

    frmReportPreview(std::shared_ptr<ReportDocument> document, Prompts &prompts, QWidget *parent = nullptr);
    ~frmReportPreview() override;
    Q_DISABLE_COPY_MOVE(frmReportPreview)

    const ReportDocument &document() const { return *m_document; }
    // The scale of the pages against their printed size (1.0 is 100 %).
    qreal zoom() const { return m_zoom; }
    // The page at the top of the view, from 0.
    int currentPage() const;
    // Whether more pages are still being laid out.
    bool layingOut() const { return m_layoutTimer.isActive(); }

    void setPrinterChooser(PrinterChooser chooser) { m_chooser = std::move(chooser); }

    void zoomIn();
    void zoomOut();
    void fitToWidth();
    void setZoom(qreal zoom);
    // Brings a page (from 0) to the top of the view.
    void showPage(int page);
    // Lays out what is left, asks for a printer and prints the pages it asks for.
    void print();
    // Asks for a file and writes every page to it, in the format its extension names.
    void exportReport();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutSlice();
    void stopLayout();
    void pagesChanged();
    void updatePageLabel();
    qreal widthFitZoom() const;

    std::shared_ptr<ReportDocument> m_document;
    Prompts &m_prompts;
    PrinterChooser m_chooser;
    qreal m_zoom{1.0};
    bool m_fitWidth{false};
    QTimer m_layoutTimer;

    QScrollArea *m_scroll{nullptr};
    ReportPageView *m_view{nullptr};
    QAction *actPrint{nullptr};
    QAction *actExport{nullptr};
    QAction *actZoomIn{nullptr};
    QAction *actZoomOut{nullptr};
    QAction *actFitWidth{nullptr};
    QLabel *lblPage{nullptr};
    QProgressBar *prgLayout{nullptr};
};

// The pages of a report one under the other, each painted only when it shows.
class ReportPageView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kGap = 12; // pixels around and between pages

    explicit ReportPageView(const ReportDocument &document, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ReportPageView)

    void setZoom(qreal zoom);
    // Resizes the view to the pages laid out so far.
    void updateSize();
    // One page's size in pixels at 100 %.
    QSizeF pageSize() const;
    // The top of a page (from 0) in the view at the current zoom.
    int pageTop(int page) const;
    int pageAt(int y) const;
    // The pages the last paint drew, in order.
    const QList<int> &paintedPages() const { return m_painted; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int pageStep() const;

    const ReportDocument &m_document;
    qreal m_zoom{1.0};
    QList<int> m_painted;
};
