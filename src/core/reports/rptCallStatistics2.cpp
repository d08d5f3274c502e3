/*
 * Builds the call statistics report, in which figures are gathered while the bands are formatted.
 * The group header clears a shared tally, each detail row adds its call to it, and the group
 * footer prints count, average and total. This works only when bands are formatted in that order
 * and each row once. The values bound for the statement are worked out separately, so that another
 * report can use them too.
 */
#include "rptCallStatistics2.h"

#include "ReportFrame.h"
#include "ReportLayout.h"
#include "modFunctions.h"

#include <memory>

using ReportFrame::arial;

namespace rptCallStatistics2 {

// The group's end appears on both sides of its start and the call code twice, because values are
// matched by position: a group from 10 to 20 gives 20, 10, 20 after the zero date. The daily
// report binds the same list, so a change here affects both statements.
QVariantList statementValues(const ReportRequest &request)
{
    const QString code = ReportRequest::callCode(request.callType);
    return {request.from, request.to,       zeroDate(), request.groupEnd, request.groupStart,
            request.groupEnd, code, code};
}

ReportEntry entry()
{
    ReportEntry entry;
    entry.key = QStringLiteral("CallPointStatistics");
    entry.listKey = QStringLiteral("CallStats");
    entry.listText = QStringLiteral("Call Point Statistics");
    entry.name = QStringLiteral("Call Point Statistics");
    entry.section = 2;
    entry.takes.period = true;
    entry.takes.group = true;
    entry.takes.callType = true;
    entry.statement = Sql::Id::SelectCallStatistics;
    entry.values = statementValues;
    entry.layout = definition;
    return entry;
}

ReportDefinition definition(const ReportRequest &request)
{
    ReportDefinition def;
    def.title = QStringLiteral("Call Point Statistics");
    ReportFrame::Texts texts;
    texts.title = QStringLiteral("Call Point Statistics");
    texts.subHeader = request.datesLine();
    texts.additionalDetail =
        QStringLiteral("The generated report is showing ") + ReportRequest::callTypeText(request.callType);
    texts.reportName = QStringLiteral("rptCallStatistics2");
    texts.printed = request.printedLine();
    ReportFrame::apply(def, texts, 2160, 360, ReportFrame::kLightGrey);

    def.pageHeader.height = 540;
    def.pageHeader.items << makeLabel(QStringLiteral("Label3"), QStringLiteral("Call Point"),
                                      QRect(0, 142, 1417, 283), arial(9, true))
                         << makeLabel(QStringLiteral("Label4"), QStringLiteral("Call Priority"),
                                      QRect(1559, 142, 1417, 283), arial(9, true))
                         << makeLabel(QStringLiteral("Label13"), QStringLiteral("Call Length"),
                                      QRect(3118, 142, 1417, 283), arial(9, true));

    // The group's running figures, shared by its three bands.
    struct Running
    {
        qint64 count{0};
        // Kept as a double so that the division for the average keeps its fraction until it is
        // rounded.
        double total{0};
    };
    // The handlers outlive this function inside the returned definition, so they share ownership
    // of the tally. Each call of definition makes a new one, and two reports never add to the same
    // figures.
    auto running = std::make_shared<Running>();

    ReportGroup group;
    // Rows of one call point must arrive together; the tally starts again with every group header.
    group.column = QStringLiteral("CallPointCode");
    group.header.name = QStringLiteral("GroupHeader1");
    group.header.height = 195;
    // Without this reset a group's footer would also count the calls of the groups before it.
    group.header.onFormat = [running](BandFormat &) { *running = Running{}; };
    group.footer.name = QStringLiteral("GroupFooter1");
    group.footer.height = 510;
    group.footer.background = ReportFrame::kLightGrey;
    group.footer.items << makeLine(QStringLiteral("Line2"), QLine(0, 0, 9638, 0))
                       << makeField(QStringLiteral("txtGroupNumberOfCalls"), QString(), QRect(0, 142, 2268, 283),
                                    arial(9))
                       << makeField(QStringLiteral("txtGroupAverageResponseTime"), QString(),
                                    QRect(3118, 142, 1417, 283), arial(9))
                       << makeField(QStringLiteral("txtGroupTotalResponseTime"), QString(),
                                    QRect(4961, 142, 1417, 283), arial(9));
    // Calls of 90 and 91 seconds give a total of 181, printed 3:01, and an average of 90.5,
    // rounded to the even 90 and printed 1:30.
    group.footer.onFormat = [running](BandFormat &f) {
        using modFunctions::FormatCallLength;
        using modFunctions::roundHalfEven;
        f.setText(u"txtGroupNumberOfCalls", QStringLiteral("No. of Calls: ") + QString::number(running->count));
        f.setText(u"txtGroupTotalResponseTime",
                  QStringLiteral("Total: ") + FormatCallLength(roundHalfEven(running->total)));
        // Guards the division; with no calls counted the average field is left without text.
        if (running->count > 0)
            f.setText(u"txtGroupAverageResponseTime",
                      QStringLiteral("Average: ") +
                          FormatCallLength(roundHalfEven(running->total / double(running->count))));
    };
    // The group is copied into the definition, so its bands and handlers have to be complete by
    // now.
    def.groups << group;

    def.detail.name = QStringLiteral("Detail");
    def.detail.height = 285;
    def.detail.items << makeField(QStringLiteral("txtCallPoint"), QStringLiteral("CallPoint"),
                                  QRect(0, 0, 1559, 283), arial(9, true))
                     << makeField(QStringLiteral("txtCallCode"), QStringLiteral("CallCode"),
                                  QRect(1559, 0, 1417, 283), arial(9))
                     << makeField(QStringLiteral("txtTotalResponseTime"), QString(), QRect(3118, 0, 1417, 283),
                                  arial(9));
    def.detail.onFormat = [running](BandFormat &f) {
        if (!f.hasRow())
            return;
        // A call with an unreadable start or end has length 0, yet it still counts below and so
        // lowers the average.
        const qint64 length = modFunctions::callSeconds(f.value(u"CallStart"), f.value(u"CallEnd"));
        f.setText(u"txtTotalResponseTime", modFunctions::FormatCallLength(length));
        running->total += double(length);
        running->count += 1;
        // The bound code is read from the field and replaced by its wording; whatever is not NN
        // becomes Assist.
        f.setText(u"txtCallCode", f.text(u"txtCallCode").toUpper() == u"NN" ? QStringLiteral("Standard")
                                                                             : QStringLiteral("Assist"));
    };
    return def;
}

} // namespace rptCallStatistics2
