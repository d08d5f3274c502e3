#include "ReportExport.h"

#include "ReportDocument.h"
#include "ReportHtml.h"
#include "ReportRtf.h"
#include "ReportText.h"

#include <QFileInfo>

std::optional<ExportFormat> exportFormatForPath(const QString &path)
{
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
        return Status::failure(QStringLiteral("Excel export is not built yet")); // joined with the TIFF/Excel writers
    case ExportFormat::Html:
        return writeReportHtml(document, path);
    case ExportFormat::Tiff:
        return Status::failure(QStringLiteral("TIFF export is not built yet")); // joined with the TIFF/Excel writers
    }
    return Status::failure(QStringLiteral("Unknown export format"));
}
