#pragma once

#include <QStringList>

// quorvelctl simulate: a call controller on a pseudo-terminal. Returns the exit code.
int runSimulate(const QStringList &arguments);
