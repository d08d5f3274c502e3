#pragma once

#include <QString>

#include <optional>

// One line of the headless programs' output, flushed at once so that lines
// from stdout and stderr keep their order in a log.
namespace Console {
void errorLine(const QString &line);
void outputLine(const QString &line);
// Whether standard input is a terminal.
bool inputIsTerminal();
// One line of standard input without its line end; nothing at its end. On a
// terminal the prompt is written to stderr first and the typed text is not echoed.
std::optional<QString> readSecretLine(const QString &prompt);
} // namespace Console
