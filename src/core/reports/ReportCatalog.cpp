/*
 * Turns a report request into a document: the registry entry found by the key supplies the
 * statement, its values, the layout and, where set, a compute step that wraps the rows.
 * layOutReport builds on createReport, then runs the layout and lets go of the data.
 */
#include "ReportCatalog.h"

#include "ReportRegistry.h"

Result<std::shared_ptr<ReportDocument>> createReport(DbConnectionPtr conn, const ReportRequest &request)
{
    const ReportEntry *entry = findReport(request.key);
    if (!entry)
        return Status::failure(QStringLiteral("Unknown report key \"%1\" (one of: %2)")
                                   .arg(request.key, reportKeys().join(QStringLiteral(", "))));
    std::unique_ptr<ReportDataSource> rows =
        std::make_unique<SqlDataSource>(std::move(conn), entry->statement, entry->values(request));
    if (entry->compute)
        rows = entry->compute(std::move(rows), request);
    return std::make_shared<ReportDocument>(entry->layout(request), std::move(rows));
}

Result<std::shared_ptr<ReportDocument>> layOutReport(DbConnectionPtr conn, const ReportRequest &request)
{
    auto report = createReport(conn, request);
    if (!report)
        return report;
    std::shared_ptr<ReportDocument> document = std::move(report).value();
    // The outcome is kept until the data and the connection are released, so a failed layout gives
    // them up as well.
    const bool laidOut = document->layoutAll();
    document->releaseData();
    conn.reset(); // the last owner: the connection ends here, on the thread that used it
    if (!laidOut)
        return Status::failure(document->error());
    return document;
}
