// Two stations on one database, in one process, each a Station of the core:
//  - a record written to station A's line (a pseudo-terminal) to its row on
//    station B's board (B's open-call list reloaded with the point in it);
//  - the longest stall of the event loop while A's database is stopped and a
//    call arrives (PostgreSQL only: the server is stopped and started).
// Prints medians. Run: build/bench/bench_stations [sqlite|postgres]...

#include "BenchDatabase.h"
#include "PgServer.h"
#include "Pty.h"
#include "ScriptedPrompts.h"
#include "platform/Clock.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "station/Station.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

struct StationUnderTest
{
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<Settings> settings;
    ScriptedPrompts prompts;
    std::unique_ptr<Station> station;
};

std::unique_ptr<StationUnderTest> makeStation(BenchDatabase &db, const QString &name, const QString &device)
{
    const QString folder = db.database().folder() + u'/' + name;
    QDir().mkpath(folder);
    QFile ini(folder + QStringLiteral("/ZelcorQuorvel.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write(device.isEmpty() ? QByteArray("[Settings]\nPort=0\n")
                               : "[Settings]\nPort=1\nAlertSound=0\n[Serial]\nPort1=" + device.toUtf8() + "\n");
    ini.close();
    auto s = std::make_unique<StationUnderTest>();
    s->store = std::make_unique<SettingsStore>(folder);
    s->settings = std::make_unique<Settings>(*s->store);
    Station::Options options;
    options.udlPath = db.database().writeDataLinkFile();
    options.journalPath = folder + QStringLiteral("/journal");
    options.waitTimings = {15, 29, std::chrono::milliseconds(100)};
    s->station = std::make_unique<Station>(*s->settings, s->prompts, Clock::system(), options);
    return s;
}

bool boardHas(Station &station, const QString &point)
{
    clsQueueItems &queue = station.queue();
    for (int i = 0; i < queue.Count(); ++i) {
        if (queue.Items(i).CallPointCode() == point)
            return true;
    }
    return false;
}

bool run(BenchDatabase &db)
{
    Pty pty;
    auto a = makeStation(db, QStringLiteral("a"), pty.device());
    auto b = makeStation(db, QStringLiteral("b"), QString());
    if (!a->station->start() || !b->station->start()) {
        std::fprintf(stderr, "the stations did not start\n");
        return false;
    }
    QList<double> latencies;
    for (int i = 1; i <= 15; ++i) {
        const QString point = QStringLiteral("%1").arg(4000 + i, 4, 10, QLatin1Char('0'));
        QElapsedTimer timer;
        timer.start();
        pty.write((QStringLiteral("NA") + point + u'\r').toLatin1());
        while (!boardHas(*b->station, point) && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        latencies << double(timer.elapsed());
        // The next record lands at another point of the 3-second rebuild.
        QElapsedTimer gap;
        gap.start();
        while (gap.elapsed() < 370 * (i % 5 + 1))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    std::printf("%-10s record on station A's line to its row on station B's board: %.0f ms median, %.0f ms max "
                "(%lld records)\n",
                qPrintable(engineName(db.engine())), median(latencies),
                *std::max_element(latencies.cbegin(), latencies.cend()), qlonglong(latencies.size()));

    if (db.engine() == Engine::PostgreSql) {
        // The event loop while the server is away: a call arrives, the station notices and waits.
        db.database().server()->stop(true);
        QElapsedTimer total;
        total.start();
        QElapsedTimer tick;
        double longest = 0;
        QTimer probe;
        probe.setInterval(10);
        tick.start();
        QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
            longest = std::max(longest, double(tick.elapsed()));
            tick.restart();
        });
        probe.start();
        bool written = false;
        QTimer::singleShot(300, &probe, [&] { written = pty.write("NA4999\r"); });
        QTimer::singleShot(600, &probe, [&] { a->station->RefreshCallBoard(); });
        QTimer::singleShot(3900, &probe, [&] { a->station->requestExit(0); }); // ends the wait
        while (total.elapsed() < 4000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        std::printf("%-10s longest event-loop iteration with the server stopped, over 4 s: %.0f ms (call %s)\n",
                    qPrintable(engineName(db.engine())), longest, written ? "sent" : "not sent");
        b->station->requestExit(0);
        db.database().server()->start();
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return runOnEngines(app.arguments().mid(1), run);
}
