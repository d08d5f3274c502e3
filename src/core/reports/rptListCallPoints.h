#pragma once

#include "ReportDataSource.h"
#include "ReportModel.h"
#include "ReportRequest.h"

#include <memory>

// "Call Point Listing": every configured call point, ordered by its code, on
// lines of alternating background.
namespace rptListCallPoints {

ReportDefinition definition(const ReportRequest &request);
std::unique_ptr<ReportDataSource> source(DbConnectionPtr conn);

} // namespace rptListCallPoints
