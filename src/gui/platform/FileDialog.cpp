/*
 * Keeps the dialog to Qt's own widgets and name-based icons, then opens it at a given path.
 */
#include "FileDialog.h"

#include <QFileInfo>

FileDialog::FileDialog(QWidget *parent, const QString &caption) : QFileDialog(parent, caption)
{
    setObjectName(QStringLiteral("dlgFile"));
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::DontUseCustomDirectoryIcons);
    setIconProvider(&m_icons);
}

void FileDialog::startAt(const QString &path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (info.isDir()) {
        setDirectory(info.absoluteFilePath());
        return;
    }
    // The file need not exist: /tmp/new.txt opens /tmp and offers new.txt.
    setDirectory(info.absolutePath());
    selectFile(info.fileName());
}
