#pragma once

#include "PagePlan.h"
#include "ReportDataSource.h"
#include "ReportLayout.h"
#include "ReportModel.h"

#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class QPainter;
class QSaveFile;

// A report to show, print or write: its definition, its rows and the plan its
// layout made. Pages are laid out on demand (layoutPages) and painted one at a
// time, so nothing but the plan grows with the report.
class ReportDocument
{
public:
    ReportDocument(ReportDefinition definition, std::unique_ptr<ReportDataSource> source);
    ~ReportDocument();
    Q_DISABLE_COPY_MOVE(ReportDocument)

    const ReportDefinition &definition() const { return m_def; }

    // Lays out until `pages` pages are done or the report ends; false on a data failure.
    bool layoutPages(int pages) { return m_layout.layoutPages(pages); }
    bool layoutAll() { return m_layout.layoutAll(); }
    bool finished() const { return m_layout.finished(); }
    // Lets go of the rows' source (a query and its connection) once the layout is done
    // with it, on the thread that read it; the plan stays.
    void releaseData() { m_source->release(); }
    QString error() const { return m_layout.error(); }
    qint64 rowsRead() const { return m_layout.rowsRead(); }

    // Pages laid out so far (all of them once finished()), those let go included.
    int pageCount() const { return m_layout.plan().pageCount(); }
    const PagePlan &plan() const { return m_layout.plan(); }

    // Whether the pages stay after they were written (they do by default: a preview
    // shows them). A document that lets them go is written by the writers as it is
    // laid out, a slice of pages at a time, so an export's memory does not grow with
    // the page count. A report that prints the number of pages keeps them anyway.
    void setKeepPages(bool keep) { m_keepPages = keep; }
    bool keepsPages() const { return m_keepPages || m_layout.countsPages(); }
    // Lets go of the pages before `page`, unless the document keeps its pages.
    void pagesWritten(int page);

    // Paints one page (0-based) at the painter's device resolution, the page's
    // top left corner at the painter's origin. The painter's own transform
    // (a preview's zoom) applies on top.
    void paintPage(int page, QPainter &painter) const;

private:
    ReportDefinition m_def;
    std::unique_ptr<ReportDataSource> m_source;
    ReportLayout m_layout;
    bool m_keepPages{true};
};

// Paints one page of a plan (see ReportDocument::paintPage).
void paintPlanPage(const PagePlan &plan, int page, QPainter &painter);

// Lays out the whole report and writes it to a PDF file, one page per page; the
// file is replaced only when every page was written.
Status writeReportPdf(ReportDocument &document, const QString &path);

// What every writer does first: the whole report laid out (unless the document lets
// its pages go as they are written: then nothing yet), then its file opened, to
// take the place of the old one only when it is complete (QSaveFile's commit).
Status layOutAndOpen(ReportDocument &document, QSaveFile &file);
// Lays the report out a slice of pages at a time and hands each slice's new pages
// [from, to) to `write`; pages written are let go unless the document keeps them.
// A failure of the layout or of `write` ends it.
Status forEachSlice(ReportDocument &document, const std::function<Status(int from, int to)> &write);
// Hands every page (from 0) to `write` in order, laying the report out as it goes,
// a slice of pages at a time; pages written are let go unless the document keeps
// them. A failure of the layout or of `write` ends it.
Status forEachPage(ReportDocument &document, const std::function<Status(int page)> &write);
// Copies what `from` holds, from its start, to the end of `file` (a writer whose
// head can only be written once every page is: the pages go to a scratch file first).
Status appendScratch(QIODevice &from, QSaveFile &file, const QString &path);
// The writers' one message for a file they cannot write.
Status cannotWrite(const QString &path, const QString &why);
// What every writer does last: writes out what the file still buffers, then puts
// it in place of the old one. A write that failed on the way (a full disk) keeps
// the old file and gives the system's reason.
Status commitReportFile(QSaveFile &file, const QString &path);
