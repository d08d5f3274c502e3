#include "ReportCatalog.h"

#include "rptApplicationActivity2.h"
#include "rptCallPointActivity2.h"
#include "rptCallStatistics2.h"
#include "rptCallStatisticsDaily.h"
#include "rptListCallPoints.h"

Result<std::shared_ptr<ReportDocument>> createReport(DbConnectionPtr conn, const ReportRequest &request)
{
    const QString key = request.key.toUpper();
    if (key == u"CALLPOINTSTATISTICS")
        return std::make_shared<ReportDocument>(rptCallStatistics2::definition(request),
                                                rptCallStatistics2::source(std::move(conn), request));
    if (key == u"CALLPOINTSTATISTICSDAILY")
        return std::make_shared<ReportDocument>(rptCallStatisticsDaily::definition(request),
                                                rptCallStatisticsDaily::source(std::move(conn), request));
    if (key == u"CALLPOINTACTIVITY" || key == u"GROUPCALLPOINTACTIVITY" || key == u"ALLCALLPOINTSACTIVITY")
        return std::make_shared<ReportDocument>(rptCallPointActivity2::definition(request),
                                                rptCallPointActivity2::source(std::move(conn), request));
    if (key == u"APPACTIVITY")
        return std::make_shared<ReportDocument>(rptApplicationActivity2::definition(request),
                                                rptApplicationActivity2::source(std::move(conn), request));
    if (key == u"CALLPOINTLIST")
        return std::make_shared<ReportDocument>(rptListCallPoints::definition(request),
                                                rptListCallPoints::source(std::move(conn)));
    for (const QString &known : reportKeys()) {
        if (known.toUpper() == key)
            return Status::failure(QStringLiteral("The report %1 is not available yet").arg(known));
    }
    return Status::failure(QStringLiteral("Unknown report key \"%1\" (one of: %2)")
                               .arg(request.key, reportKeys().join(QStringLiteral(", "))));
}

Result<std::shared_ptr<ReportDocument>> layOutReport(DbConnectionPtr conn, const ReportRequest &request)
{
    auto report = createReport(conn, request);
    if (!report)
        return report;
    std::shared_ptr<ReportDocument> document = std::move(report).value();
    const bool laidOut = document->layoutAll();
    document->releaseData();
    conn.reset(); // the last owner: the connection ends here, on the thread that used it
    if (!laidOut)
        return Status::failure(document->error());
    return document;
}
