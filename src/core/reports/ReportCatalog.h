#pragma once

#include "ReportDocument.h"
#include "ReportRequest.h"
#include "database/DbConnection.h"

#include <memory>

// Creates the report a request names, ready to lay out, over the given
// connection. Fails for a key that names no report, and for a report this
// station cannot produce yet.
Result<std::shared_ptr<ReportDocument>> createReport(DbConnectionPtr conn, const ReportRequest &request);
