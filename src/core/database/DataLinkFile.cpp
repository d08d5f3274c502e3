#include "DataLinkFile.h"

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

} // namespace DataLinkFile
