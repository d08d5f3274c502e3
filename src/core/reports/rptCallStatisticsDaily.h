#pragma once

#include "ReportRegistry.h"

// "Call Point Statistics by Day": one line per day of the period with the
// number of closed calls and their average length. Count and average come from
// one query, so both cover the same calls (period, group and call type).
namespace rptCallStatisticsDaily {

ReportDefinition definition(const ReportRequest &request);
ReportEntry entry();

} // namespace rptCallStatisticsDaily
