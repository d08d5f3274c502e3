// Two stations on one database, in one process, each a Station of the core:
//  - a record written to station A's line (a pseudo-terminal) to its row on
//    station B's board (B's open-call list reloaded with the point in it);
//  - a burst of 20,000 records (10,000 calls opened and cleared) written to A's
//    line at once, to the last row committed: records a second;
//  - 1 MB of line noise (random bytes without the letter N) and then a record,
//    to the record's row;
//  - the longest stall of the event loop while A's database is stopped and a
//    call arrives (PostgreSQL only: the server is stopped and started), and
//    while the server process of A's connection is stopped (SIGSTOP).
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
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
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
    const auto &calls = station.board();
    return std::any_of(calls.cbegin(), calls.cend(),
                       [&point](const OpenCall &call) { return call.pointCode == point; });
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
    // B hears of changes once its watcher is in place, a moment after its start.
    QElapsedTimer settle;
    settle.start();
    while (!b->station->watchingChanges() && settle.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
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

    auto conn = db.connect();
    auto count = [&conn](const QString &sql) {
        auto r = conn->runText(sql);
        return r.ok() && r.query.next() ? r.query.value(0).toInt() : -1;
    };
    {
        QByteArray burst;
        for (int i = 1; i <= 10000; ++i) {
            const QByteArray point = QByteArray::number(i % 10000).rightJustified(4, '0');
            burst += "NA" + point + "\rNC" + point + '\r';
        }
        const int before = count(QStringLiteral("SELECT COUNT(*) FROM CallTransactions WHERE CallClosed = 1"));
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QThread> writer{QThread::create([&pty, burst] { pty.write(burst); })};
        writer->start();
        int done = 0;
        while (done < 10000 && timer.elapsed() < 300000) {
            QElapsedTimer slice;
            slice.start();
            while (slice.elapsed() < 200)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            done = count(QStringLiteral("SELECT COUNT(*) FROM CallTransactions WHERE CallClosed = 1")) - before;
        }
        writer->wait();
        std::printf("%-10s burst of 20,000 records to committed rows: %.0f records/s (%d of 10,000 calls in %.1f s)\n",
                    qPrintable(engineName(db.engine())), 2.0 * done / (double(timer.elapsed()) / 1000.0), done,
                    double(timer.elapsed()) / 1000.0);
    }
    {
        QByteArray noise(1024 * 1024, Qt::Uninitialized);
        for (char &c : noise) {
            do {
                c = char(QRandomGenerator::global()->bounded(256));
            } while (c == 'N' || c == 'n');
        }
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QThread> writer{QThread::create([&pty, noise] { pty.write(noise + "NA4998\r"); })};
        writer->start();
        while (!boardHas(*a->station, QStringLiteral("4998")) && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        writer->wait();
        std::printf("%-10s 1 MB of line noise, then a record, to its row on the station's board: %.0f ms\n",
                    qPrintable(engineName(db.engine())), double(timer.elapsed()));
    }

    auto longestIteration = [](int forMs, const std::function<void(QTimer &)> &during) {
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
        during(probe);
        while (total.elapsed() < forMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        return longest;
    };
    if (db.engine() == Engine::PostgreSql) {
        // The server process of A's connection stopped (SIGSTOP) while a call arrives:
        // the statement hangs until the station gives the connection up.
        const int process = a->station->callPathServerProcess();
        bool written = false;
        const bool stopped = process > 0 && ::kill(process, SIGSTOP) == 0;
        // Started again from a timer: the station waits for that process to end before it
        // writes again, in an event loop of its own.
        const double longest = longestIteration(12000, [&](QTimer &probe) {
            QTimer::singleShot(300, &probe, [&] { written = pty.write("NA4997\r"); });
            QTimer::singleShot(10000, &probe, [&] {
                if (stopped)
                    ::kill(process, SIGCONT);
            });
        });
        std::printf("%-10s longest event-loop iteration with the server process stopped, over 12 s: %.0f ms "
                    "(process %s, call %s)\n",
                    qPrintable(engineName(db.engine())), longest, stopped ? "stopped" : "not stopped",
                    written ? "sent" : "not sent");
    }
    if (db.engine() == Engine::PostgreSql) {
        // The event loop while the server is away: a call arrives, the station notices and waits.
        db.database().server()->stop(true);
        bool written = false;
        const double longest = longestIteration(4000, [&](QTimer &probe) {
            QTimer::singleShot(300, &probe, [&] { written = pty.write("NA4999\r"); });
            QTimer::singleShot(600, &probe, [&] { a->station->RefreshCallBoard(); });
            QTimer::singleShot(3900, &probe, [&] { a->station->requestExit(0); }); // ends the wait
        });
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
