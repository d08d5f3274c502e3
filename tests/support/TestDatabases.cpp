/*
 * Gives a test its own database on SQLite or PostgreSQL behind one set of calls, branching on
 * m_engine where the two differ. start() comes first: it makes the server and login the PostgreSQL
 * branches rely on, while SQLite needs only the temporary folder. createFreshDatabase() and
 * createOldDatabase() both drop what is there, connect without a catalog and create the database
 * over that connection. toolQuery() goes round DbConnection to the engine's own tool, so a test
 * can check results independently of the program's code.
 */
#include "TestDatabases.h"

#include "PgServer.h"
#include "database/ConnectionString.h"
#include "database/cls_UDL.h"
#include "database/modAudit.h"
#include "database/modDatabase.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

TestDatabase::TestDatabase(Engine engine) : m_engine{engine} {}

// Defined here because unique_ptr needs the complete PgServer to delete it, and the header only
// declares the class.
TestDatabase::~TestDatabase() = default;

Engine TestDatabase::engineFromEnvironment()
{
    // Upper case is accepted, but any other spelling, such as "postgresql", selects SQLite just as
    // an unset variable does.
    const QString name = qEnvironmentVariable("QUORVEL_TEST_ENGINE").toLower();
    return name == u"postgres" ? Engine::PostgreSql : Engine::Sqlite;
}

bool TestDatabase::start()
{
    if (m_engine != Engine::PostgreSql)
        return m_dir.isValid();
    if (!m_server)
        m_server = std::make_unique<PgServer>();
    if (!m_server->isRunning() && !m_server->start()) {
        m_error = m_server->errorString();
        return false;
    }
    if (!m_server->createLogin(QStringLiteral("quorvel"), QString::fromLatin1(kLoginPassword))) {
        m_error = QStringLiteral("Cannot create the login quorvel");
        return false;
    }
    return true;
}

QString TestDatabase::serverString() const
{
    // m_server is null until start() has run, so on PostgreSQL both this and writeDataLinkFile()
    // must come after it.
    if (m_engine == Engine::PostgreSql)
        return ConnectionString::serverString(QStringLiteral("PostgreSQL"), {},
                                              QStringLiteral("127.0.0.1:%1").arg(m_server->port()),
                                              QString::fromLatin1(kLoginPassword));
    return ConnectionString::serverString(QStringLiteral("SQLite"), QStringLiteral("SSPI"),
                                          m_dir.path() + QStringLiteral("/data/quorvel.db"), {});
}

QString TestDatabase::writeDataLinkFile() const
{
    const QString path = m_dir.path() + QStringLiteral("/DatabaseConnector.UDL");
    QString init;
    if (m_engine == Engine::PostgreSql)
        init =
            QStringLiteral("Provider=PostgreSQL;Persist Security Info=False;User ID=Quorvel;Data Source=127.0.0.1:%1")
                .arg(m_server->port());
    else
        init = QStringLiteral("Provider=SQLite;Integrated Security=SSPI;Persist Security Info=False;Data Source=") +
               m_dir.path() + QStringLiteral("/data/quorvel.db");
    cls_UDL udl;
    udl.NewUDLFile(path, false, init, 0);
    return path;
}

QString TestDatabase::createFreshDatabase()
{
    if (!dropDatabase())
        return QStringLiteral("The database could not be dropped");
    // The catalog is left out because the database does not exist yet.
    const auto server = connect(false);
    if (!server->isOpen())
        return server->lastError();
    if (const QString error = modDatabase::CreateDatabase(*server, serverString()).error; !error.isEmpty())
        return error;
    return modDatabase::UpgradeDatabase(*server, nullptr, QStringLiteral("quilmark")).error;
}

std::unique_ptr<DbConnection> TestDatabase::createOldDatabase(int version, const QString &password, bool halfDone)
{
    if (!dropDatabase())
        return nullptr;
    auto conn = connect(false);
    if (!conn->isOpen() || !modDatabase::CreateDatabase(*conn, serverString()))
        return nullptr;
    // Version 0 is the result of CreateDatabase alone, without the settings table or a recorded
    // version.
    if (version == 0)
        return conn;
    using Sql::Id;
    auto ok = [](const DbConnection::Result &r) { return r.ok(); };
    // Once good is false, no later statement runs and the result is null.
    bool good = modDatabase::CreateSettingsTable(*conn).ok();
    if (version >= 2) {
        if (conn->engine() == Engine::Sqlite) {
            for (const QString &s : Sql::sqliteWidenStatements())
                good = good && ok(conn->runText(s));
        } else {
            good = good && ok(conn->run(Id::WidenDisplayValue)) && ok(conn->run(Id::WidenCallPoint));
        }
    }
    // A step runs for its own version and above, and halfDone adds the work of the next one:
    // version 3 with halfDone gets both the password and the backup path, yet 3 is what gets
    // recorded below. Version 1 has no half-done form.
    if (version >= 3 || (version == 2 && halfDone))
        good = good && ok(conn->run(Id::AddPassword)) && ok(conn->run(Id::SetInitialPassword, {password}));
    if (version >= 4 || (version == 3 && halfDone))
        good = good && ok(conn->run(Id::AddBackupPath));
    if (version == 4 && halfDone)
        good = good && ok(conn->run(Id::IndexCallStart)) && ok(conn->run(Id::AddPasswordHash));
    good = good && ok(conn->run(Id::UpdateDatabaseVersion, {version}));
    return good ? std::move(conn) : nullptr;
}

// On failure the reason goes into m_error, which the const overload cannot set; that one logs a
// warning instead. SQL that yields no rows also gives empty text, so only this overload lets the
// caller tell that from a failure.
bool TestDatabase::toolQuery(const QString &sql, QString *output)
{
    if (m_engine == Engine::PostgreSql) {
        if (m_server->psql(sql, output, QStringLiteral("quorvel")))
            return true;
        m_error = m_server->errorString();
        return false;
    }
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (tool.isEmpty()) {
        m_error = QStringLiteral("The sqlite3 tool is not installed");
        return false;
    }
    QProcess process;
    // With -bail, sqlite3 stops at the first failing statement instead of going on with the rest.
    process.start(tool, {QStringLiteral("-bail"), m_dir.path() + QStringLiteral("/data/quorvel.db"), sql});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    if (output) {
        *output = QString::fromUtf8(process.readAllStandardOutput());
        if (output->endsWith(u'\n'))
            output->chop(1);
    }
    return true;
}

bool TestDatabase::dropDatabase()
{
    // Activity lines are written by a thread of their own, each over a connection it opens:
    // one still queued from the last test would open (and so make again) the dropped file.
    modAudit::waitUntilLogged(std::chrono::seconds(60));
    // Runs from the "postgres" database, psql()'s default, since a database cannot be dropped from
    // within; FORCE ends sessions still connected to it.
    if (m_engine == Engine::PostgreSql)
        return m_server->psql(QStringLiteral("DROP DATABASE IF EXISTS quorvel WITH (FORCE)"));
    const QString file = m_dir.path() + QStringLiteral("/data/quorvel.db");
    // A write-ahead log left behind would sit beside the next database of the same name, so it
    // goes too. The result is not checked, as these files may not exist.
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
    // A missing file counts as dropped, so the call succeeds before any database was made.
    return !QFile::exists(file) || QFile::remove(file);
}

std::unique_ptr<DbConnection> TestDatabase::connect(bool catalog) const
{
    auto conn = std::make_unique<DbConnection>();
    conn->setConnectionString(catalog ? catalogString() : serverString());
    // A failed open() still returns the connection: callers must look at isOpen().
    conn->open();
    return conn;
}

QString TestDatabase::toolQuery(const QString &sql) const
{
    QString out;
    if (m_engine == Engine::PostgreSql) {
        if (!m_server->psql(sql, &out, QStringLiteral("quorvel")))
            qWarning().noquote() << "psql failed:" << m_server->errorString();
        return out;
    }
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (tool.isEmpty()) {
        qWarning("The sqlite3 tool is not installed");
        return {};
    }
    QProcess process;
    process.start(tool, {QStringLiteral("-batch"), m_dir.path() + QStringLiteral("/data/quorvel.db"), sql});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << "sqlite3 failed:" << process.readAllStandardError();
        return {};
    }
    out = QString::fromUtf8(process.readAllStandardOutput());
    if (out.endsWith(u'\n'))
        out.chop(1);
    return out;
}

// Row x ends 30x seconds ago and starts 60 seconds before that: row 1 runs from 90 to 30 seconds
// ago, row 2 from 120 to 60. Codes repeat after 2000 rows, so rows 7 and 2007 both get code 0007
// and Room 7.
bool TestDatabase::fillClosedCalls(DbConnection &conn, int rows)
{
    // Fixture text only: the program's own statements live in the statements module.
    const QString select =
        conn.engine() == Engine::PostgreSql
            ? QStringLiteral("SELECT lpad((x %% 2000)::text, 4, '0'), 'Room ' || (x %% 2000), "
                             "LOCALTIMESTAMP - make_interval(secs => x * 30 + 60), "
                             "LOCALTIMESTAMP - make_interval(secs => x * 30), 'NN', '', 1 "
                             "FROM generate_series(1, %1) AS x")
            : QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
                             "SELECT substr('0000' || (x %% 2000), -4), 'Room ' || (x %% 2000), "
                             "strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-' || (x * 30 + 60) || ' seconds'), "
                             "strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-' || (x * 30) || ' seconds'), "
                             "'NN', '', 1 FROM n");
    // arg() fills in %1 and leaves %% as it is; the replace then turns %% into the SQL modulo
    // operator, without touching single signs such as %Y in the strftime formats.
    const auto r = conn.runText(QStringLiteral("INSERT INTO CallTransactions (CallPointCode, CallPoint, CallStart, "
                                               "CallEnd, CallCode, CallType, CallClosed) ") +
                                select.arg(rows).replace(QStringLiteral("%%"), QStringLiteral("%")));
    return r.ok();
}
