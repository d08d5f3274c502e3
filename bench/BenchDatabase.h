#pragma once

#include "TestDatabases.h"
#include "platform/Result.h"

#include <QStringList>

#include <functional>
#include <memory>

// A fresh Quorvel database at the current schema version for one benchmark:
// a SQLite file in a temporary folder, or a throwaway PostgreSQL server.
class BenchDatabase
{
public:
    explicit BenchDatabase(Engine engine) : m_db{engine} {}
    Q_DISABLE_COPY_MOVE(BenchDatabase)

    // Starts the engine, drops a database left from before, creates a new one and upgrades it.
    Status prepare();

    Engine engine() const { return m_db.engine(); }
    TestDatabase &database() { return m_db; }
    // A new connection open on the database.
    std::unique_ptr<DbConnection> connect() const { return m_db.connect(true); }

private:
    TestDatabase m_db;
};

// Adds `calls` closed calls in May 2024 (26 seconds apart, 10 to 609 seconds
// long, every third an assist call) over call points 0000 to 0199 in turn, and
// those call points (Room 0 to Room 199).
bool fillMonthOfCalls(DbConnection &conn, int calls);

// Runs the benchmark once per engine named in the arguments ("sqlite", "postgres"; both when none), each time on
// a fresh database. The benchmark returns false when it could not measure. The exit code: 0; 1 when an engine could
// not be prepared or a benchmark failed; 2 for an unknown engine name, before anything runs.
int runOnEngines(const QStringList &arguments, const std::function<bool(BenchDatabase &)> &benchmark);

// A line of /proc/self/status (or of process pid's) in MB ("VmRSS" resident now, "VmHWM" its peak);
// 0 when unreadable.
double statusMegabytes(const char *key, qint64 pid = 0);
