/*
 * Describes the application activity report: entry says how it is listed, what it asks for and
 * which statement feeds it, and definition builds its layout for one request. The layout starts
 * from the common report frame, which is then adjusted and given three columns. Activity and
 * computer name are bound to columns of the row; the date and time are written by the detail
 * handler as each row is formatted.
 */
#include "rptApplicationActivity2.h"

#include "ReportFrame.h"
#include "ReportLayout.h"
#include "modFunctions.h"

using ReportFrame::arial;

namespace rptApplicationActivity2 {

ReportEntry entry()
{
    ReportEntry entry;
    entry.key = QStringLiteral("AppActivity");
    entry.listKey = QStringLiteral("AppActivity");
    entry.listText = QStringLiteral("Application Activity");
    entry.name = QStringLiteral("Application Activity");
    entry.section = 4;
    entry.takes.period = true;
    entry.statement = Sql::Id::SelectAppActivity;
    // The values are handed over by position, start of the period first, so their order has to
    // match the statement's.
    entry.values = [](const ReportRequest &request) { return QVariantList{request.from, request.to}; };
    entry.layout = definition;
    return entry;
}

ReportDefinition definition(const ReportRequest &request)
{
    ReportDefinition def;
    def.name = QStringLiteral("rptApplicationActivity2");
    def.title = QStringLiteral("ActiveReport1");
    ReportFrame::Texts texts;
    texts.productLabel = QStringLiteral("Label4");
    texts.title = QStringLiteral("Application Activity report");
    texts.subHeader = request.datesLine();
    texts.reportName = QStringLiteral("rptApplicationActivity2");
    texts.printed = request.printedLine();
    // The frame has to be applied before the lines below, which look up items by name and change
    // them in place. The index found is used unchecked, so those names must exist in the frame.
    ReportFrame::apply(def, texts, 1890, 990, ReportFrame::kLightGrey);
    def.reportHeader.items[def.reportHeader.indexOf(u"lblSubHeader")].rect = QRect(0, 1276, 10488, 567);
    def.reportFooter.items[def.reportFooter.indexOf(u"Label5")].rect = QRect(0, 567, 9496, 283);

    def.pageHeader.height = 765;
    def.pageHeader.background = ReportFrame::kLightGrey;
    def.pageHeader.items[def.pageHeader.indexOf(u"Line1")].line = QLine(0, 709, 10346, 709);
    def.pageHeader.items << makeLabel(QStringLiteral("Label2"), QStringLiteral("Activity"), QRect(0, 425, 3260, 284),
                                      arial(10, true))
                         << makeLabel(QStringLiteral("Label13"), QStringLiteral("Computer name"),
                                      QRect(4819, 425, 2551, 284), arial(10, true))
                         << makeLabel(QStringLiteral("Label14"), QStringLiteral("Date/Time of Activity"),
                                      QRect(7370, 425, 2551, 284), arial(10, true));

    def.detail.name = QStringLiteral("Detail");
    def.detail.height = 285;
    // The columns touch: 0 + 4819 is where the second starts, 4819 + 2551 = 7370 where the third
    // does. The headings above use the same left edges, so move both together.
    def.detail.items << makeField(QStringLiteral("txtAction"), QStringLiteral("Action"), QRect(0, 0, 4819, 283),
                                  arial(10))
                     << makeField(QStringLiteral("txtWorkstation"), QStringLiteral("Workstation"),
                                  QRect(4819, 0, 2551, 283), arial(10))
                     << makeField(QStringLiteral("txtTimeDateStamp"), QString(), QRect(7370, 0, 3118, 283), arial(10));
    // The date field has no column of its own because its text is formatted here; a value that is
    // no date-time leaves it empty.
    def.detail.onFormat = [](BandFormat &f) {
        if (f.hasRow())
            f.setText(u"txtTimeDateStamp", modFunctions::generalDateTime(f.value(u"TimeDateStamp")));
    };
    return def;
}

} // namespace rptApplicationActivity2
