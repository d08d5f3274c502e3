/*
 * Reads and writes the shared backup folder and finds out whether this computer is the one that
 * writes the backups. The folder is handled as plain text, with no check that it exists.
 * IsServerLocal opens a connection of its own, so the caller's connection is not involved.
 */
#include "SharedSettings.h"

#include "database/ConnectionString.h"
#include "database/DbConnection.h"
#include "database/cls_UDL.h"

#include <QFileInfo>

namespace SharedSettings {

Result<QString> readBackupPath(DbConnection &conn)
{
    auto r = conn.run(Sql::Id::SelectAdminSettings);
    if (!r.ok())
        return Status(r);
    // The path is the second column of the row, so this index depends on the column order of
    // SelectAdminSettings.
    return r.query.next() ? r.query.value(1).toString() : QString();
}

Status writeBackupPath(DbConnection &conn, const QString &folder)
{
    return conn.run(Sql::Id::UpdateBackupPath, {folder});
}

QString withFinalSeparator(const QString &folder)
{
    const QString trimmed = folder.trimmed();
    if (trimmed.isEmpty() || trimmed.endsWith(u'/') || trimmed.endsWith(u'\\'))
        return trimmed;
    // A text with both kinds of separator, or neither, gets a slash: "D:\Backups" becomes
    // "D:\Backups\", but "backups" becomes "backups/".
    const bool windowsStyle = trimmed.contains(u'\\') && !trimmed.contains(u'/');
    return trimmed + (windowsStyle ? u'\\' : u'/');
}

bool IsServerLocal(const QString &udlPath, const QString &loginPassword)
{
    if (!QFileInfo::exists(udlPath))
        return false;
    cls_UDL udl;
    udl.OpenUDLFile(udlPath);
    const auto engine = ConnectionString::engineForProvider(udl.Provider());
    if (!engine)
        return false;
    if (*engine != Engine::SqlServer)
        return true;
    // The instance part of a named instance ("HOST\INSTANCE"), tried on this computer.
    const QString source = udl.DataSource();
    // The backslash stays with the instance: "HOST\SQL1" gives "\SQL1" and so "localhost\SQL1". A
    // source without one is tried as plain "localhost".
    const qsizetype slash = source.indexOf(u'\\');
    const QString instance = slash >= 0 ? source.mid(slash) : QString();
    DbConnection conn;
    conn.setConnectionString(ConnectionString::serverString(udl.Provider(), udl.IntegratedSecurity(),
                                                            QStringLiteral("localhost") + instance, loginPassword));
    conn.setConnectionTimeout(1);
    const bool open = conn.open();
    conn.close();
    return open;
}

} // namespace SharedSettings
