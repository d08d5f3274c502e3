#pragma once

#include <QString>

// Where a station keeps its files. A station of a desktop user keeps its settings
// and data link file in <config>/quorvel and its journal and built-in database in
// <data>/quorvel (XDG_CONFIG_HOME and XDG_DATA_HOME move them). The system's
// station (quorvelctl --system, the relay's service) uses /etc/quorvel and
// /var/lib/quorvel, or the folders the service manager names in
// CONFIGURATION_DIRECTORY and STATE_DIRECTORY when it sets them.
struct StationPaths
{
    QString settingsFolder; // the settings files and the data link file
    QString stateFolder;    // the call journal and the built-in database

    static StationPaths user();
    static StationPaths system();
    static StationPaths forMode(bool system) { return system ? StationPaths::system() : user(); }

    QString settingsFile() const; // the station's own settings file
    QString dataLinkFile() const; // where a data link file is looked for and written
    QString journal() const;      // the call journal
    QString builtInDatabase() const;
};
