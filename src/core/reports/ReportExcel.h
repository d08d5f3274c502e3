#pragma once

#include "platform/Result.h"

#include <QString>

#include <optional>

class ReportDocument;

// Lays out the whole report and writes it as an Excel 97-2003 workbook (.xls):
// one row per printed line of a band, one cell per text, the columns from the
// texts' left edges across the whole report, so a field keeps its column on
// every page. A report of more than 65,536 lines goes on to further sheets.
// The file is replaced only when complete.
Status writeReportExcel(ReportDocument &document, const QString &path);

// The number a printed text stands for, when the cell should hold a number:
// "3", "-12", "2.5", "1,234"; not "0012" (a code), "0:20", "2.50", "1e5" or a
// number too long to keep every digit.
std::optional<double> reportNumber(const QString &text);
