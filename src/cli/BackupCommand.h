#pragma once

#include "CtlOptions.h"

// quorvelctl backup: a full backup of the site's database into a folder (the one
// the database stores unless --folder names another). Returns the exit code.
int runBackup(const CtlOptions &options, const QStringList &arguments);
