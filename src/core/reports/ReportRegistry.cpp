#include "ReportRegistry.h"

#include "rptApplicationActivity2.h"
#include "rptCallPointActivity2.h"
#include "rptCallStatistics2.h"
#include "rptCallStatisticsDaily.h"
#include "rptListCallPoints.h"
#include "rptResponseTimes.h"

const QList<ReportSpec> &reportRegistry()
{
    static const QList<ReportSpec> reports{
        rptCallPointActivity2::groupSpec(), rptCallPointActivity2::allSpec(), rptCallPointActivity2::singleSpec(),
        rptCallStatistics2::spec(),         rptCallStatisticsDaily::spec(),   rptListCallPoints::spec(),
        rptApplicationActivity2::spec(),    rptResponseTimes::spec(),
    };
    return reports;
}

const ReportSpec *findReport(const QString &key)
{
    for (const ReportSpec &spec : reportRegistry()) {
        if (spec.key.compare(key, Qt::CaseInsensitive) == 0)
            return &spec;
    }
    return nullptr;
}

QStringList reportKeys()
{
    QStringList keys;
    for (const ReportSpec &spec : reportRegistry())
        keys << spec.key;
    return keys;
}
