#pragma once

#include <QString>

#include <chrono>

class DbConnection;

// The application activity log: starts, stops and settings changes of each station.
namespace modAudit {

// Queues one row (the action cut to 50 characters, this computer's name, the local
// time now) and returns at once: the row is written in order on the log's own thread,
// over a connection of its own to conn's database, whether conn is open or not. A row
// that cannot be written is dropped (and said on the debug log). Never fails towards
// the caller.
void LogActivity(DbConnection *conn, const QString &action);

// For a program that ends: waits up to limit for the rows queued so far to be written
// or dropped. True when none is left.
bool waitUntilLogged(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

// The computer's network name, cut to the width of the Workstation column.
QString GetWorkstationName();

} // namespace modAudit
