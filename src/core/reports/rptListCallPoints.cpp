/*
 * Prints the configured call points as a plain list. The registry entry names the statement that
 * fetches the rows and hands over the layout function, which builds the bands from report header
 * to report footer with positions in twips. The detail band picks its values out of a row by the
 * column names "Value" and "DisplayValue". The shading counter is the one piece of changing state,
 * and it belongs to a single definition.
 */
#include "rptListCallPoints.h"

#include "ReportFrame.h"
#include "ReportLayout.h"

#include <memory>

namespace rptListCallPoints {

ReportEntry entry()
{
    ReportEntry entry;
    entry.key = QStringLiteral("CallPointList");
    entry.listKey = QStringLiteral("ListCallPoints");
    entry.listText = QStringLiteral("Call Point Listing");
    entry.name = QStringLiteral("Call Point List");
    entry.section = 3;
    entry.statement = Sql::Id::SelectCallPoints;
    // The listing binds no values, so a period or group in the request has no effect on the rows.
    entry.values = [](const ReportRequest &) { return QVariantList{}; };
    entry.layout = definition;
    return entry;
}

// The request supplies just the printed line of the page footer; the rest of the layout is the
// same for any request.
ReportDefinition definition(const ReportRequest &request)
{
    const auto tahoma = [](qreal points, bool bold = false) {
        return FontFace{QStringLiteral("Tahoma"), points, bold};
    };
    const FontFace verdana{QStringLiteral("Verdana"), 20.5, false};
    ReportDefinition def;
    def.name = QStringLiteral("rptListCallPoints");
    def.title = QStringLiteral("List of Call Points");
    // 10913 twips wide: centred on A4.
    def.marginLeft = def.marginRight = (def.pageSize.width() - 10913) / 2;

    def.reportHeader.name = QStringLiteral("ReportHeader");
    def.reportHeader.height = 1560;
    def.reportHeader.items << makeLabel(QStringLiteral("Label4"), QStringLiteral("Quorvel"), QRect(142, 142, 8787, 567),
                                        FontFace{verdana.family, 20.5, true})
                           << makeLabel(QStringLiteral("lblHeader"), QStringLiteral("Call Point Listing"),
                                        QRect(142, 709, 8787, 567), verdana);

    def.pageHeader.name = QStringLiteral("PageHeader");
    def.pageHeader.height = 765;
    def.pageHeader.background = ReportFrame::kLightGrey;
    def.pageHeader.items << makeLabel(QStringLiteral("Label2"), QStringLiteral("Call Point"), QRect(0, 425, 3260, 284),
                                      tahoma(10, true))
                         << makeLine(QStringLiteral("Line1"), QLine(0, 709, 10346, 709));

    def.detail.name = QStringLiteral("Detail");
    def.detail.height = 285;
    // The two fields meet at 1134 and the second ends at 5669. At 283 high they leave 2 twips of
    // the band's 285 free.
    def.detail.items << makeField(QStringLiteral("txtValue"), QStringLiteral("Value"), QRect(0, 0, 1134, 283),
                                  tahoma(9))
                     << makeField(QStringLiteral("txtDisplayValue"), QStringLiteral("DisplayValue"),
                                  QRect(1134, 0, 4535, 283), tahoma(9));
    // White first, then light blue, in turn.
    auto row = std::make_shared<int>(0);
    // The counter sits behind a shared pointer, so copies of this callback go on with one count,
    // and the lambda can change it without being mutable. Rows 0 and 2 come out white, row 1 light
    // blue; a new definition starts at white again.
    def.detail.onFormat = [row](BandFormat &f) {
        f.setBackground(*row % 2 == 1 ? QColor(224, 235, 248) : QColor(Qt::white));
        ++*row;
    };

    def.pageFooter.name = QStringLiteral("PageFooter");
    def.pageFooter.height = 360;
    // "Page" and the number as one right-aligned text over both boxes of the
    // layout (Label12 at 9638, fldPage at 10488 to 10913), as in the call reports.
    ReportItem page =
        makeField(QStringLiteral("fldPage"), QString(), QRect(9638, 0, 1275, 283), tahoma(8.5), Qt::AlignRight);
    page.source = FieldSource::PageNumber;
    page.format = QStringLiteral("#,##0");
    def.pageFooter.items << makeLabel(QStringLiteral("lblPrinted"), request.printedLine(), QRect(0, 0, 3260, 283),
                                      tahoma(8))
                         << page;
    // Puts the word in front of the text the field already holds, so page 12 reads "Page 12". The
    // name must match the one given to makeField above.
    def.pageFooter.onFormat = [](BandFormat &f) {
        f.setText(u"fldPage", QStringLiteral("Page ") + f.text(u"fldPage"));
    };

    def.reportFooter.name = QStringLiteral("ReportFooter");
    def.reportFooter.height = 360;
    def.reportFooter.background = ReportFrame::kLightGrey;
    def.reportFooter.items << makeLabel(QStringLiteral("Label6"), QStringLiteral("*** End of Report ***"),
                                        QRect(0, 0, 10913, 283), FontFace{QStringLiteral("Trebuchet MS"), 9, true},
                                        Qt::AlignHCenter);
    return def;
}

} // namespace rptListCallPoints
