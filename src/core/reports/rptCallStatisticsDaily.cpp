/*
 * Builds the call statistics by day, one line for each row the statement returns. Day, number of
 * calls and average arrive ready in the row, so unlike the report by call point this one has no
 * groups and keeps no tally; the detail handler only turns the three values into text.
 */
#include "rptCallStatisticsDaily.h"

#include "ReportFrame.h"
#include "ReportLayout.h"
#include "modFunctions.h"
#include "rptCallStatistics2.h"

using ReportFrame::arial;

namespace rptCallStatisticsDaily {

ReportEntry entry()
{
    ReportEntry entry;
    entry.key = QStringLiteral("CallPointStatisticsDaily");
    entry.listKey = QStringLiteral("CallStatsDaily");
    entry.listText = QStringLiteral("Call Point Statistics by Day");
    entry.name = QStringLiteral("Call Point Statistics by Day");
    entry.section = 2;
    entry.takes.period = true;
    entry.takes.group = true;
    entry.takes.callType = true;
    entry.statement = Sql::Id::SelectCallStatisticsDaily;
    // Borrowed from the report by call point, so this statement has to take the same eight values
    // in the same order.
    entry.values = rptCallStatistics2::statementValues;
    entry.layout = definition;
    return entry;
}

ReportDefinition definition(const ReportRequest &request)
{
    ReportDefinition def;
    def.title = QStringLiteral("ActiveReport1");
    ReportFrame::Texts texts;
    texts.title = QStringLiteral("Call Point Statistics by Day");
    texts.subHeader = request.datesLine();
    texts.additionalDetail =
        QStringLiteral("The generated report is showing ") + ReportRequest::callTypeText(request.callType);
    texts.reportName = QStringLiteral("rptCallStatisticsDaily");
    texts.printed = request.printedLine();
    ReportFrame::apply(def, texts, 2130, 360, QColor());

    def.pageHeader.height = 465;
    def.pageHeader.items << makeLabel(QStringLiteral("Label3"), QStringLiteral("Date"), QRect(0, 142, 1417, 283),
                                      arial(9, true))
                         << makeLabel(QStringLiteral("Label4"), QStringLiteral("Number of Calls"),
                                      QRect(1984, 142, 1559, 283), arial(9, true))
                         << makeLabel(QStringLiteral("Label15"), QStringLiteral("Average for Day"),
                                      QRect(4252, 142, 1559, 283), arial(9, true));

    def.detail.name = QStringLiteral("Detail");
    def.detail.height = 285;
    // No field names a column; all three are filled by the handler below. Their left edges 0, 1984
    // and 4252 match the headings.
    def.detail.items << makeField(QStringLiteral("txtDate"), QString(), QRect(0, 0, 1701, 283), arial(9, true))
                     << makeField(QStringLiteral("txtCount"), QString(), QRect(1984, 0, 1418, 283), arial(9))
                     << makeField(QStringLiteral("txtAverage"), QString(), QRect(4252, 0, 1417, 283), arial(9));
    def.detail.onFormat = [](BandFormat &f) {
        if (!f.hasRow())
            return;
        // Columns are read by position, so the statement must keep returning day, count and
        // average in this order.
        const QString day = f.value(0).toString().trimmed();
        // The day comes as eight digits: 20240515 is printed as Wed 15 May 2024. Text that does
        // not fit the pattern gives an invalid date, which prints as nothing.
        const QDate date = QDate::fromString(day, QStringLiteral("yyyyMMdd"));
        f.setText(u"txtDate", date.toString(QStringLiteral("ddd dd MMM yyyy")));
        f.setText(u"txtCount", QString::number(f.value(1).toLongLong()));
        // The average is in whole seconds, so 125 prints as 2:05; a value that is no number reads
        // as 0 and prints 0:00.
        f.setText(u"txtAverage", modFunctions::FormatCallLength(f.value(2).toLongLong()));
    };
    return def;
}

} // namespace rptCallStatisticsDaily
