#pragma once

#include <QString>
#include <QStringList>

// Every SQL statement the station runs, written once per engine. Values are
// never joined into these texts: each "?" is a value bound at execution.
// Table and column names keep one spelling on every engine; PostgreSQL gets
// them unquoted, so it folds them to lower case, and the database is "quorvel".

enum class Engine { SqlServer, PostgreSql, Sqlite };

QString engineName(Engine engine);

namespace Sql {

enum class Id {
    CreateDatabase,
    CreateAppActivity,
    CreateCallPoints,
    CreateCallTransactions,
    CreateQuickPicks,
    CreateCallPointGroups,
    CreateSettings,
    InsertQuickPick,
    InsertCallPointGroup,
    InsertFirstSettings,
    SelectDatabaseVersion,
    UpdateDatabaseVersion,
    // version 1 to 2 (the SQLite form rebuilds both tables, see upgradeWidths)
    WidenDisplayValue,
    WidenCallPoint,
    // version 2 to 3
    AddPassword,
    SetInitialPassword,
    // version 3 to 4
    AddBackupPath,
    // version 4 to 5
    IndexOpenCalls,
    IndexCallStart,
    IndexCallPointOpen,
    IndexActivityTime,
    AddPasswordHash,
    SelectPasswordForHash,
    StorePasswordHash,
    // version 5 to 6
    CountRepeatedCallPoints, // one row: how many call point numbers are stored more than once
    IndexCallPointNumber,    // a call point number at most once
    IndexCallPointLookup,    // the same index, not unique, for a table that holds a number twice
    // version 6 to 7
    AddBoardPasswordHash, // the web board's password, kept as a hash like the administrator's
    // start-up and the activity log
    SelectAdminSettings,
    SelectPasswordHash,
    SelectBoardPasswordHash, // one row: the web board's password hash (empty or NULL: none set)
    StoreBoardPasswordHash,  // ? = the hash
    UpdateBackupPath, // ? = the backup folder
    InsertActivity,
    // catalog questions, each answering one row with one number
    TableExists,  // ? = table name
    ColumnExists, // ? = table name, ? = column name
    IndexExists,  // ? = index name
    ColumnWidth,  // ? = table name, ? = column name; SQLite answers the declared type instead
    // the application's login, made by an administrator's connection; the server
    // quotes name and password itself and answers the statement to run
    LoginExists,      // ? = login name
    MakeCreateLogin,  // ? = login name, ? = password
    MakeAlterLogin,   // ? = login name, ? = password
    MakeGrantCreator, // ? = login name
    // backup
    ServerVersion,  // one row: the engine's version (PostgreSQL: server_version_num)
    BackupDatabase, // ? = the backup file; SQL Server writes it on its computer, SQLite copies online

    // the active-call queue and its open-call list
    ServerTime,            // one row: the server's local date-time
    LoadOpenCalls,         // open calls and calls closed in the last 5 s, with ServerDateTime
    CountOpenCallsOfPoint, // ? = call point code
    OpenCallOfPoint,       // ? = call point code; TransID of the point's open rows, oldest first
    InsertCall,            // ? = CallPointCode, CallPoint, CallStart, CallEnd, CallCode; answers TransID
    CloseCall,             // ? = CallEnd, TransID; touches only a row still open
    InsertLiveCall,        // InsertCall with the server's time as CallStart; ? = CallPointCode, CallPoint, CallEnd,
                           // CallCode; answers TransID, CallStart
    CloseLiveCall,         // CloseCall with the server's time as CallEnd; ? = TransID; answers CallEnd when it closed
    NotifyCallsChanged,    // PostgreSQL only: tells listening stations that the calls changed
    ListenCallsChanged,    // PostgreSQL only: the channel the statement above notifies (a name, not SQL)
    DataVersion,           // SQLite only: the file's change counter, as another connection sees it
    WriteProbe,            // a write that changes nothing: fails while the database takes no writes
    EndServerProcess,      // PostgreSQL only: ? = pid; ends a server process of this login
    ServerProcessAlive,    // PostgreSQL only: ? = pid; one row: 1 while the process runs, else 0

    // call points: further statements are added below this line
    SelectCallPoints,      // every call point, ordered by Value
    InsertCallPoint,       // ? = Value, DisplayValue; answers ID
    UpdateCallPoint,       // ? = Value, DisplayValue, ID
    DeleteCallPoint,       // ? = ID
    // Adding call points: one adder at a time, and a number only when it is not stored yet.
    BeginWrite,              // SQLite only: a transaction that holds the write lock from its start
    LockCallPoints,          // run first in the transaction; SQLite: none, its BEGIN IMMEDIATE is the lock
    SelectCallPointId,       // ? = Value; the lowest ID stored with that Value
    SelectCallPointGroups, // every group, ordered by StartRange
    AddCallPointGroup,     // ? = Name, StartRange, EndRange; answers ID
    UpdateCallPointGroup,  // ? = Name, StartRange, EndRange, ID
    DeleteCallPointGroup,  // ? = ID
    UpdateCallTransaction, // ? = CallPointCode, CallPoint, CallStart, CallEnd, CallClosed, CallCode, TransID

    // reports
    SelectQuickPicks, // every quick pick, in the order the server gives them
    // closed calls that started and ended inside a period, by call point and start:
    // ? = from, to, zero date, group end (0: any call point), group start, group end,
    // call code ('' : any), call code. Codes that are not whole numbers are in no group.
    SelectCallStatistics,
    // per day of CallStart over the same calls: the day as yyyymmdd, the number of
    // calls and their average length in whole seconds (fraction dropped); same values
    SelectCallStatisticsDaily,
    SelectCallPointGroupRange, // ? = group name; StartRange, EndRange of the first group of that name
    // closed calls inside a period in the order they started: the values of
    // SelectCallStatistics, then ? = call point code ('' : any), call point code
    SelectCallActivity,
    // the activity log inside a period, oldest first: ? = from, to (both included)
    SelectAppActivity,
    // closed calls that started inside a period (both ends included), oldest first, with
    // their length in whole seconds (Seconds, second boundaries crossed): ? = from, to,
    // zero date, group end (0: any call point), group start, group end, call code
    // ('' : any), call code
    SelectResponseTimes,
    // SQLite only: whose database a file holds before anything is written to it: its
    // application id, the number of its schema objects, whether AppActivity is one of them
    SqliteFileOwner,
};

// The last statement of the list above (for checks that walk them all).
inline constexpr Id kLastId = Id::SqliteFileOwner;

// The text of one statement for one engine; empty when the engine has no such statement.
QString text(Engine engine, Id id);

// SQLite cannot change a column's declared width in place; the version 1 to 2
// step rebuilds the two tables with these statements, in order.
QStringList sqliteWidenStatements();

// The names of the four indexes of version 5.
QStringList version5IndexNames();

// The index of version 6 on the call point number, unique where the table allowed it.
QString callPointNumberIndexName();

// Adds call points whose numbers are not stored yet, `rows` of them in one
// statement: ? = Value, DisplayValue of each row in turn (the numbers differ);
// answers ID, Value of each row it added. Run it after LockCallPoints.
QString insertCallPointsIfAbsent(Engine engine, int rows);
// The most rows insertCallPointsIfAbsent takes: SQL Server binds 2,100 values at most, and Qt's SQLite
// driver looks each parameter up by name, a cost that grows with the square of their number.
inline constexpr int kMaxInsertedCallPoints = 100;

} // namespace Sql
