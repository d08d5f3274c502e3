#pragma once

#include "DbConnection.h"
#include "platform/Result.h"

class Prompts;

// Creating the site's database and bringing an older one up to the current
// schema version. Every upgrade step first looks whether its work is already
// done (a column or index that exists), so a database left half-way by a
// failure finishes at the next start.
namespace modDatabase {

inline constexpr int kCurrentVersion = 7;

// Creates the database on a connection open on the server (no catalog), then
// reopens the connection on it and creates the tables with their default rows.
// A failure's text is "number - description".
Status CreateDatabase(DbConnection &conn, const QString &serverConnectionString);

Status CreateAppActivityTable(DbConnection &conn);
Status CreateCallPointsTable(DbConnection &conn);
Status CreateCallTransactionsTable(DbConnection &conn);
Status CreateQuickPicksTable(DbConnection &conn);
Status CreateCallPointGroupsTable(DbConnection &conn);
Status CreateSettingsTable(DbConnection &conn);

// How far the upgrade came. A failure (error: why it stopped early) still says
// which steps were done: each step that finished stays.
struct UpgradeResult : Status
{
    int fromVersion{0};
    int toVersion{0};
    bool changed{false};
};

// Creates Settings when missing and runs every step above the stored version.
// When a step changed something, prompts (if given) shows the restart message once.
// A failure is logged and returned, not shown here: start-up tells the user and
// goes on with the version reached.
UpgradeResult UpgradeDatabase(DbConnection &conn, Prompts *prompts, const QString &initialAdminPassword);

// The schema version stored in Settings, or -1.
int DatabaseVersion(DbConnection &conn);

QString updatedMessage();

} // namespace modDatabase
