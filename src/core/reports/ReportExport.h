#pragma once

#include "platform/Result.h"

#include <QString>

#include <optional>

class ReportDocument;

// The file formats a report is written in.
enum class ExportFormat { Pdf, Rtf, Text, Excel, Html, Tiff };

// The format a file name's extension names, letter case ignored: .pdf .rtf
// .txt .xls .htm .html .tif .tiff; none for any other name.
std::optional<ExportFormat> exportFormatForPath(const QString &path);

// Lays out the whole report and writes it to `path` in `format`. The file is
// replaced only when it is complete: a failed report or write leaves what was
// there before.
Status exportReport(ReportDocument &document, ExportFormat format, const QString &path);
