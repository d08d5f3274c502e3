#pragma once

#include "ReportRegistry.h"

// "Call Point Activity": closed calls one per line in the order they started,
// for one call point, the call points of a group, or all call points, as the
// request says: a call point code (with no group start) picks the one point;
// else a group whose range ends above 0 picks the group; else all points.
namespace rptCallPointActivity2 {

ReportDefinition definition(const ReportRequest &request);
// The three rows of the report window that run this report: the call points
// of a group, all call points, one call point.
ReportEntry groupEntry();
ReportEntry allEntry();
ReportEntry singleEntry();

} // namespace rptCallPointActivity2
