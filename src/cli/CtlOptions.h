#pragma once

#include "database/ServerWait.h"

#include <QString>
#include <QStringList>

// The options every quorvelctl command shares.
struct CtlOptions
{
    QString configFolder; // the settings folder; <config>/quorvel when empty
    QString udlPath;      // the data link file; found as the station finds it when empty
    WaitTimings timings;
};

// One line on stderr.
void printError(const QString &line);
// One line on stdout.
void printOut(const QString &line);
