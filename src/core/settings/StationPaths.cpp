/*
 * Works out the folders of a user's or the system's station and builds the paths inside them by
 * joining text; nothing here creates a folder or checks that one exists.
 */
#include "StationPaths.h"

#include "database/DataLinkFile.h"
#include "settings/Product.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QStandardPaths>

namespace {

// A folder the service manager names for the unit: the first of a colon-separated
// list; only an absolute path counts.
QString serviceFolder(const char *variable, const QString &fallback)
{
    // For example "/etc/a:/etc/b" gives "/etc/a"; an unset variable or a relative first entry
    // gives the fallback.
    const QString first = qEnvironmentVariable(variable).section(u':', 0, 0);
    if (first.isEmpty() || !QDir::isAbsolutePath(first))
        return fallback;
    return QDir::cleanPath(first);
}

} // namespace

StationPaths StationPaths::user()
{
    return {QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/quorvel"),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quorvel")};
}

StationPaths StationPaths::system()
{
    return {serviceFolder("CONFIGURATION_DIRECTORY", QStringLiteral("/etc/quorvel")),
            serviceFolder("STATE_DIRECTORY", QStringLiteral("/var/lib/quorvel"))};
}

QString StationPaths::settingsFile() const
{
    // The store builds the name, so this is the file it opens itself. An empty settingsFolder
    // would make it choose the user's folder.
    return SettingsStore(settingsFolder).filePath(settingsApplication());
}

QString StationPaths::dataLinkFile() const
{
    return settingsFolder + u'/' + DataLinkFile::fileName();
}

QString StationPaths::journal() const
{
    return stateFolder + QStringLiteral("/journal");
}

QString StationPaths::builtInDatabase() const
{
    return stateFolder + QStringLiteral("/quorvel.db");
}
