#pragma once

#include "DbTimeouts.h"
#include "Statements.h"
#include "database/StatementGuard.h"
#include "platform/Result.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

// One connection to the site's database over whichever Qt SQL driver the
// connection string's provider names. Each object owns its own Qt connection
// name; the station replaces the whole object when it reconnects.
class DbConnection
{
public:
    DbConnection();
    ~DbConnection();
    Q_DISABLE_COPY_MOVE(DbConnection)

    // The OLE DB style init string; applies at the next open().
    void setConnectionString(const QString &connectionString) { m_connectionString = connectionString; }
    QString connectionString() const { return m_connectionString; }
    // The password travels apart from the init string and replaces its Password element.
    void setPassword(const QString &password) { m_password = password; }
    void setConnectionTimeout(int seconds) { m_timeoutSeconds = seconds; }
    int connectionTimeout() const { return m_timeoutSeconds; }
    // How long one statement may run (DbTimeouts::kStatementMs unless set); applies at the next open().
    void setStatementTimeout(int ms) { m_statementMs = ms; }

    // A new, closed connection to the same database with the same login and connection
    // time-out, whose statements may run statementMs: a connection of another role (a
    // report's, a backup's), opened, used and closed by its one user on one thread.
    std::shared_ptr<DbConnection> makeSibling(int statementMs) const;

    // Opens with the current connection string; false with lastError() set on failure.
    bool open();
    void close();
    bool isOpen() const;

    Engine engine() const { return m_engine; }
    // The server the last open() reached: "host:port" on PostgreSQL (of a list of servers,
    // the one that takes writes), the Data Source on the other engines; empty before.
    QString server() const { return m_server; }
    QSqlDatabase database() const;
    QString lastError() const { return m_lastError; }

    // Why the last open() failed, or Unreachable after a statement ran out of time
    // (the connection is closed then): only Unreachable is worth waiting for.
    enum class Failure {
        None,
        Unreachable,  // no answer (yet), or an answer that may change by itself
        LoginRefused, // the server answered and refused the login or its rights
        Unusable,     // a configuration that can never connect (no source, bad port, a folder, not a database)
        NoDatabase,   // the server answered; the Quorvel database is not there
    };
    Failure lastFailure() const { return m_lastFailure; }

    // Whether the SQLite file at path may become or be the site's database, found out
    // without writing a byte to it: a missing or empty file, a database without any
    // table, or ours (marked by its application id, or holding AppActivity as a file
    // restored from a text dump does). Another application's database and a file that
    // is no database are Unusable, with why in one line; a lock held elsewhere is
    // Unreachable. connectOptions are the driver's (its busy time-out).
    struct FileCheck
    {
        Failure failure{Failure::None};
        QString error;
        bool ok() const { return failure == Failure::None; }
    };
    static FileCheck checkSqliteFile(const QString &path, const QString &connectOptions = {});
    // Sorts a driver's connection error. PostgreSQL's libpq reports no SQLSTATE for a
    // refused connection through Qt, so its English texts are recognised as well.
    static Failure classify(Engine engine, const QString &nativeCode, const QString &text);
    // A statement error that means the statement ran out of time (DbTimeouts::kStatementMs)
    // rather than being refused for what it asked.
    static bool isTimeout(Engine engine, const QString &nativeCode, const QString &text);

    // What a failed statement says of the database, by the engine's error code (SQLSTATE
    // where the engine has one), from one table per engine:
    enum class StatementFault {
        Refused, // the statement itself was refused (a constraint, a bad value): the database works
        Busy,    // the database cannot write now (a lock, a full disk, a read-only file): try again here
        Lost,    // the connection or the server's role is gone (dropped, shut down, read-only server):
                 // the connection is closed and made again
    };
    static StatementFault classifyStatement(Engine engine, const QString &nativeCode, const QString &text);
    // What the last failed statement on this connection said (Refused when none failed).
    StatementFault lastStatementFault() const { return m_lastStatementFault; }

    // error (empty on success) and ok() come from Status.
    struct Result : Status
    {
        QSqlQuery query;
    };

    // Runs one statement of the statements module with its values bound. A statement
    // that runs out of time closes the connection, so that isOpen() is false and the
    // caller treats it as lost: journal, wait, reconnect.
    Result run(Sql::Id id, const QVariantList &values = {});
    // Runs a statement text of the statements module that takes no values from outside.
    Result runText(const QString &sql, const QVariantList &values = {});

    // What a statement of runFirstRow gave.
    struct FirstRow : Status
    {
        bool hasRow{false};
        QList<QVariant> values; // the first row's columns, when there is one
        int rowsAffected{-1};
    };
    // Runs a statement of the call path, which runs again and again: it stays prepared
    // on this connection until it closes (on PostgreSQL a prepared statement is three
    // exchanges with the server when made for one run, one when kept). The statement is
    // done with when this returns: only its first row is read, then it is finished, so no
    // result set holds a transaction open behind the caller's back. Time-outs as run().
    FirstRow runFirstRow(Sql::Id id, const QVariantList &values = {});

    // Reads what is left of a statement's rows and finishes it, so that a commit made at
    // its end is checked: an error there (a full disk under SQLite) is the statement's.
    Status finishStatement(QSqlQuery &query);

    // Catalog questions; false or -1 when the question itself fails.
    bool tableExists(const QString &table);
    bool columnExists(const QString &table, const QString &column);
    bool indexExists(const QString &index);
    int columnWidth(const QString &table, const QString &column);

    bool transaction();
    // A transaction that may write from its first statement on. SQLite takes the
    // file's write lock at once (BEGIN IMMEDIATE), waiting for another writer as a
    // busy statement waits, so nothing can be written between this transaction's
    // reads and its writes; the server engines begin as transaction() does and
    // lock with statements of their own.
    Status writeTransaction();
    bool commit();
    bool rollback();

    // A value as the engine stores it: date-times travel as text on the engines
    // without a native parameter type for them, in one sortable form.
    QVariant bindable(const QVariant &value) const;
    // A date-time read back from any engine.
    static QDateTime toDateTime(const QVariant &value);

    // Tells the other stations on the same server that the calls changed (PostgreSQL's
    // NOTIFY; nothing on the other engines, whose stations poll). Call it after a call's
    // rows are committed: inside a transaction the notice waits for its commit.
    Status notifyCallsChanged();

private:
    void noteFailure(const QSqlError &error);
    static QSqlError runToEnd(QSqlQuery &query);
    // Watches the statement about to run (PostgreSQL): see StatementGuard.
    StatementGuard guard() const;
    // The statement went unanswered past its limit: the connection is lost.
    void giveUp();
    // Ends the server processes of connections given up earlier; true once none is left.
    bool endAbandoned();

    QString m_name;
    QString m_connectionString;
    QString m_lastError;
    Failure m_lastFailure{Failure::None};
    StatementFault m_lastStatementFault{StatementFault::Refused};
    std::optional<QString> m_password;
    int m_timeoutSeconds{5};
    int m_serverProcess{-1}; // PostgreSQL's process serving this connection
    QString m_server;
    int m_statementMs{DbTimeouts::kStatementMs};
    Engine m_engine{Engine::Sqlite};
    QHash<int, QSqlQuery> m_prepared; // runFirstRow's statements, by id, while open
};

using DbConnectionPtr = std::shared_ptr<DbConnection>;

// The zero date: no end yet.
QDateTime zeroDate();
