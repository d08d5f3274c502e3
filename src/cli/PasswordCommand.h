#pragma once

#include "CtlOptions.h"

// quorvelctl password: sets a new administrator password, for a site whose
// administrator cannot switch administrator mode on any more. Returns the exit code.
int runPassword(const CtlOptions &options, const QStringList &arguments);

// quorvelctl board-password: sets the web board's password for the site. Returns the exit code.
int runBoardPassword(const CtlOptions &options, const QStringList &arguments);
