/*
 * Works out where the data link file and the built-in database are; it creates and opens nothing,
 * so a path it returns may name a file that does not exist yet.
 */
#include "DataLinkFile.h"

#include "settings/StationPaths.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace DataLinkFile {

QString locate(const QString &explicitPath, const QString &settingsFolder)
{
    if (!explicitPath.isEmpty())
        return QFileInfo(explicitPath).absoluteFilePath();
    const QString besideProgram = QCoreApplication::applicationDirPath() + u'/' + fileName();
    if (QFileInfo::exists(besideProgram))
        return besideProgram;
    return settingsFolder + u'/' + fileName();
}

QString builtInDatabase()
{
    return StationPaths::user().builtInDatabase();
}

} // namespace DataLinkFile
