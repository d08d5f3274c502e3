#pragma once

#include <QString>

// One line of the headless programs' output, flushed at once so that lines
// from stdout and stderr keep their order in a log.
namespace Console {
void errorLine(const QString &line);
void outputLine(const QString &line);
} // namespace Console
