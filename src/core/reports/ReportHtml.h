#pragma once

#include "platform/Result.h"

#include <QString>

class ReportDocument;

// An HTML5 page (UTF-8) that shows the report as printed: one block per page
// at the page's size, positioned absolutely, holding every text as real text
// (searchable, selectable) at its place in its font, the bands' backgrounds and
// the rules. Prints one report page per sheet. Lays out the whole report first;
// the file is replaced only when every page was written.
Status writeReportHtml(ReportDocument &document, const QString &path);

// Text made safe for HTML and XML (SVG) text and attribute values: & < > " '
// escaped, control characters as blanks.
QString htmlText(const QString &text);
