/*
 * Gives the benchmarks a database to measure, data to fill it with and a loop over the engines.
 * runOnEngines() turns the arguments into a list of engines, then builds, prepares and hands over
 * one BenchDatabase per entry. The benchmark opens its own connections on it and may call
 * fillMonthOfCalls() once prepare() has made the tables. Failures travel up as a Status or a bool
 * and end as text on stderr and an exit code. statusMegabytes() stands apart and reads memory
 * figures from Linux's /proc.
 */
#include "BenchDatabase.h"

#include "database/modDatabase.h"

#include <QFile>
#include <QList>

#include <cstdio>

// The order matters: the server must run before a leftover can be dropped, and the drop must come
// before the create. The first step that fails ends the sequence with its own error.
Status BenchDatabase::prepare()
{
    if (!m_db.start())
        return Status::failure(m_db.errorString());
    if (!m_db.dropDatabase())
        return Status::failure(QStringLiteral("cannot remove the database left from before"));
    auto server = m_db.connect(false);
    if (!server->isOpen())
        return Status::failure(server->lastError());
    if (Status created = modDatabase::CreateDatabase(*server, m_db.serverString()); !created)
        return created;
    // The benchmarks measure the current schema, indexes included.
    const auto upgraded = modDatabase::UpgradeDatabase(*server, nullptr, QStringLiteral("quilmark"));
    if (!upgraded)
        return upgraded;
    // An upgrade can report success and still stop at another version; figures taken there would
    // describe a different schema.
    if (upgraded.toVersion != modDatabase::kCurrentVersion)
        return Status::failure(QStringLiteral("the schema is at version %1").arg(upgraded.toVersion));
    return Status::success();
}

// Both engines compute the same rows from x. For x = 1 the call is at point 0001, starts at
// 00:00:26 and lasts 10 + 7 = 17 seconds. Starts stay within May up to 103,015 calls, as 31 days
// hold 2,678,400 seconds.
bool fillMonthOfCalls(DbConnection &conn, int calls)
{
    // Fixture text only; the row count is the one value and is bound.
    const QString select =
        conn.engine() == Engine::PostgreSql
            ? QStringLiteral("SELECT lpad((x % 200)::text, 4, '0'), 'Room ' || (x % 200), "
                             "TIMESTAMP '2024-05-01 00:00:00' + make_interval(secs => x * 26), "
                             "TIMESTAMP '2024-05-01 00:00:00' + make_interval(secs => x * 26 + 10 + (x * 7) % 600), "
                             "CASE WHEN x % 3 = 0 THEN 'NA' ELSE 'NN' END, '', 1 "
                             "FROM generate_series(1, ?) AS x")
            : QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) "
                             "SELECT substr('0000' || (x % 200), -4), 'Room ' || (x % 200), "
                             "strftime('%Y-%m-%d %H:%M:%f', '2024-05-01 00:00:00', '+' || (x * 26) || ' seconds'), "
                             "strftime('%Y-%m-%d %H:%M:%f', '2024-05-01 00:00:00', "
                             "'+' || (x * 26 + 10 + (x * 7) % 600) || ' seconds'), "
                             "CASE WHEN x % 3 = 0 THEN 'NA' ELSE 'NN' END, '', 1 FROM n");
    const auto r = conn.runText(QStringLiteral("INSERT INTO CallTransactions (CallPointCode, CallPoint, CallStart, "
                                               "CallEnd, CallCode, CallType, CallClosed) ") +
                                    select,
                                {calls});
    if (!r.ok())
        std::fprintf(stderr, "fill: %s\n", qPrintable(r.error));
    // The 200 call points the calls name, for the reports of one call point.
    const auto points = conn.runText(
        conn.engine() == Engine::PostgreSql
            ? QStringLiteral("INSERT INTO CallPoints (Value, DisplayValue) SELECT lpad(x::text, 4, '0'), 'Room ' || x "
                             "FROM generate_series(0, 199) AS x")
            : QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 199) "
                             "INSERT INTO CallPoints (Value, DisplayValue) SELECT substr('0000' || x, -4), 'Room ' || x "
                             "FROM n"),
        {});
    if (!points.ok())
        std::fprintf(stderr, "fill: %s\n", qPrintable(points.error));
    // PostgreSQL plans queries from stored statistics, which a bulk insert does not refresh at
    // once. The outcome is left out of the returned value.
    if (conn.engine() == Engine::PostgreSql)
        conn.runText(QStringLiteral("ANALYZE CallTransactions"));
    return r.ok() && points.ok();
}

int runOnEngines(const QStringList &arguments, const std::function<bool(BenchDatabase &)> &benchmark)
{
    QList<Engine> engines;
    for (const QString &name : arguments) {
        if (name == u"sqlite") {
            engines << Engine::Sqlite;
        } else if (name == u"postgres") {
            engines << Engine::PostgreSql;
        } else {
            std::fprintf(stderr, "unknown engine \"%s\": name sqlite or postgres\n", qPrintable(name));
            return 2;
        }
    }
    if (engines.isEmpty())
        engines = {Engine::Sqlite, Engine::PostgreSql};

    // Once set to 1 it stays 1, so a later engine that succeeds cannot hide an earlier failure.
    int exitCode = 0;
    for (Engine engine : std::as_const(engines)) {
        // Built inside the loop, so each database is gone before the next engine starts; a
        // benchmark must not keep the reference.
        BenchDatabase db(engine);
        if (const Status prepared = db.prepare(); !prepared) {
            std::fprintf(stderr, "cannot start %s: %s\n", qPrintable(engineName(engine)), qPrintable(prepared.error));
            exitCode = 1;
            continue;
        }
        if (!benchmark(db))
            exitCode = 1;
    }
    return exitCode;
}

double statusMegabytes(const char *key, qint64 pid)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The colon makes the whole field name match, not just the beginning of a longer one.
    const QByteArray field = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        // For "VmRSS:   204800 kB" the text after the colon is trimmed and cut at the space, and
        // 204800 / 1024 gives 200.
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}
