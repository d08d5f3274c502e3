/*
 * Adds the shared header, rule, footer and end line to a report definition that the caller has
 * begun. apply reads the page size to centre the frame, so that must be set first, and it appends
 * items, so a second call on the same definition would double them. It leaves the page header's
 * height to the caller; ReportLayout places that band, and so Line1, only when the height is above
 * zero.
 */
#include "ReportFrame.h"

#include "ReportLayout.h"

namespace ReportFrame {

void apply(ReportDefinition &def, const Texts &texts, int reportHeaderHeight, int reportFooterHeight,
           const QColor &reportFooterBackground, int endLabelTop)
{
    const FontFace verdana{QStringLiteral("Verdana"), 20.5, false};
    const FontFace verdanaBold{QStringLiteral("Verdana"), 20.5, true};
    const FontFace trebuchet{QStringLiteral("Trebuchet MS"), 10, false};
    def.name = texts.reportName;
    // The frame is 10630 twips wide (to the page number's right edge): centred on A4.
    def.marginLeft = def.marginRight = (def.pageSize.width() - 10630) / 2;

    def.reportHeader.name = QStringLiteral("ReportHeader");
    def.reportHeader.height = reportHeaderHeight;
    def.reportHeader.items << makeLabel(texts.productLabel, QStringLiteral("Quorvel"), QRect(0, 142, 8787, 567),
                                        verdanaBold)
                           << makeLabel(QStringLiteral("lblHeader"), texts.title, QRect(0, 709, 8787, 567), verdana)
                           << makeLabel(QStringLiteral("lblSubHeader"), texts.subHeader, QRect(0, 1276, 8787, 567),
                                        trebuchet);
    // This line ends at 1843 + 283 = 2126, and the page header starts where reportHeaderHeight
    // ends, so a smaller height would let the two overlap.
    if (!texts.additionalDetail.isEmpty())
        def.reportHeader.items << makeLabel(QStringLiteral("lblAdditionalDetail"), texts.additionalDetail,
                                            QRect(0, 1843, 8787, 283), trebuchet);

    def.pageHeader.name = QStringLiteral("PageHeader");
    def.pageHeader.items << makeLine(QStringLiteral("Line1"), QLine(0, 425, 9638, 425));

    def.pageFooter.name = QStringLiteral("PageFooter");
    def.pageFooter.height = 570;
    // "Page" and the number as one right-aligned text over both boxes of the
    // layout (Label12 at 9354, 1134 wide; fldPage at 10346, 284 wide): "Page"
    // ends inside the number's box, so a number of more than two digits would
    // run over it.
    ReportItem page =
        makeField(QStringLiteral("fldPage"), QString(), QRect(9354, 0, 1276, 283), arial(8.5), Qt::AlignRight);
    page.source = FieldSource::PageNumber;
    page.format = QStringLiteral("#,##0");
    def.pageFooter.items << makeLabel(QStringLiteral("lblReportname"), texts.reportName, QRect(0, 0, 5102, 283),
                                      arial(8), Qt::AlignLeft, kGrey)
                         << makeLabel(QStringLiteral("lblPrinted"), texts.printed, QRect(0, 283, 4252, 284), arial(8),
                                      Qt::AlignLeft, kGrey)
                         << page;
    // placeAt has already put the formatted number in the band's texts, so 3 becomes "Page 3". The
    // change is to that placement's texts, not to the definition, so the prefix does not pile up
    // from page to page.
    def.pageFooter.onFormat = [](BandFormat &f) {
        f.setText(u"fldPage", QStringLiteral("Page ") + f.text(u"fldPage"));
    };

    def.reportFooter.name = QStringLiteral("ReportFooter");
    def.reportFooter.height = reportFooterHeight;
    // An invalid colour leaves the footer without a fill.
    def.reportFooter.background = reportFooterBackground;
    def.reportFooter.items << makeLabel(QStringLiteral("Label5"), QStringLiteral("*** END OF REPORT ***"),
                                        QRect(0, endLabelTop, 9449, 260), arial(8.5), Qt::AlignHCenter);
}

} // namespace ReportFrame
