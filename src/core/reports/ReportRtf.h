#pragma once

#include "platform/Result.h"

#include <QString>

class ReportDocument;

// A Rich Text Format document that opens as editable text: each printed line
// of a band is a paragraph of the line's height at its place on the page, its
// fields set on tab stops at their positions (right-aligned and centred fields
// on right and centre stops), in their fonts and colours; a band's background
// shades its paragraphs; a rule is a bordered paragraph; pages end with a page
// break. Only ASCII is written: other characters go as \uN escapes. Lays out
// the whole report first; the file is replaced only when every page was written.
Status writeReportRtf(ReportDocument &document, const QString &path);

// A text as RTF body text: \ { } escaped, other characters outside ASCII as
// \uN? (N the signed 16-bit value of each UTF-16 unit, '?' for readers without
// Unicode), control characters as blanks.
QByteArray rtfText(const QString &text);
