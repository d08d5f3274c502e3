#pragma once

// How long the station lets the database keep it waiting. Fixed here rather than
// in the settings: a site has no reason to let a statement hang longer, and a
// shorter limit only turns slow statements into outages.
namespace DbTimeouts {

// One statement, on every engine: PostgreSQL's statement_timeout, SQLite's busy
// time-out (a writer lock held by another process), the SQL Server query time-out.
// A statement that runs out counts as an outage: the call waits in the journal.
inline constexpr int kStatementMs = 5000;

// A report's statements read a month or a year of calls at once: a connection that
// serves a report allows them this long instead.
inline constexpr int kReportStatementMs = 10 * 60 * 1000;

// A backup statement (SQLite's VACUUM INTO, SQL Server's BACKUP) runs as long as the
// database is large: a connection made for a backup allows it hours.
inline constexpr int kBackupStatementMs = 4 * 60 * 60 * 1000;

// A statement still without an answer this long after the server's own time-out
// should have ended it: the server is not running it (a stopped process, a frozen
// machine), and the station shuts the connection's socket and gives it up.
inline constexpr int kUnansweredGraceMs = 2000;

// TCP keepalives on PostgreSQL connections: a peer gone without a word (a cable, a
// switched-off server) is noticed after idle + interval * count seconds, not after
// the kernel's two hours. They cannot notice a server process that is stopped but
// whose kernel still answers.
inline constexpr int kKeepaliveIdleSeconds = 5;
inline constexpr int kKeepaliveIntervalSeconds = 2;
inline constexpr int kKeepaliveCount = 3;

// The change watcher: how often it reads a built-in database's change counter,
// checks that its PostgreSQL connection still listens (a lost one says nothing by
// itself), and tries a lost connection again.
inline constexpr int kChangePollMs = 200;
inline constexpr int kWatcherProbeMs = 2000;
inline constexpr int kWatcherReopenMs = 1000;

} // namespace DbTimeouts
