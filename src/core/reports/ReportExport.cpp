/*
 * Picks the export format from a file name's extension and hands the document to the writer for
 * that format. The two functions are independent: exportReport follows the format it is given and
 * does not look at the path's extension.
 */
#include "ReportExport.h"

#include "ReportDocument.h"
#include "ReportExcel.h"
#include "ReportHtml.h"
#include "ReportRtf.h"
#include "ReportText.h"
#include "ReportTiff.h"

#include <QFileInfo>

std::optional<ExportFormat> exportFormatForPath(const QString &path)
{
    // The part after the last dot decides: "calls.old.PDF" gives Pdf, "calls.pdf.bak" gives none.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"pdf")
        return ExportFormat::Pdf;
    if (suffix == u"rtf")
        return ExportFormat::Rtf;
    if (suffix == u"txt")
        return ExportFormat::Text;
    if (suffix == u"xls")
        return ExportFormat::Excel;
    if (suffix == u"htm" || suffix == u"html")
        return ExportFormat::Html;
    if (suffix == u"tif" || suffix == u"tiff")
        return ExportFormat::Tiff;
    return std::nullopt;
}

Status exportReport(ReportDocument &document, ExportFormat format, const QString &path)
{
    switch (format) {
    case ExportFormat::Pdf:
        return writeReportPdf(document, path);
    case ExportFormat::Rtf:
        return writeReportRtf(document, path);
    case ExportFormat::Text:
        return writeReportText(document, path);
    case ExportFormat::Excel:
        return writeReportExcel(document, path);
    case ExportFormat::Html:
        return writeReportHtml(document, path);
    case ExportFormat::Tiff:
        return writeReportTiff(document, path);
    }
    // Reached only with a value outside the enumerators, such as a cast integer.
    return Status::failure(QStringLiteral("Unknown export format"));
}
