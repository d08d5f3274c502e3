#pragma once

#include <QFileIconProvider>
#include <QMimeDatabase>

// Icons and type names for the file dialogs, decided by a file's name alone.
// Qt's own provider reads a file to find its type (QMimeDatabase's default
// match, the desktop theme's file icons); closing the descriptor it read
// through drops every POSIX lock this process holds on that file, so a dialog
// that lists the built-in database's folder would take SQLite's locks from
// under the station's connection.
class FileIconsByName : public QFileIconProvider
{
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo &info) const override;
    QString type(const QFileInfo &info) const override;

private:
    QMimeType mimeType(const QFileInfo &info) const;

    QMimeDatabase m_mimes;
};
