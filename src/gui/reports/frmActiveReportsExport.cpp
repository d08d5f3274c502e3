/*
 * Saves a report to a file the user names, in the format that the name's extension selects. Export
 * asks for the path, formatOfName maps it to a format and exportReport writes the file. A
 * cancelled dialog ends the run silently; a refused name or a failed write ends it with a beep and
 * a message. The filter picked in the dialog has no say in the format.
 */
#include "frmActiveReportsExport.h"

#include "platform/Prompts.h"
#include "reports/ReportDocument.h"

#include <QCursor>
#include <QDir>
#include <QGuiApplication>

#include <array>
#include <utility>

namespace {

const QString kMessageTitle = QStringLiteral("Export Report Message");

} // namespace

QStringList frmActiveReportsExport::filters()
{
    // Each extension here has an entry in formatOfName; a new filter needs one too, or its files
    // are refused.
    return {QStringLiteral("Adobe Acrobat Format (*.pdf)"), QStringLiteral("Rich Text Format (*.rtf)"),
            QStringLiteral("Text Format (*.txt)"),          QStringLiteral("Excel Format (*.xls)"),
            QStringLiteral("HTML Format (*.htm)"),          QStringLiteral("TIFF Format (*.tif)")};
}

std::optional<ExportFormat> frmActiveReportsExport::formatOfName(const QString &path)
{
    // Only the part after the last slash is checked, so dots in folder names don't count.
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype firstDot = name.indexOf(u'.');
    // A second dot is refused: sales.pdf passes, sales.v2.pdf gives no format.
    if (firstDot >= 0 && name.indexOf(u'.', firstDot + 1) >= 0)
        return std::nullopt;
    static const std::array<std::pair<QStringView, ExportFormat>, 6> kExtensions{{
        {u".PDF", ExportFormat::Pdf},
        {u".RTF", ExportFormat::Rtf},
        {u".TXT", ExportFormat::Text},
        {u".XLS", ExportFormat::Excel},
        {u".HTM", ExportFormat::Html},
        {u".TIF", ExportFormat::Tiff},
    }};
    // Compares exactly four characters, whatever their case: sales.pdf yields .PDF and matches,
    // sales.html yields HTML and doesn't.
    const QString last = path.trimmed().right(4).toUpper();
    for (const auto &[extension, format] : kExtensions) {
        if (last == extension)
            return format;
    }
    return std::nullopt;
}

void frmActiveReportsExport::Export(ReportDocument &report)
{
    Prompts::SaveFileDialog dialog;
    dialog.caption = QStringLiteral("Save As");
    dialog.folder = QDir::homePath();
    dialog.fileName = QStringLiteral("Export");
    dialog.filters = filters();
    dialog.confirmOverwrite = false;
    const QString path = m_prompts.saveFileName(dialog);
    if (path.isEmpty())
        return;
    const std::optional<ExportFormat> format = formatOfName(path);
    if (!format) {
        m_prompts.beep();
        m_prompts.message(QStringLiteral("Invalid File Name"), kMessageTitle, Prompts::Icon::Warning);
        return;
    }
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const Status written = exportReport(report, *format, path);
    // Restored before either message, so the wait cursor doesn't stay on while the user answers
    // the box.
    QGuiApplication::restoreOverrideCursor();
    if (!written) {
        m_prompts.beep();
        m_prompts.message(written.error, QStringLiteral("Error Message"), Prompts::Icon::Critical);
        return;
    }
    m_prompts.message(QStringLiteral("Your report has been saved to ") + path, kMessageTitle,
                      Prompts::Icon::Information);
}
