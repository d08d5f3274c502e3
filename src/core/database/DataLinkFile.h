#pragma once

#include <QString>

// Where the station's data link file (DatabaseConnector.UDL) is.
namespace DataLinkFile {

inline QString fileName()
{
    return QStringLiteral("DatabaseConnector.UDL");
}

// A file named on the command line wins; else the one beside the program; else
// the one in the settings folder, which is also where a new one is written.
QString locate(const QString &explicitPath, const QString &settingsFolder);

// The built-in database of a station that has the site to itself: <data>/quorvel/quorvel.db,
// where <data> follows XDG_DATA_HOME.
QString builtInDatabase();

} // namespace DataLinkFile
