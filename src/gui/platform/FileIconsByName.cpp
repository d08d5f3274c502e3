#include "FileIconsByName.h"

#include <QFileInfo>
#include <QIcon>

QMimeType FileIconsByName::mimeType(const QFileInfo &info) const
{
    // MatchExtension looks at the name only and never opens the file.
    return m_mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
}

QIcon FileIconsByName::icon(const QFileInfo &info) const
{
    if (info.isRoot())
        return icon(Drive);
    if (info.isDir())
        return icon(Folder);
    const QMimeType mime = mimeType(info);
    return QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName(), icon(File)));
}

QString FileIconsByName::type(const QFileInfo &info) const
{
    // Qt's text for drives, folders and links comes from the file's kind alone;
    // only a file's type is found by reading it there.
    if (!info.isFile() || info.isRoot())
        return QFileIconProvider::type(info);
    const QMimeType mime = mimeType(info);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}
