#pragma once

#include "platform/Result.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

class DbConnection;

// A full backup of the site's database with one call, on every engine:
// SQL Server writes the file itself (into a folder of the server's computer),
// PostgreSQL is dumped by pg_dump in its custom format, and the built-in
// database is copied online, so other stations keep writing meanwhile.
namespace DatabaseBackup {

// "ZelcorMonitor yyyy-MM-dd.BAK" in the folder. The folder keeps its own
// separator style; one is added when it does not end in one.
QString fileName(const QString &folder, const QDate &date);

// The name used when that day's file exists already: the time of day is added
// ("ZelcorMonitor yyyy-MM-dd HHmmss.BAK"), then a counter, so an earlier backup
// of the same day is never overwritten.
QString sameDayFileName(const QString &folder, const QDateTime &now, int counter);

// Progress: done out of total steps (tables dumped on PostgreSQL).
using Progress = std::function<void(int done, int total)>;

struct Options
{
    QString folder;       // the backup folder (on the server's computer for SQL Server)
    QDateTime now;        // the moment that names the file; the current time when invalid
    QString password;     // the login's password, handed to pg_dump through its environment only
    Progress progress;    // may be empty
    QString pgDumpFolder; // where to look for pg_dump first; the installed versions when empty
};

// Writes the backup; the file's path on success. A second backup on the same day
// keeps the first: SQL Server adds a backup set to the day's file, the other
// engines write a file of their own with the time in its name. Files the station
// writes are readable by their owner only; a failed one is removed again.
Result<QString> Backup(DbConnection &conn, const Options &options);

// One installed pg_dump and its major version.
struct PgDumpTool
{
    QString path;
    int major{0};
};

// The pg_dump programs installed on this computer (Debian keeps each version in
// /usr/lib/postgresql/N/bin; elsewhere the one on PATH).
QList<PgDumpTool> installedPgDumps(const QString &firstFolder = {});

// The pg_dump to use for a server of serverMajor: the newest one installed, which
// must not be older than the server (pg_dump refuses a newer server). The error
// names both versions.
Result<PgDumpTool> choosePgDump(int serverMajor, const QList<PgDumpTool> &installed);

} // namespace DatabaseBackup
