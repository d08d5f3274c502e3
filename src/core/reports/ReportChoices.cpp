/*
 * Turns the report registry into the rows of a pick list, and a selection into the request a
 * report runs with. The rows are built once and searched by item key, while requestFor looks the
 * report up in the registry by its own key. Both read the same parameter flags, so a request takes
 * what its row offers.
 */
#include "ReportChoices.h"

const QList<ReportChoice> &reportChoices()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<ReportChoice> choices = [] {
        QList<ReportChoice> rows;
        int section = -1;
        for (const ReportEntry &entry : reportRegistry()) {
            // Sections 1, 1, 2 give row, row, separator, row; the starting -1 keeps a separator
            // off the top.
            if (section >= 0 && entry.section != section)
                rows << ReportChoice{};
            section = entry.section;
            ReportChoice row;
            row.itemKey = entry.listKey;
            row.text = entry.listText;
            row.reportName = entry.name;
            row.reportKey = entry.key;
            row.dates = entry.takes.period;
            row.callPoints = entry.takes.callPoint;
            row.groups = entry.takes.group;
            row.callTypes = entry.takes.callType;
            row.quickPicks = entry.takes.period;
            row.longWaits = entry.takes.longWaits;
            row.allCallPoints = entry.takes.allCallPoints;
            rows << row;
        }
        return rows;
    }();
    return choices;
}

ReportChoice reportChoice(const QString &itemKey)
{
    const QString key = itemKey.toUpper();
    for (const ReportChoice &choice : reportChoices()) {
        // Separators have no key and are passed over, so an empty text ends at the default choice,
        // which is not runnable.
        if (!choice.itemKey.isEmpty() && choice.itemKey.toUpper() == key)
            return choice;
    }
    return {};
}

Result<ReportRequest> requestFor(const QString &reportKey, const ReportSelection &selection, const QDateTime &printedAt)
{
    const ReportEntry *entry = findReport(reportKey);
    if (!entry)
        return Status::failure(QStringLiteral("No report is chosen"));
    ReportRequest request;
    request.key = reportKey;
    request.printedAt = printedAt;
    const ReportParameters &takes = entry->takes;
    if (takes.period) {
        request.from = selection.from;
        request.to = selection.to;
    }
    if (takes.group) {
        // With no group but allCallPoints set, the group fields keep their defaults and the
        // request still succeeds.
        if (selection.hasGroup) {
            request.groupStart = selection.groupStart;
            request.groupEnd = selection.groupEnd;
            request.groupText = selection.groupText;
        } else if (!takes.allCallPoints) {
            // A group report without a group would quietly report every call point.
            return Status::failure(QStringLiteral("No call point group is chosen"));
        }
    }
    if (takes.callPoint) {
        request.callPointCode = selection.callPointCode;
        request.callPointText = selection.callPointText;
    }
    if (takes.callType)
        request.callType = selection.callType;
    if (takes.longWaits) {
        request.longNormalSeconds = selection.longNormalSeconds;
        request.longAssistSeconds = selection.longAssistSeconds;
    }
    return request;
}
