#pragma once

#include "database/DbConnection.h"
#include "database/Statements.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

class PgServer;

// A fresh place for the site's database on one engine, for one test: a SQLite
// file in a temporary folder, or the throwaway PostgreSQL server with the
// application's login. The engine comes from QUORVEL_TEST_ENGINE ("sqlite" or
// "postgres"), so one test program runs against both.
class TestDatabase
{
public:
    static constexpr auto kLoginPassword = "Dovekinmarsh7?";

    explicit TestDatabase(Engine engine);
    ~TestDatabase();
    Q_DISABLE_COPY_MOVE(TestDatabase)

    // The engine named by QUORVEL_TEST_ENGINE (SQLite when unset).
    static Engine engineFromEnvironment();

    // Starts the server when the engine needs one; false with errorString() when it cannot.
    bool start();
    QString errorString() const { return m_error; }
    Engine engine() const { return m_engine; }
    PgServer *server() const { return m_server.get(); }

    // The server connection string as start-up builds it (ends in ";", no catalog).
    QString serverString() const;
    QString catalogString() const { return serverString() + QStringLiteral("Initial Catalog=Quorvel"); }
    // Writes a data link file naming this database; returns its path.
    QString writeDataLinkFile() const;
    QString folder() const { return m_dir.path(); }

    // Removes the Quorvel database, so the next test starts without one.
    bool dropDatabase();
    // Drops the Quorvel database and creates it anew at the current schema version
    // (administrator password "quilmark"); empty on success, else why it failed.
    QString createFreshDatabase();
    // A database as an older version of the program left it: the tables of version 1,
    // then the steps up to `version` (the plain text Password column, holding `password`,
    // from version 3; BackupPath from 4; no PasswordHash before 5). halfDone: the next
    // step's work partly done without its version. Null when it could not be made.
    std::unique_ptr<DbConnection> createOldDatabase(int version, const QString &password, bool halfDone = false);
    // Runs sql with the engine's own command-line tool (sqlite3 on the file, psql on the
    // Quorvel database), past the program's connections: the rows as lines, columns
    // joined by "|". False (with errorString()) when the tool failed.
    bool toolQuery(const QString &sql, QString *output);
    // A new connection open on the server (catalog false) or on the database.
    std::unique_ptr<DbConnection> connect(bool catalog) const;

    // Runs SQL on the database through the engine's own command-line tool (sqlite3 or
    // psql), apart from the program's code: its rows, unaligned, "|" between columns,
    // without the final newline. Empty with a warning when the tool fails.
    QString toolQuery(const QString &sql) const;

    // Adds `rows` closed calls of the past (for the benchmarks' large tables).
    static bool fillClosedCalls(DbConnection &conn, int rows);

private:
    Engine m_engine;
    QTemporaryDir m_dir;
    std::unique_ptr<PgServer> m_server;
    QString m_error;
};
