#pragma once

#include "PagePlan.h"
#include "platform/Result.h"

#include <QString>

class ReportDocument;

// Plain text: the printed lines of each page in reading order, columns placed
// with spaces by their position on the page (100 twips to a
// character), pages separated by a form feed; UTF-8 without a byte order
// mark, lines ending in LF. Lays out the whole report first; the file is
// replaced only when every page was written.
Status writeReportText(ReportDocument &document, const QString &path);

// One page of a plan as those lines, each ending in LF; `originX` is the
// twips position of the first column (the report's left margin).
QString reportPageText(const PagePlan &plan, int page, int originX);
