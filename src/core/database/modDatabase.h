#pragma once

#include "DbConnection.h"

class Prompts;

// Creating the site's database and bringing an older one up to the current
// schema version. Every upgrade step first looks whether its work is already
// done (a column or index that exists), so a database left half-way by a
// failure finishes at the next start.
namespace modDatabase {

inline constexpr int kCurrentVersion = 5;

// Creates the database on a connection open on the server (no catalog), then
// reopens the connection on it and creates the tables with their default rows.
// Returns an error text ("number - description"), empty on success.
QString CreateDatabase(DbConnection &conn, const QString &serverConnectionString);

QString CreateAppActivityTable(DbConnection &conn);
QString CreateCallPointsTable(DbConnection &conn);
QString CreateCallTransactionsTable(DbConnection &conn);
QString CreateQuickPicksTable(DbConnection &conn);
QString CreateCallPointGroupsTable(DbConnection &conn);
QString CreateSettingsTable(DbConnection &conn);

struct UpgradeResult
{
    int fromVersion{0};
    int toVersion{0};
    bool changed{false};
    QString error; // why the upgrade stopped early; it never reaches the user
};

// Creates Settings when missing and runs every step above the stored version.
// When a step changed something, prompts (if given) shows the restart message once.
UpgradeResult UpgradeDatabase(DbConnection &conn, Prompts *prompts, const QString &initialAdminPassword);

// The schema version stored in Settings, or -1.
int DatabaseVersion(DbConnection &conn);

QString updatedMessage();

} // namespace modDatabase
