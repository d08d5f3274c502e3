#pragma once

#include <QString>
#include <QStringList>

// What the desktop program's arguments ask for.
struct StartupArguments
{
    int delaySeconds{0}; // the "/w" start-up delay, 0 for none
    QString udlPath;     // the data link file named by "/udl", empty for none
    QString error;       // set when the arguments cannot be followed as given
};

// Reads the program's arguments (without its name). "/udl" (any case) takes the
// next argument whole as the data link file, so a path keeps its slashes and
// blanks; "/udl FILE" given as one argument works as well. Everything else is
// joined and read by the clsCommandLine rules for "/w" (see startDelaySeconds).
StartupArguments parseStartupArguments(const QStringList &args);
