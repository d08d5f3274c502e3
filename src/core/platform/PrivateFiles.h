#pragma once

#include <QFileDevice>
#include <QString>

class QSaveFile;

// Files that hold calls, password hashes or secrets (the built-in database, the
// data link file, the settings) are made readable by their owner only, whatever
// the umask says. Only what the program itself creates is touched: an existing
// folder or file keeps the rights it has.
namespace PrivateFiles {

inline constexpr QFileDevice::Permissions kFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Creates the folder and every missing folder above it with kFolder; true when
// the folder exists afterwards.
bool makeFolder(const QString &path);

// Creates an empty file with kFile when none is there (its folder included);
// true when a regular file exists afterwards.
bool makeFile(const QString &path);

// Opens a save file for writing with its temporary file owner-only, so the file
// that commit() puts in place has kFile, whatever rights an earlier file had.
// False with the file's errorString() when it cannot be opened.
bool openSaveFile(QSaveFile &file);

// Puts a save file in place. QSaveFile::commit() (Qt 6.4) puts an empty file in
// place when its last buffered bytes cannot be written (a full disk), and answers
// a write that failed before with "Unknown error": this flushes first and keeps the
// system's reason. False (the file as it was, the reason in *why) on any failure.
bool commitSaveFile(QSaveFile &file, QString *why = nullptr);

} // namespace PrivateFiles
