#include "BenchDatabase.h"

#include "database/modDatabase.h"

#include <QList>

#include <cstdio>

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
    if (upgraded.toVersion != modDatabase::kCurrentVersion)
        return Status::failure(QStringLiteral("the schema is at version %1").arg(upgraded.toVersion));
    return Status::success();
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

    int exitCode = 0;
    for (Engine engine : std::as_const(engines)) {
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
