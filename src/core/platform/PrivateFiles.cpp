#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace PrivateFiles {

bool makeFolder(const QString &path)
{
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // QDir::mkpath knows no rights: walk up to the first folder that exists, then
    // create the missing ones downwards, each owner-only.
    QStringList missing;
    QString at = target;
    while (!QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        // Another process may create the same folder meanwhile; what counts is that it is there.
        if (!QDir().mkdir(folder, kFolder) && !QFileInfo(folder).isDir())
            return false;
    }
    return QFileInfo(target).isDir();
}

bool makeFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.isFile();
    if (!makeFolder(info.absolutePath()))
        return false;
    QFile file(path);
    // NewOnly: a file that appeared meanwhile is left as it is.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kFile))
        return true;
    return QFileInfo(path).isFile();
}

bool openSaveFile(QSaveFile &file)
{
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile gives its temporary file the rights of the file it replaces, or
    // the umask's: narrow them while the file is still empty.
    if (!file.setPermissions(kFile)) {
        file.cancelWriting();
        return false;
    }
    return true;
}

bool commitSaveFile(QSaveFile &file, QString *why)
{
    if (file.error() == QFileDevice::NoError)
        file.flush();
    if (file.error() != QFileDevice::NoError) {
        if (why)
            *why = file.errorString(); // taken before cancelWriting() resets it
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (why)
            *why = file.errorString();
        return false;
    }
    return true;
}

} // namespace PrivateFiles
