#pragma once

#include <QString>

class DbConnection;

// The application activity log: starts, stops and settings changes of each station.
namespace modAudit {

// Appends one row (the action cut to 50 characters, this computer's name, the
// local time). Reopens a closed connection first. Never fails towards the caller.
void LogActivity(DbConnection *conn, const QString &action);

// The computer's network name, cut to the width of the Workstation column.
QString GetWorkstationName();

} // namespace modAudit
