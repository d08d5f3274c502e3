// Speed of the call path on both engines:
//  - ProcessCallPoint of open-and-clear pairs, in records a second;
//  - LoadOpenCalls with 20 open calls in a table of 1,000,000 closed calls,
//    with the version-5 indexes and without them.
// Prints medians. Run: build/bench/bench_calls [sqlite|postgres]...

#include "BenchDatabase.h"
#include "calls/clsQueueItems.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    // With 5 values this is index 2, the true middle; an even count gives the upper of the two
    // middle values.
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Prints a failing statement with its error. run() carries on whatever this returns, so stderr is
// where to look when a figure seems odd.
bool exec(DbConnection &conn, const QString &sql)
{
    const auto r = conn.runText(sql);
    if (!r.ok())
        std::fprintf(stderr, "%s\n  %s\n", qPrintable(sql), qPrintable(r.error));
    return r.ok();
}

bool run(BenchDatabase &db)
{
    const Engine engine = db.engine();
    // The queue is given this same pointer below, so its calls and the exec() statements share one
    // connection.
    DbConnectionPtr conn(db.connect().release());

    // Declared before the queue, which receives its address, so it is destroyed after it.
    AppSettings settings;
    settings.AlertSound = false;
    clsQueueItems queue;
    queue.setSettings(&settings);
    queue.Init(conn, 1);

    // Open-and-clear pairs on 40 points, as a busy line carries them.
    const int pairs = 2000;
    QList<double> rates;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < pairs; ++i) {
            const QString point = QStringLiteral("%1").arg(i % 40 + 1, 4, 10, QLatin1Char('0'));
            queue.ProcessCallPoint(QStringLiteral("NA") + point + QStringLiteral("\r"));
            queue.ProcessCallPoint(QStringLiteral("NC") + point + QStringLiteral("\r"));
        }
        // Each pair is two records: 4,000 records in 0.5 seconds make 8,000 a second.
        rates << 2.0 * pairs / (double(timer.nsecsElapsed()) / 1e9);
    }
    std::printf("%-10s ProcessCallPoint: %.0f records/s (median of 5 rounds of %d records)\n",
                qPrintable(engineName(engine)), median(rates), 2 * pairs);

    // The board's query over a large history.
    exec(*conn, QStringLiteral("DELETE FROM CallTransactions"));
    TestDatabase::fillClosedCalls(*conn, 1'000'000);
    // These calls get no NC record, so they stay open. Points 2001 to 2020 do not overlap the 0001
    // to 0040 used above.
    for (int i = 1; i <= 20; ++i)
        queue.ProcessCallPoint(QStringLiteral("NN%1\r").arg(2000 + i, 4, 10, QLatin1Char('0')));
    if (engine == Engine::PostgreSql)
        exec(*conn, QStringLiteral("ANALYZE CallTransactions"));
    else
        exec(*conn, QStringLiteral("ANALYZE"));

    // Used twice on the same rows, so the two medians differ by the indexes. A count other than 20
    // is reported but does not stop the run.
    auto timeLoads = [&] {
        QList<double> ms;
        for (int i = 0; i < 31; ++i) {
            QElapsedTimer timer;
            timer.start();
            const int n = queue.openCalls().LoadOpenCalls();
            ms << double(timer.nsecsElapsed()) / 1e6;
            if (n != 20)
                std::fprintf(stderr, "LoadOpenCalls gave %d rows\n", n);
        }
        return median(ms);
    };
    // Must be measured before the loop below, which drops the indexes for the rest of this
    // database's life.
    const double indexed = timeLoads();
    for (const QString &index : Sql::version5IndexNames())
        exec(*conn, QStringLiteral("DROP INDEX ") + index);
    const double plain = timeLoads();
    std::printf("%-10s LoadOpenCalls, 20 open in 1,000,000 closed: %.2f ms with the indexes, %.2f ms without "
                "(%.0f times faster)\n",
                qPrintable(engineName(engine)), indexed, plain, plain / indexed);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // mid(1) drops the program's own name, which runOnEngines() would otherwise reject as an
    // unknown engine with exit code 2.
    return runOnEngines(app.arguments().mid(1), run);
}
