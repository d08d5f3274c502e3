#pragma once

#include "ReportDataSource.h"
#include "ReportModel.h"
#include "ReportRequest.h"

#include <memory>

// "Call Point Activity": closed calls one per line in the order they started,
// for one call point, the call points of a group, or all call points, as the
// request says: a call point code (with no group start) picks the one point;
// else a group whose range ends above 0 picks the group; else all points.
namespace rptCallPointActivity2 {

ReportDefinition definition(const ReportRequest &request);
std::unique_ptr<ReportDataSource> source(DbConnectionPtr conn, const ReportRequest &request);

} // namespace rptCallPointActivity2
