/*
 * Gathers the entry each report class builds for itself into one fixed list. Both the lookup by
 * key and the list of keys walk it, so a report added there appears in both.
 */
#include "ReportRegistry.h"

#include "rptApplicationActivity2.h"
#include "rptCallPointActivity2.h"
#include "rptCallStatistics2.h"
#include "rptCallStatisticsDaily.h"
#include "rptListCallPoints.h"
#include "rptResponseTimes.h"

const QList<ReportEntry> &reportRegistry()
{
    // Built on the first call and constant afterwards, so pointers that findReport() hands out
    // stay good.
    static const QList<ReportEntry> reports{
        rptCallPointActivity2::groupEntry(), rptCallPointActivity2::allEntry(), rptCallPointActivity2::singleEntry(),
        rptCallStatistics2::entry(),         rptCallStatisticsDaily::entry(),   rptListCallPoints::entry(),
        rptApplicationActivity2::entry(),    rptResponseTimes::entry(),
    };
    return reports;
}

const ReportEntry *findReport(const QString &key)
{
    for (const ReportEntry &entry : reportRegistry()) {
        if (entry.key.compare(key, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

QStringList reportKeys()
{
    QStringList keys;
    for (const ReportEntry &entry : reportRegistry())
        keys << entry.key;
    return keys;
}
