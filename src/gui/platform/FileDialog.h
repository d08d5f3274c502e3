#pragma once

#include "platform/FileIconsByName.h"

#include <QFileDialog>

// The program's file dialog, the only one it shows. Always Qt's own widgets: a
// desktop's native dialog runs inside this process too and reads the files it
// lists to find their types, which would drop the station's locks on the
// built-in database (see FileIconsByName). Set the folder and the offered
// file after construction, so that nothing is listed before the icons are set.
class FileDialog : public QFileDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileDialog)

public:
    explicit FileDialog(QWidget *parent = nullptr, const QString &caption = {});

    // Opens in `path`'s folder, offering its file name when path names a file
    // (an existing one or one to write); a folder alone offers no name.
    void startAt(const QString &path);

private:
    FileIconsByName m_icons;
};
