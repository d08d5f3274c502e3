#pragma once

#include "platform/Result.h"

#include <QString>

class DbConnection;

// The values of the database's Settings row that every station shares, other
// than the administrator password (AdminPassword).
namespace SharedSettings {

// The backup folder; empty when none is stored.
Result<QString> readBackupPath(DbConnection &conn);
Status writeBackupPath(DbConnection &conn, const QString &folder);

// The folder as the settings window stores it: trimmed, with a final separator.
// A folder written with backslashes (one on a Windows server) gets a backslash.
QString withFinalSeparator(const QString &folder);

// Whether this computer is where backups are written. SQLite and PostgreSQL
// backups are made by the station itself, so always; for SQL Server, whose
// server writes the file, when the data link file's instance answers on this
// computer within a second. Any failure gives false.
bool IsServerLocal(const QString &udlPath, const QString &loginPassword);

} // namespace SharedSettings
