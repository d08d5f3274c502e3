#pragma once

#include "ReportRegistry.h"

// "Application Activity": the station's own log (starts, stops, settings
// changes) of a period, oldest first, both ends of the period included.
namespace rptApplicationActivity2 {

ReportDefinition definition(const ReportRequest &request);
ReportEntry entry();

} // namespace rptApplicationActivity2
