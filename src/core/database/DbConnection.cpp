#include "DbConnection.h"

#include "database/DbTimeouts.h"
#include "database/StatementGuard.h"

#include <algorithm>
#include <mutex>

#include "ConnectionString.h"
#include "platform/PrivateFiles.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>

namespace {

QAtomicInteger<quint64> s_counter;

constexpr qint64 kSqliteApplicationId = 1364350513;

QString describe(const QSqlError &error)
{
    QString code = error.nativeErrorCode();
    // Drivers give several lines (libpq's message, then Qt's); the station reports one.
    QString text = error.text().simplified();
    if (text.isEmpty())
        text = QStringLiteral("Unknown database error");
    return code.isEmpty() ? text : code + QStringLiteral(" - ") + text;
}

} // namespace

QDateTime zeroDate()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

DbConnection::DbConnection() : m_name{QStringLiteral("quorvel-%1").arg(s_counter.fetchAndAddRelaxed(1))} {}

DbConnection::~DbConnection()
{
    m_prepared.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
}

std::shared_ptr<DbConnection> DbConnection::makeSibling(int statementMs) const
{
    auto sibling = std::make_shared<DbConnection>();
    sibling->m_connectionString = m_connectionString;
    sibling->m_password = m_password;
    sibling->m_timeoutSeconds = m_timeoutSeconds;
    sibling->m_statementMs = statementMs;
    return sibling;
}

QSqlDatabase DbConnection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

namespace {
// Server processes of connections given up while they ran a statement, to end at
// the next connection to the same server (any connection object of the process: the
// station replaces its object when it reconnects). A process id means something only
// on its own server: of a primary and its standby, each has its own processes.
struct Abandoned
{
    QString server;
    int process;
    bool operator==(const Abandoned &) const = default;
};
std::mutex abandonedMutex;
QList<Abandoned> abandonedProcesses;
} // namespace

bool DbConnection::open()
{
    close();
    m_lastError.clear();
    m_lastFailure = Failure::None;
    m_server.clear();
    auto failed = [this](Failure failure, const QString &why) {
        m_lastFailure = failure;
        m_lastError = why;
        return false;
    };
    const auto target = ConnectionString::translate(m_connectionString, m_timeoutSeconds, m_password, m_statementMs);
    if (!target.error.isEmpty())
        return failed(Failure::Unusable, target.error);
    m_engine = target.engine;

    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
    if (!QSqlDatabase::isDriverAvailable(target.driver))
        return failed(Failure::Unusable, QStringLiteral("The Qt SQL driver %1 is not installed").arg(target.driver));

    if (m_engine == Engine::Sqlite) {
        // The file stands for the server; the database inside it exists once it holds the tables.
        const QFileInfo file(target.databaseName);
        if (file.exists() && !file.isFile())
            return failed(Failure::Unusable,
                          QStringLiteral("The SQLite data source %1 is not a file").arg(target.databaseName));
        if (target.wantsCatalog && !file.exists())
            return failed(Failure::NoDatabase,
                          QStringLiteral("Database 'Quorvel' not found in %1").arg(target.databaseName));
        // Before the first write (journal mode, marker, tables): another program's file stays as it is.
        if (const FileCheck check = checkSqliteFile(target.databaseName, target.connectOptions); !check.ok())
            return failed(check.failure, check.error);
        // Made here rather than by SQLite, which would follow the umask; its -wal and -shm take these rights.
        if (!PrivateFiles::makeFile(target.databaseName))
            return failed(Failure::Unusable, QStringLiteral("Cannot create the file %1").arg(target.databaseName));
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(target.driver, m_name);
    db.setDatabaseName(target.databaseName);
    if (!target.hostName.isEmpty())
        db.setHostName(target.hostName);
    if (target.port > 0)
        db.setPort(target.port);
    if (!target.userName.isEmpty())
        db.setUserName(target.userName);
    if (!target.password.isEmpty() && m_engine != Engine::SqlServer) // SQL Server's is in its ODBC string, braced
        db.setPassword(target.password);
    db.setConnectOptions(target.connectOptions);
    if (!db.open()) {
        const QSqlError error = db.lastError();
        return failed(classify(m_engine, error.nativeErrorCode(), error.text()), describe(error));
    }

    // Until a connection given up in the middle of a statement is over at the server,
    // whether that statement took effect is not known: a call written again now
    // could be written twice. The station waits as for a server that is away.
    m_serverProcess = StatementGuard::serverProcessOf(db);
    m_server = m_engine == Engine::PostgreSql
                   ? StatementGuard::serverOf(db)
                   : ConnectionString::element(m_connectionString, QStringLiteral("Data Source")).trimmed();
    if (m_engine == Engine::PostgreSql && !endAbandoned()) {
        db.close();
        return failed(Failure::Unreachable, QStringLiteral("Waiting for the server to end a connection that "
                                                           "stopped answering in the middle of a statement"));
    }

    if (m_engine == Engine::Sqlite) {
        QSqlQuery q(db);
        // Several station processes on one computer share the file. The first statement
        // is also the first read: a file that is no database fails here.
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
            const QSqlError error = q.lastError();
            q.finish();
            db.close();
            return failed(classify(m_engine, error.nativeErrorCode(), error.text()), describe(error));
        }
        q.finish();
        if (target.wantsCatalog) {
            q.exec(QStringLiteral("PRAGMA application_id"));
            const bool marked = q.next() && q.value(0).toLongLong() == kSqliteApplicationId;
            q.finish();
            // A file restored from a text dump has the tables but not the header's marker:
            // the tables decide, and the marker is put back (a read-only file stays without).
            if (!marked) {
                if (!tableExists(QStringLiteral("AppActivity"))) {
                    db.close();
                    return failed(Failure::NoDatabase,
                                  QStringLiteral("Database 'Quorvel' not found in %1").arg(target.databaseName));
                }
                run(Sql::Id::CreateDatabase);
            }
        }
    }
    return true;
}

DbConnection::FileCheck DbConnection::checkSqliteFile(const QString &path, const QString &connectOptions)
{
    const QFileInfo file(path);
    if (!file.exists() || (file.isFile() && file.size() == 0))
        return {};
    if (!file.isFile())
        return {Failure::Unusable, QStringLiteral("The SQLite data source %1 is not a file").arg(path)};

    FileCheck check;
    const QString name = QStringLiteral("quorvel-check-%1").arg(s_counter.fetchAndAddRelaxed(1));
    {
        // Read-only: such a connection neither writes the file nor checkpoints its journal when it closes.
        // Without a write-ahead log beside the file no connection has it open in that mode, and the file
        // holds all there is: read as unchanging, nothing (no -wal, no -shm) is made beside it either.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        QString options = QStringLiteral("QSQLITE_OPEN_READONLY;") + connectOptions;
        if (QFileInfo::exists(path + QStringLiteral("-wal"))) {
            db.setDatabaseName(path);
        } else {
            db.setDatabaseName(QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded) +
                               QStringLiteral("?immutable=1"));
            options += QStringLiteral(";QSQLITE_OPEN_URI");
        }
        db.setConnectOptions(options);
        QSqlError error;
        qint64 applicationId{0};
        int objects{0};
        bool activity{false};
        if (!db.open()) {
            error = db.lastError();
        } else {
            QSqlQuery q(db);
            if (q.exec(Sql::text(Engine::Sqlite, Sql::Id::SqliteFileOwner)) && q.next()) {
                applicationId = q.value(0).toLongLong();
                objects = q.value(1).toInt();
                activity = q.value(2).toInt() > 0;
            } else {
                error = q.lastError();
            }
            q.finish();
        }
        db.close();

        constexpr auto kNotADatabase = "26"; // SQLITE_NOTADB
        if (error.type() != QSqlError::NoError) {
            if (error.nativeErrorCode().trimmed() == QLatin1String(kNotADatabase))
                check = {Failure::Unusable, QStringLiteral("The file %1 is not a database that SQLite reads; "
                                                           "it was left as it is")
                                                .arg(path)};
            else
                check = {classify(Engine::Sqlite, error.nativeErrorCode(), error.text()), describe(error)};
        } else if (applicationId != kSqliteApplicationId && !(applicationId == 0 && activity) &&
                   (applicationId != 0 || objects > 0)) {
            check = {Failure::Unusable,
                     QStringLiteral("The file %1 is the SQLite database of another application (application id %2, "
                                    "%3 tables, indexes and views); the Quorvel tables are not added to it")
                         .arg(path)
                         .arg(applicationId)
                         .arg(objects)};
        }
    }
    QSqlDatabase::removeDatabase(name);
    return check;
}

DbConnection::Failure DbConnection::classify(Engine engine, const QString &nativeCode, const QString &text)
{
    auto says = [&](const char *words) { return text.contains(QLatin1String(words), Qt::CaseInsensitive); };
    switch (engine) {
    case Engine::PostgreSql: {
        static const QStringList refusedCodes{QStringLiteral("28P01"), QStringLiteral("28000"),
                                              QStringLiteral("42501")};
        if (refusedCodes.contains(nativeCode.trimmed()))
            return Failure::LoginRefused;
        if (says("password authentication failed") || says("authentication failed for user") ||
            says("no pg_hba.conf entry") || says("is not permitted to log in") || says("no password supplied") ||
            says("permission denied") || (says("role \"") && says("\" does not exist")))
            return Failure::LoginRefused;
        return Failure::Unreachable;
    }
    case Engine::SqlServer: {
        // 18456 login failed, 18452 untrusted domain, 18470 login disabled, 18487/18488 password
        // expired or to be changed, 916 no access to the default database.
        static const QStringList refusedCodes{QStringLiteral("18456"), QStringLiteral("18452"), QStringLiteral("18470"),
                                              QStringLiteral("18487"), QStringLiteral("18488"), QStringLiteral("916")};
        const auto codes = nativeCode.split(u';', Qt::SkipEmptyParts);
        for (const QString &code : codes) {
            if (refusedCodes.contains(code.trimmed()))
                return Failure::LoginRefused;
        }
        if (says("Login failed"))
            return Failure::LoginRefused;
        return Failure::Unreachable;
    }
    case Engine::Sqlite: {
        // Only a lock held by another process goes away by itself (SQLITE_BUSY, SQLITE_LOCKED).
        const QString code = nativeCode.trimmed();
        if (code == u"5" || code == u"6" || says("database is locked"))
            return Failure::Unreachable;
        return Failure::Unusable;
    }
    }
    return Failure::Unreachable;
}

bool DbConnection::isTimeout(Engine engine, const QString &nativeCode, const QString &text)
{
    const QString code = nativeCode.trimmed();
    auto says = [&](const char *words) { return text.contains(QLatin1String(words), Qt::CaseInsensitive); };
    switch (engine) {
    case Engine::PostgreSql:
        // 57014 is also a cancel by hand; the station cancels nothing, so it is the time-out.
        return code == u"57014" || says("statement timeout");
    case Engine::SqlServer:
        return code.split(u';').contains(QStringLiteral("HYT00")) || says("timeout expired");
    case Engine::Sqlite:
        // The busy time-out ran out behind another process's write lock.
        return code == u"5" || code == u"6" || says("database is locked");
    }
    return false;
}

DbConnection::StatementFault DbConnection::classifyStatement(Engine engine, const QString &nativeCode,
                                                             const QString &text)
{
    auto says = [&](const char *words) { return text.contains(QLatin1String(words), Qt::CaseInsensitive); };
    // Drivers may give several codes ("08S01;01000" from ODBC): the first that the table knows decides.
    const QStringList codes = nativeCode.split(u';', Qt::SkipEmptyParts);
    switch (engine) {
    case Engine::PostgreSql:
        for (QString code : codes) {
            code = code.trimmed().toUpper();
            // 25006: a read-only transaction (a standby, or a database set read-only): another
            // connection may find the server that takes writes. Class 08: the connection;
            // 57P01-57P03: the server shuts down or is starting.
            if (code == u"25006" || code.startsWith(u"08") || code == u"57P01" || code == u"57P02" ||
                code == u"57P03")
                return StatementFault::Lost;
            // 53: out of resources (53100 a full disk); 58: the server's own I/O; 40001 and 40P01:
            // a conflict with another transaction; 55P03: a lock not had; 57014: the time-out.
            if (code.startsWith(u"53") || code.startsWith(u"58") || code == u"40001" || code == u"40P01" ||
                code == u"55P03" || code == u"57014")
                return StatementFault::Busy;
            if (code.size() == 5)
                return StatementFault::Refused;
        }
        // libpq says nothing but its text when the server went away under the statement.
        if (says("server closed the connection") || says("no connection to the server") ||
            says("terminating connection") || says("could not receive data") || says("could not send data") ||
            says("read-only transaction"))
            return StatementFault::Lost;
        return StatementFault::Refused;
    case Engine::SqlServer:
        for (QString code : codes) {
            code = code.trimmed().toUpper();
            // 08xxx: the connection (08S01 link failure, 08003 not open, 08007 lost in a commit);
            // 3906: the database is read-only; 983, 976: a secondary replica that takes no writes.
            if (code.startsWith(u"08") || code == u"3906" || code == u"983" || code == u"976")
                return StatementFault::Lost;
            // HYT00/HYT01: time-outs; 1205 a deadlock victim; 1222 a lock time-out; 1105 and 9002:
            // the data or log file is full; 40001: a serialization failure.
            if (code == u"HYT00" || code == u"HYT01" || code == u"1205" || code == u"1222" || code == u"1105" ||
                code == u"9002" || code == u"40001")
                return StatementFault::Busy;
        }
        if (says("Communication link failure") || says("connection is broken") || says("read-only"))
            return StatementFault::Lost;
        return StatementFault::Refused;
    case Engine::Sqlite:
        for (const QString &code : codes) {
            bool ok = false;
            const int primary = code.trimmed().toInt(&ok) & 0xff; // extended codes keep the primary in the low byte
            if (!ok)
                continue;
            // 5 busy, 6 locked, 8 read-only file, 10 I/O error, 13 full disk, 14 cannot open,
            // 15 lock protocol: the file, not the statement.
            if (primary == 5 || primary == 6 || primary == 8 || primary == 10 || primary == 13 || primary == 14 ||
                primary == 15)
                return StatementFault::Busy;
            return StatementFault::Refused;
        }
        if (says("database is locked") || says("disk I/O error") || says("database or disk is full") ||
            says("readonly database"))
            return StatementFault::Busy;
        return StatementFault::Refused;
    }
    return StatementFault::Refused;
}

void DbConnection::noteFailure(const QSqlError &error)
{
    m_lastStatementFault = classifyStatement(m_engine, error.nativeErrorCode(), error.text());
    if (isTimeout(m_engine, error.nativeErrorCode(), error.text())) {
        m_lastStatementFault = StatementFault::Busy;
    } else if (m_lastStatementFault != StatementFault::Lost) {
        return;
    }
    // Past its time-out, or the connection can no longer write (a dropped link, a server
    // that became read-only): closed, so the caller reconnects and finds one that can.
    m_lastFailure = Failure::Unreachable;
    m_lastError = describe(error);
    close();
}

Status DbConnection::notifyCallsChanged()
{
    if (m_engine != Engine::PostgreSql)
        return {};
    Status status;
    status.error = run(Sql::Id::NotifyCallsChanged).error;
    return status;
}

StatementGuard DbConnection::guard() const
{
    return StatementGuard(StatementGuard::socketOf(database()),
                          std::chrono::milliseconds(m_statementMs + DbTimeouts::kUnansweredGraceMs));
}

void DbConnection::giveUp()
{
    m_lastFailure = Failure::Unreachable;
    m_lastError = QStringLiteral("The server did not answer for %1 seconds; the connection was given up")
                      .arg((m_statementMs + DbTimeouts::kUnansweredGraceMs) / 1000);
    if (m_serverProcess > 0) {
        std::lock_guard lock(abandonedMutex);
        abandonedProcesses.append({m_server, m_serverProcess});
    }
    close();
}

bool DbConnection::endAbandoned()
{
    QList<int> processes;
    {
        std::lock_guard lock(abandonedMutex);
        for (const Abandoned &abandoned : std::as_const(abandonedProcesses)) {
            if (abandoned.server == m_server)
                processes.append(abandoned.process);
        }
    }
    auto running = [this](int process) {
        auto alive = run(Sql::Id::ServerProcessAlive, {process});
        return !alive.ok() || !alive.query.next() || alive.query.value(0).toInt() != 0;
    };
    QList<int> ended;
    for (const int process : std::as_const(processes)) {
        // A stopped process takes the signal when it runs again; signalled, it may still
        // finish the statement it had read, so it counts as ended only once it is gone.
        if (running(process)) {
            run(Sql::Id::EndServerProcess, {process});
            if (running(process))
                continue;
        }
        ended.append(process);
    }
    std::lock_guard lock(abandonedMutex);
    abandonedProcesses.removeIf(
        [&](const Abandoned &abandoned) { return abandoned.server == m_server && ended.contains(abandoned.process); });
    return std::none_of(processes.cbegin(), processes.cend(), [&](int p) { return !ended.contains(p); });
}

void DbConnection::close()
{
    m_prepared.clear();
    QSqlDatabase db = database();
    if (db.isValid() && db.isOpen())
        db.close();
}

bool DbConnection::isOpen() const
{
    const QSqlDatabase db = database();
    return db.isValid() && db.isOpen();
}

QVariant DbConnection::bindable(const QVariant &value) const
{
    if (m_engine != Engine::SqlServer && value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return value;
}

namespace {
// "yyyy-MM-dd HH:mm:ss[.zzz]", the form dates are stored in on SQLite, read by
// hand: the board reads several per row every few seconds, and the general
// parser costs far more than the board may spend.
QDateTime parseStoredDate(QStringView text)
{
    if (text.size() != 19 && text.size() != 23)
        return {};
    auto number = [&](qsizetype from, qsizetype length) {
        int n = 0;
        for (qsizetype i = from; i < from + length; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            n = n * 10 + (c - u'0');
        }
        return n;
    };
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':' || text[16] != u':' ||
        (text.size() == 23 && text[19] != u'.'))
        return {};
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2), text.size() == 23 ? number(20, 3) : 0);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}
} // namespace

QDateTime DbConnection::toDateTime(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString text = value.toString();
    if (const QDateTime stored = parseStoredDate(text); stored.isValid())
        return stored;
    QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!dt.isValid())
        dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    return dt;
}

DbConnection::Result DbConnection::run(Sql::Id id, const QVariantList &values)
{
    return runText(Sql::text(m_engine, id), values);
}

DbConnection::Result DbConnection::runText(const QString &sql, const QVariantList &values)
{
    Result r{{}, QSqlQuery(database())};
    m_lastStatementFault = StatementFault::Refused;
    if (!isOpen()) {
        r.error = QStringLiteral("The database connection is closed");
        return r;
    }
    if (sql.isEmpty()) {
        r.error = QStringLiteral("No such statement for %1").arg(engineName(m_engine));
        return r;
    }
    r.query.setForwardOnly(true);
    // PostgreSQL prepares only queries and data changes, so a statement without
    // values runs directly.
    auto fail = [&] {
        const QSqlError error = r.query.lastError();
        r.error = describe(error);
        noteFailure(error);
    };
    const StatementGuard watch = guard();
    auto given = [&] {
        if (!watch.fired())
            return false;
        giveUp();
        r.error = m_lastError;
        return true;
    };
    if (values.isEmpty()) {
        if (!r.query.exec(sql) && !given())
            fail();
        return r;
    }
    if (!r.query.prepare(sql)) {
        if (!given())
            fail();
        return r;
    }
    for (const QVariant &v : values)
        r.query.addBindValue(bindable(v));
    if (!r.query.exec() && !given())
        fail();
    return r;
}

DbConnection::FirstRow DbConnection::runFirstRow(Sql::Id id, const QVariantList &values)
{
    FirstRow r;
    m_lastStatementFault = StatementFault::Refused;
    if (!isOpen()) {
        r.error = QStringLiteral("The database connection is closed");
        return r;
    }
    const QString sql = Sql::text(m_engine, id);
    if (sql.isEmpty()) {
        r.error = QStringLiteral("No such statement for %1").arg(engineName(m_engine));
        return r;
    }
    const StatementGuard watch = guard();
    auto fail = [&](const QSqlError &error) {
        if (watch.fired()) {
            giveUp(); // closes the connection and forgets the prepared statements
            r.error = m_lastError;
            return r;
        }
        r.error = describe(error);
        m_prepared.remove(int(id)); // prepared again next time
        noteFailure(error);
        return r;
    };
    auto found = m_prepared.find(int(id));
    if (found == m_prepared.end()) {
        QSqlQuery query(database());
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            return fail(query.lastError());
        found = m_prepared.emplace(int(id), std::move(query));
    }
    QSqlQuery &query = *found;
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), bindable(values.at(i)));
    if (!query.exec())
        return fail(query.lastError());
    r.rowsAffected = query.numRowsAffected();
    if (query.isSelect() && query.next()) {
        r.hasRow = true;
        const int columns = query.record().count();
        r.values.reserve(columns);
        for (int c = 0; c < columns; ++c)
            r.values.append(query.value(c));
    }
    // A statement that returns rows (INSERT ... RETURNING, OUTPUT INSERTED) may commit only
    // when it runs to its end: a commit that fails then (a full disk, a file made read-only)
    // is an error of this statement, whatever its first row said.
    if (const QSqlError error = runToEnd(query); error.isValid()) {
        r.hasRow = false;
        r.values.clear();
        return fail(error);
    }
    return r;
}

QSqlError DbConnection::runToEnd(QSqlQuery &query)
{
    if (query.isActive() && query.isSelect()) {
        while (query.next()) {
        }
    }
    const QSqlError error = query.lastError();
    query.finish();
    return error.type() == QSqlError::NoError ? QSqlError() : error;
}

Status DbConnection::finishStatement(QSqlQuery &query)
{
    Status status;
    if (const QSqlError error = runToEnd(query); error.isValid()) {
        status.error = describe(error);
        noteFailure(error);
    }
    return status;
}

bool DbConnection::tableExists(const QString &table)
{
    auto r = run(Sql::Id::TableExists, {table});
    return r.ok() && r.query.next() && r.query.value(0).toInt() > 0;
}

bool DbConnection::columnExists(const QString &table, const QString &column)
{
    auto r = run(Sql::Id::ColumnExists, {table, column});
    return r.ok() && r.query.next() && r.query.value(0).toInt() > 0;
}

bool DbConnection::indexExists(const QString &index)
{
    auto r = run(Sql::Id::IndexExists, {index});
    return r.ok() && r.query.next() && r.query.value(0).toInt() > 0;
}

int DbConnection::columnWidth(const QString &table, const QString &column)
{
    auto r = run(Sql::Id::ColumnWidth, {table, column});
    if (!r.ok() || !r.query.next())
        return -1;
    if (m_engine != Engine::Sqlite)
        return r.query.value(0).isNull() ? -1 : r.query.value(0).toInt();
    // SQLite answers the declared type, "varchar(30)".
    const QString type = r.query.value(0).toString();
    const qsizetype open = type.indexOf(u'(');
    const qsizetype close = type.indexOf(u')', open);
    if (open < 0 || close < 0)
        return -1;
    bool ok = false;
    const int width = type.mid(open + 1, close - open - 1).trimmed().toInt(&ok);
    return ok ? width : -1;
}

bool DbConnection::transaction()
{
    const StatementGuard watch = guard();
    const bool ok = database().transaction();
    if (!ok && watch.fired())
        giveUp();
    return ok;
}

Status DbConnection::writeTransaction()
{
    if (m_engine == Engine::Sqlite)
        return run(Sql::Id::BeginWrite);
    if (transaction())
        return Status::success();
    return Status::failure(database().lastError().text());
}

bool DbConnection::commit()
{
    const StatementGuard watch = guard();
    const bool ok = database().commit();
    if (!ok && watch.fired())
        giveUp();
    return ok;
}

bool DbConnection::rollback()
{
    return database().rollback();
}
