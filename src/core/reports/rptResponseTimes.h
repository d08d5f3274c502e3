#pragma once

#include "ReportRegistry.h"

// "Response Times": how long residents waited, for the closed calls that
// started in the period (of a group or all call points, of one call type or
// both): the median, 90th percentile and longest wait per call type; a chart
// of the calls and the median wait by hour of the day; a chart of the median
// and 90th percentile by day; the call points, longest 90th percentile first;
// and the long waits (as long as the call type's threshold, or longer), oldest
// first. The figures come from ResponseTimesSource.
namespace rptResponseTimes {

ReportDefinition definition(const ReportRequest &request);
ReportEntry entry();

} // namespace rptResponseTimes
