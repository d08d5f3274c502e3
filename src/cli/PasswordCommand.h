#pragma once

#include "CtlOptions.h"

// quorvelctl password: sets a new administrator password, for a site whose
// administrator cannot switch administrator mode on any more. Returns the exit code.
int runPassword(const CtlOptions &options, const QStringList &arguments);
