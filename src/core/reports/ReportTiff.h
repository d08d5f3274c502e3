#pragma once

#include "platform/Result.h"

#include <QString>

class ReportDocument;

// Lays out the whole report and writes it as a multi-page TIFF image at 200 dpi,
// one directory per page: pages in black and white only as 1-bit CCITT group 4
// (as a fax is stored), pages with grey or colour as 8-bit grey or RGB with
// Deflate. The file is replaced only when every page was written.
Status writeReportTiff(ReportDocument &document, const QString &path);
