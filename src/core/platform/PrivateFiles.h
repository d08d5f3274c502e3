#pragma once

#include <QFileDevice>
#include <QString>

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

} // namespace PrivateFiles
