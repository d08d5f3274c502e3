#include "ReportChoices.h"

const QList<ReportChoice> &reportChoices()
{
    static const QList<ReportChoice> choices = [] {
        const auto row = [](const char *itemKey, const char *text, const char *name, const char *key, bool dates,
                            bool points, bool groups, bool types, bool picks) {
            return ReportChoice{QString::fromLatin1(itemKey),
                                QString::fromLatin1(text),
                                QString::fromLatin1(name),
                                QString::fromLatin1(key),
                                dates,
                                points,
                                groups,
                                types,
                                picks};
        };
        const ReportChoice separator;
        return QList<ReportChoice>{
            row("CallActivityGroup", "Call Point Activity by Group", "Call Point Activity by Groups",
                "GroupCallPointActivity", true, false, true, true, true),
            row("CallActivityAll", "All Call Points Activity", "All Call Points Activity", "AllCallPointsActivity",
                true, false, false, true, true),
            row("CallActivitySingle", "Call Point Activity", "Call Point Activity", "CallPointActivity", true, true,
                false, true, true),
            separator,
            row("CallStats", "Call Point Statistics", "Call Point Statistics", "CallPointStatistics", true, false, true,
                true, true),
            row("CallStatsDaily", "Call Point Statistics by Day", "Call Point Statistics by Day",
                "CallPointStatisticsDaily", true, false, true, true, true),
            separator,
            row("ListCallPoints", "Call Point Listing", "Call Point List", "CallPointList", false, false, false, false,
                false),
            separator,
            row("AppActivity", "Application Activity", "Application Activity", "AppActivity", true, false, false, false,
                true),
        };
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
    ReportRequest request;
    request.key = reportKey;
    request.printedAt = printedAt;
    const QString key = reportKey.toUpper();
    const auto period = [&] {
        request.from = selection.from;
        request.to = selection.to;
    };
    const auto group = [&]() -> Status {
        // A group report without a group would quietly report every call point.
        if (!selection.hasGroup)
            return Status::failure(QStringLiteral("No call point group is chosen"));
        request.groupStart = selection.groupStart;
        request.groupEnd = selection.groupEnd;
        return Status::success();
    };
    if (key == u"APPACTIVITY") {
        period();
    } else if (key == u"CALLPOINTLIST") {
        // The listing takes no values.
    } else if (key == u"CALLPOINTSTATISTICS" || key == u"CALLPOINTSTATISTICSDAILY") {
        period();
        if (Status s = group(); !s)
            return s;
        request.callType = selection.callType;
    } else if (key == u"CALLPOINTACTIVITY") {
        period();
        request.callPointCode = selection.callPointCode;
        request.callPointText = selection.callPointText;
        request.callType = selection.callType;
    } else if (key == u"GROUPCALLPOINTACTIVITY") {
        period();
        if (Status s = group(); !s)
            return s;
        request.groupText = selection.groupText;
        request.callType = selection.callType;
    } else if (key == u"ALLCALLPOINTSACTIVITY") {
        period();
        request.callType = selection.callType;
    } else {
        return Status::failure(QStringLiteral("No report is chosen"));
    }
    return request;
}
