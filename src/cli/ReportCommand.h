#pragma once

#include "CtlOptions.h"

// quorvelctl report: renders a report of the report window to a file. Returns the exit code.
int runReport(const CtlOptions &options, const QStringList &arguments);
