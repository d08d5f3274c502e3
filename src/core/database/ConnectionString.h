#pragma once

#include "DbTimeouts.h"
#include "Statements.h"
#include "platform/Result.h"

#include <QList>
#include <QString>

#include <optional>

// The station keeps OLE DB style init strings ("Provider=...;Data Source=...")
// as its connection strings: they are what the data link file holds and what
// the wait window shows. These functions build them and translate them into
// what a Qt SQL driver needs.
namespace ConnectionString {

// The engine a data link file's provider names, or nothing for an unknown one.
std::optional<Engine> engineForProvider(const QString &provider);

// The server connection string of start-up: integrated security when
// integratedSecurity is exactly "SSPI", else the application's SQL login with
// loginPassword; always ends in ";". SQL Server providers keep the historical
// "SQLOLEDB.1" text; other providers are named as the data link file names them.
QString serverString(const QString &provider, const QString &integratedSecurity, const QString &dataSource,
                     const QString &loginPassword);

// The text to show: every occurrence of the password replaced by "****".
QString masked(const QString &connectionString, const QString &password);

// What the station's strings hold in place of a password that travels apart from them.
inline QString maskText()
{
    return QStringLiteral("****");
}

// The value of one element of an init string (name compared without case, blanks
// around it ignored), or an empty text.
QString element(const QString &connectionString, const QString &name);

// One PostgreSQL server of a Data Source: a host name or address, or a socket folder.
struct PostgresServer
{
    QString host;
    int port{5432};
    bool operator==(const PostgresServer &) const = default;
};

// The servers a PostgreSQL Data Source names: "host[:port]", a socket folder, or a list
// of "host[:port]" separated by "," (a primary and its standbys, in the order to try).
// Blanks around each entry are ignored. An empty entry, a port that is no number from 1
// to 65535 or a socket folder inside a list gives an error text instead.
Result<QList<PostgresServer>> postgresServers(const QString &dataSource);

// Whether the connection string is PostgreSQL's and its Data Source names several servers.
bool namesServerList(const QString &connectionString);

// What a Qt SQL driver needs to open a connection string.
struct DriverTarget
{
    Engine engine{Engine::Sqlite};
    QString driver;       // QODBC, QPSQL or QSQLITE
    QString databaseName; // for QODBC the whole ODBC connection string; for QSQLITE the file
    // PostgreSQL with several servers: their hosts and ports, each list joined by ","
    // (libpq tries them in order and keeps the first that takes writes); port is -1 then.
    QString hostName;
    int port{-1};
    QString ports;
    QString userName;
    QString password;
    QString connectOptions;
    bool wantsCatalog{false}; // "Initial Catalog" names the database rather than the server
    QString error;            // set when the string cannot be translated
};

// A password given apart from the string (DbConnection::setPassword) replaces its
// Password element: a password holding ";" cannot end or extend the element then.
// An error here is a configuration that can never connect, not a server away.
// statementMs limits each statement (a backup needs far longer than the station's statements).
DriverTarget translate(const QString &connectionString, int timeoutSeconds,
                       const std::optional<QString> &password = std::nullopt,
                       int statementMs = DbTimeouts::kStatementMs);

} // namespace ConnectionString
