#pragma once

#include "CtlOptions.h"

// quorvelctl relay: a headless station. Returns the exit code.
int runRelay(const CtlOptions &options, const QStringList &arguments);
