#pragma once

#include "CtlOptions.h"

// quorvelctl setup: writes the data link file, creates the application's login
// when asked, connects with the server wait, creates a missing database and
// upgrades it. Returns the exit code.
int runSetup(const CtlOptions &options, const QStringList &arguments);
