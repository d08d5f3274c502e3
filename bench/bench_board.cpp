// Speed of the live board, offscreen, on both engines:
//  - RefreshCallBoard with 200 open calls over a table of 1,000,000 closed calls;
//  - the time from a record written to the serial line (a pseudo-terminal) to
//    its row on this station's board.
// Prints medians. Run: QT_QPA_PLATFORM=offscreen build/bench/bench_board [sqlite|postgres]...

#include "BenchDatabase.h"
#include "Pty.h"
#include "ScriptedPrompts.h"
#include "platform/Clock.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "shell/frmMain.h"
#include "station/Station.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTreeView>

#include <algorithm>
#include <cstdio>

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

void fill(DbConnection &conn, int closed)
{
    TestDatabase::fillClosedCalls(conn, closed);
    // PostgreSQL's autovacuum keeps statistics; the station never runs ANALYZE on SQLite.
    if (conn.engine() == Engine::PostgreSql)
        conn.runText(QStringLiteral("ANALYZE CallTransactions"));
}

bool run(BenchDatabase &bench)
{
    const Engine engine = bench.engine();
    TestDatabase &db = bench.database();
    Pty pty;
    if (!pty.isValid()) {
        std::fprintf(stderr, "cannot make a pseudo-terminal\n");
        return false;
    }
    auto conn = bench.connect();
    fill(*conn, 1'000'000);

    QDir().mkpath(db.folder() + QStringLiteral("/config"));
    QFile ini(db.folder() + QStringLiteral("/config/ZelcorQuorvel.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Settings]\nPort=1\nAlertSound=0\n[Serial]\nPort1=" + pty.device().toUtf8() + "\n");
    ini.close();
    SettingsStore store(db.folder() + QStringLiteral("/config"));
    Settings settings(store);
    ScriptedPrompts prompts;
    Station::Options options;
    options.udlPath = db.writeDataLinkFile();
    options.journalPath = db.folder() + QStringLiteral("/journal");
    Station station(settings, prompts, Clock::system(), options);
    frmMain::Environment env;
    env.station = &station;
    env.prompts = &prompts;
    env.showSplash = false;
    frmMain window(env);
    if (!window.Load()) {
        std::fprintf(stderr, "the station did not start\n");
        return false;
    }
    const QAbstractItemModel *list = window.findChild<QTreeView *>(QStringLiteral("lvwQueue"))->model();

    // The time from the line to the board, one record at a time.
    QList<double> latencies;
    for (int i = 1; i <= 12; ++i) {
        QElapsedTimer timer;
        const int before = list->rowCount();
        timer.start();
        pty.write(QStringLiteral("NA%1\r").arg(3000 + i, 4, 10, QLatin1Char('0')).toLatin1());
        while (list->rowCount() == before && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        latencies << double(timer.elapsed());
        // Let the next record land at another point of the poll cycle.
        QElapsedTimer gap;
        gap.start();
        while (gap.elapsed() < 230 * (i % 4 + 1))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    std::printf("%-10s record on the line to its row on the board: %.0f ms median (%lld records)\n",
                qPrintable(engineName(engine)), median(latencies), qlonglong(latencies.size()));

    // 200 open calls in all.
    for (int i = 13; i <= 200; ++i)
        station.handleText(QStringLiteral("NN%1\r").arg(3000 + i, 4, 10, QLatin1Char('0')));
    QElapsedTimer stored;
    stored.start();
    while ((station.intake().writing() || station.intake().journalPending()) && stored.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The open-call query alone, on a connection of its own.
    clsQueueItems loader;
    loader.Init(DbConnectionPtr(bench.connect().release()), 1);
    QList<double> loads;
    for (int i = 0; i < 11; ++i) {
        QElapsedTimer timer;
        timer.start();
        loader.LoadFromDatabase();
        loads << double(timer.nsecsElapsed()) / 1e6;
    }
    std::printf("%-10s   of which LoadOpenCalls: %.2f ms median\n", qPrintable(engineName(engine)), median(loads));
    // A reload asked on the window's thread, read on the database thread, drawn here.
    int drawn = 0;
    QObject::connect(&station, &Station::boardChanged, &window, [&drawn] { ++drawn; });
    QList<double> ms;
    for (int i = 0; i < 31; ++i) {
        const int before = drawn;
        QElapsedTimer timer;
        timer.start();
        window.RefreshCallBoard();
        while (drawn == before && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ms << double(timer.nsecsElapsed()) / 1e6;
    }
    std::printf("%-10s RefreshCallBoard to the drawn board, %d rows over 1,000,000 closed calls: %.2f ms median\n",
                qPrintable(engineName(engine)), list->rowCount(), median(ms));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runOnEngines(app.arguments().mid(1), run);
}
