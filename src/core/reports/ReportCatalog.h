#pragma once

#include "ReportDocument.h"
#include "ReportRegistry.h"
#include "ReportRequest.h"
#include "database/DbConnection.h"

#include <memory>

// Creates the report a request names (see reportRegistry), ready to lay out,
// over the given connection. Fails for a key that names no report.
Result<std::shared_ptr<ReportDocument>> createReport(DbConnectionPtr conn, const ReportRequest &request);

// The whole report read and laid out over conn, which the call takes over: made,
// opened, used and closed on the calling thread, and released before the call
// returns, so the finished document holds no connection. The way a window runs a
// report as a job, off its own thread.
Result<std::shared_ptr<ReportDocument>> layOutReport(DbConnectionPtr conn, const ReportRequest &request);
