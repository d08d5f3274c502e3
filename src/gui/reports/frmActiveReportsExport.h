#pragma once

#include "reports/ReportExport.h"

#include <QString>
#include <QStringList>

#include <optional>

class Prompts;
class ReportDocument;

// Export of a report to a file, from the preview's Export... tool: asks for the
// file name in a save-file dialog, checks the name and writes the report in the
// format its extension names. Shows no window of its own.
class frmActiveReportsExport
{
public:
    explicit frmActiveReportsExport(Prompts &prompts) : m_prompts{prompts} {}

    // The dialog's file type lines, PDF first.
    static QStringList filters();
    // The format a chosen path names, or none for an invalid file name: a name
    // (the last part of the path) with a "." after the one that starts its
    // extension, or a path whose last four characters (blanks trimmed, letter
    // case ignored) are not .PDF .RTF .TXT .XLS .HTM or .TIF. Dots in the
    // folders of the path do not count.
    static std::optional<ExportFormat> formatOfName(const QString &path);

    // Asks, checks and writes; tells the user how it went. Cancelling does nothing.
    void Export(ReportDocument &report);

private:
    Prompts &m_prompts;
};
