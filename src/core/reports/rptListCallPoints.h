#pragma once

#include "ReportRegistry.h"

// "Call Point Listing": every configured call point, ordered by its code, on
// lines of alternating background.
namespace rptListCallPoints {

ReportDefinition definition(const ReportRequest &request);
ReportEntry entry();

} // namespace rptListCallPoints
