#pragma once

#include "ReportModel.h"

#include <QColor>
#include <QString>

// What the call reports share: the product and title lines with the two lines
// about the run in the report header, the rule under the column titles, the
// page footer with the report's name, the print stamp and the page number, and
// the end-of-report line. Positions in twips; the base font is Arial 10 pt.
namespace ReportFrame {

inline const QColor kLightGrey{0xE0, 0xE0, 0xE0};
inline const QColor kGrey{0x80, 0x80, 0x80};

inline FontFace arial(qreal points, bool bold = false)
{
    return FontFace{QStringLiteral("Arial"), points, bold};
}

struct Texts
{
    QString productLabel{QStringLiteral("Label14")}; // the product line's name in this report
    QString title;
    QString subHeader;        // the dates line
    QString additionalDetail; // the second line; none when empty
    QString reportName;       // e.g. rptCallStatistics2
    QString printed;          // the print stamp
};

// Fills the report header (of the given height), adds Line1 to the page header,
// and builds the page footer (570) and the report footer (of the given height and
// background, "*** END OF REPORT ***" at labelTop).
void apply(ReportDefinition &def, const Texts &texts, int reportHeaderHeight, int reportFooterHeight,
           const QColor &reportFooterBackground, int endLabelTop = 0);

} // namespace ReportFrame
