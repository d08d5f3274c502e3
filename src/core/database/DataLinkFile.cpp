#include "DataLinkFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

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
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quorvel/quorvel.db");
}

} // namespace DataLinkFile
