#pragma once

#include "CtlOptions.h"

// quorvelctl callpoints: lists the call points, writes them to a call point
// file or reads one in, without windows and without questions. Returns the
// exit code.
int runCallPoints(const CtlOptions &options, const QStringList &arguments);
