#pragma once

#include "ReportDataSource.h"
#include "ReportModel.h"
#include "ReportRequest.h"

#include <memory>

// "Application Activity": the station's own log (starts, stops, settings
// changes) of a period, oldest first, both ends of the period included.
namespace rptApplicationActivity2 {

ReportDefinition definition(const ReportRequest &request);
std::unique_ptr<ReportDataSource> source(DbConnectionPtr conn, const ReportRequest &request);

} // namespace rptApplicationActivity2
