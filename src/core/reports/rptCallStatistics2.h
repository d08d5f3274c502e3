#pragma once

#include "ReportRegistry.h"

// "Call Point Statistics": every closed call of the period with its length,
// grouped by call point, each group closed by its number of calls, average
// and total length.
namespace rptCallStatistics2 {

ReportDefinition definition(const ReportRequest &request);
// Reads the calls that started and ended inside the period, ordered by call
// point and start, so each call point forms one group.
ReportEntry entry();

// The values the call statements bind for a request (see Sql::Id::SelectCallStatistics).
QVariantList statementValues(const ReportRequest &request);

} // namespace rptCallStatistics2
