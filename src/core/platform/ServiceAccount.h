#pragma once

#include "platform/Result.h"

#include <QString>

// The system account the relay's service runs as (made by the package's
// maintainer scripts, a member of dialout for the serial port).
namespace ServiceAccount {

inline QString name()
{
    return QStringLiteral("quorvel");
}

// For a program run by root on the system's station: takes on the account's user,
// group and supplementary groups, so that the files it writes (settings, data link
// file, database, journal) are the service's own and the service can use them.
// Nothing for anyone else, or where the account does not exist. A failure when
// the switch was begun and could not be completed: the program must end.
Status adopt();

} // namespace ServiceAccount
