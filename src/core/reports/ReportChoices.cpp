#include "ReportChoices.h"

const QList<ReportChoice> &reportChoices()
{
    static const QList<ReportChoice> choices = [] {
        QList<ReportChoice> rows;
        int section = -1;
        for (const ReportSpec &spec : reportRegistry()) {
            if (section >= 0 && spec.section != section)
                rows << ReportChoice{};
            section = spec.section;
            ReportChoice row;
            row.itemKey = spec.listKey;
            row.text = spec.listText;
            row.reportName = spec.name;
            row.reportKey = spec.key;
            row.dates = spec.takes.period;
            row.callPoints = spec.takes.callPoint;
            row.groups = spec.takes.group;
            row.callTypes = spec.takes.callType;
            row.quickPicks = spec.takes.period;
            row.longWaits = spec.takes.longWaits;
            row.allCallPoints = spec.takes.allCallPoints;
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
        if (!choice.itemKey.isEmpty() && choice.itemKey.toUpper() == key)
            return choice;
    }
    return {};
}

Result<ReportRequest> requestFor(const QString &reportKey, const ReportSelection &selection, const QDateTime &printedAt)
{
    const ReportSpec *spec = findReport(reportKey);
    if (!spec)
        return Status::failure(QStringLiteral("No report is chosen"));
    ReportRequest request;
    request.key = reportKey;
    request.printedAt = printedAt;
    const ReportParameters &takes = spec->takes;
    if (takes.period) {
        request.from = selection.from;
        request.to = selection.to;
    }
    if (takes.group) {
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
