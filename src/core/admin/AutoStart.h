#pragma once

#include <QString>

// The station's entry in the list of programs started at logon: the program
// followed by " /w 45", so that it first waits 45 seconds.
namespace AutoStart {

// The entry's value name: the program's file name, lower-cased ("quorvel").
QString valueName(const QString &programPath);
// The command that ticking writes: the program's path, quoted where the
// desktop entry rules ask for it, then " /w 45". Paths keep their case.
QString command(const QString &programPath);

// Whether the entry is there with exactly the command ticking writes.
bool isEnabled(const QString &programPath);
// Writes (on) or removes (off) the entry; a missing autostart folder is
// created. False when the list itself is not there (nothing was written).
bool setEnabled(const QString &programPath, bool on);

// One argument of an Exec key, quoted by the desktop entry rules when it holds
// a reserved character.
QString quoteExecArgument(const QString &argument);

} // namespace AutoStart
