// A large site on one PostgreSQL server: many headless stations (`quorvelctl relay
// --board` processes, each with its own pseudo-terminal, settings and journal) and
// records spread over them at a steady rate. Measures:
//  - a record written to one station's line to its row on every other station's
//    board (the relay's "on board" line): median, 95th percentile, worst, and the
//    rows never seen within 10 seconds;
//  - the server connections of each station and their total against the server's
//    max_connections (run with --max-connections below stations x 3 to see what a
//    full server does to the stations);
//  - the server's processor time (the postmaster and all its processes), and one
//    station's processor time and memory.
// Run: build/bench/bench_site [--stations 50] [--rate 20] [--seconds 30] [--max-connections N]

#include "BenchDatabase.h"
#include "PgServer.h"
#include "Pty.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

// Starts one quorvelctl process per station against a shared server, writes open and clear records
// to their pseudo-terminals and times the lines they print in answer. main checks the options and
// passes run to runOnEngines; run restarts the server with the wanted connection limit, starts the
// stations, takes baselines and then sends. A line printed by a station reaches lineFrom, which
// finds its record through the latest and sent containers; the totals are worked out after sending
// ends. Output, sending and sampling share one thread and advance only while wait runs the event
// loop. The /proc readers supply processor time, memory and connection counts.
struct Relay
{
    // Also the key in a record's shownMs and the hundreds of the station's call points: station 7
    // sends 0700 to 0799.
    int index{0};
    QString folder;
    // Declared before process, so destroyed after it: the terminal outlives the QProcess whose
    // program has it open.
    std::unique_ptr<Pty> pty;
    std::unique_ptr<QProcess> process;
    QByteArray pending; // stdout not yet split into lines
    bool relaying{false};
};

// /proc/PID/stat: utime + stime (and the children's, when asked), in clock ticks.
qint64 processTicks(qint64 pid, bool withChildren)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that ended since it was listed has no stat file any more and counts as 0.
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // Fields after the command name in parentheses: state is field 3; utime 14, stime 15, cutime 16, cstime 17.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // The highest index read below is 14, the children's system time.
    if (fields.size() < 15)
        return 0;
    // The list starts at field 3, so an index is the field number less 3: utime, field 14, is
    // fields[11].
    qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong();
    if (withChildren)
        ticks += fields[13].toLongLong() + fields[14].toLongLong();
    return ticks;
}

// Gives -1, which no process has as its id, when the process is gone or its line is cut short, so
// the comparison in serverTicks then fails.
qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name may itself hold spaces and parentheses, so the split starts after the last
    // closing one; the state is then fields[0] and the parent fields[1].
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : -1;
}

// The server's processor time so far: the postmaster, its live processes, and those ended
// (counted in the postmaster's children's time once reaped).
qint64 serverTicks(qint64 postmaster)
{
    // Read before the children: one that ends during the scan is at worst missed in this sample,
    // not counted both here and by itself.
    qint64 ticks = processTicks(postmaster, true);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        // /proc also holds folders that are not processes, such as sys; their names do not convert
        // to a number.
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && parentOf(pid) == postmaster)
            ticks += processTicks(pid, false);
    }
    return ticks;
}

// Reads one memory line of the status file, which gives kilobytes: "VmRSS: 20480 kB" becomes 20.0.
// An ended process or an absent key gives 0.
double statusMegabytesOf(qint64 pid, const char *key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray field = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The socket inodes of the TCP connections to the server's port, from /proc/net/tcp.
QSet<QByteArray> serverSocketInodes(quint16 serverPort)
{
    QSet<QByteArray> inodes;
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    if (!tcp.open(QIODevice::ReadOnly))
        return inodes;
    // The kernel writes the port as four upper-case hexadecimal digits: 5432 is 1538, and 80 is
    // 0050.
    const QByteArray port = QByteArray::number(serverPort, 16).toUpper().rightJustified(4, '0');
    const QList<QByteArray> lines = tcp.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Columns are padded with spaces, hence simplified. Matching the remote address picks the
        // client's end of each connection; the server's own end has the port in its local address
        // and is left out.
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        // local_address rem_address st ... inode (field 9); 01 is ESTABLISHED.
        if (f.size() > 9 && f[2].endsWith(':' + port) && f[3] == "01")
            inodes.insert(f[9]);
    }
    return inodes;
}

// Counts the descriptors of the process that are sockets found in serverInodes. The inode number
// is what links a descriptor to a line of /proc/net/tcp.
int connectionsOf(qint64 pid, const QSet<QByteArray> &serverInodes)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // A socket's link names no existing file, and Qt lists such dangling links only with
    // QDir::System.
    const QStringList entries = fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files | QDir::Dirs);
    for (const QString &fd : entries) {
        const QByteArray link = QFile::encodeName(fds.filePath(fd));
        char buffer[128];
        // readlink adds no terminating zero, so the text is built from the length it returns. A
        // descriptor closed since the listing gives -1 and is skipped.
        const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
        if (n <= 0)
            continue;
        const QByteArray text(buffer, n);
        // The prefix has 8 characters and the closing bracket is 1 more: from "socket:[12345]", 14
        // long, mid(8, 5) takes 12345.
        if (text.startsWith("socket:[") && serverInodes.contains(text.mid(8, text.size() - 9)))
            ++count;
    }
    return count;
}

// Nearest rank, with no interpolation: for 5 values and p 0.5, ceil(2.5) - 1 is index 2, the
// middle one; for 4 values it is the lower of the two middle ones. p 1.0 gives the largest. The
// list is passed by value because it is sorted here.
double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype at = std::min<qsizetype>(values.size() - 1, qsizetype(std::ceil(p * double(values.size())) - 1));
    return values[std::max<qsizetype>(0, at)];
}

// Lets events run for at least ms milliseconds. Station output is read and the timers fire inside
// this call, so a plain sleep in its place would stop the sending and delay the measured times.
void wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

struct Options
{
    int stations{50};
    // Opens and clears together. At 20 a second the first five seconds are about 100 opens, and
    // the clears then falling due take most of the next five seconds' turns.
    int rate{20};
    int seconds{30};
    int maxConnections{0}; // 0: stations x 3 + 20
};

bool run(BenchDatabase &db, const Options &options)
{
    PgServer *server = db.database().server();
    const int maxConnections = options.maxConnections > 0 ? options.maxConnections : options.stations * 3 + 20;
    // PostgreSQL reads max_connections only when it starts, so the setting is stored first and the
    // server then restarted, before any station connects.
    if (!server->psql(QStringLiteral("ALTER SYSTEM SET max_connections = %1").arg(maxConnections)) || !server->stop() ||
        !server->start()) {
        std::fprintf(stderr, "cannot set max_connections: %s\n", qPrintable(server->errorString()));
        return false;
    }
    const QString ctl = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/quorvelctl");
    const QString udl = db.database().writeDataLinkFile();
    QList<std::shared_ptr<Relay>> stations;
    // For each record sent: when, and when each station showed it.
    struct Sent
    {
        int station;
        qint64 atMs;
        qint64 storedMs{-1};        // when its own station said it was stored
        QHash<int, qint64> shownMs; // station -> when its board showed the row
    };
    QList<Sent> sent;                    // every open record sent
    // Holds an index, not a pointer, because appending to sent can move its elements. Once a
    // station reuses a call point, further lines about it count for the newer record.
    QHash<QByteArray, qsizetype> latest; // "NA0123" -> its last one in sent
    QList<double> latencies;
    // The one clock for sending and showing. Times are taken when this process handles a line, so
    // they include the way through the pipe and the event loop.
    QElapsedTimer clock;
    clock.start();

    auto lineFrom = [&](Relay &s, const QByteArray &line) {
        if (line.startsWith("relaying to"))
            s.relaying = true;
        if (line.startsWith("opened NA")) {
            // "opened " is 7 characters, so "opened NA0123" gives the key NA0123. Only the sending
            // station's first such line sets the time.
            const auto at = latest.constFind(line.mid(7, 6));
            if (at != latest.cend() && sent[*at].station == s.index && sent[*at].storedMs < 0)
                sent[*at].storedMs = clock.elapsed();
            return;
        }
        if (!line.startsWith("on board NA"))
            return;
        // "on board " is 9 characters. A row that belongs to no record sent in this run is
        // ignored.
        const auto at = latest.constFind(line.mid(9, 6));
        if (at == latest.cend())
            return;
        Sent &record = sent[*at];
        // The sender's own board is not measured, and a row shown again keeps its first time.
        if (record.station != s.index && !record.shownMs.contains(s.index))
            record.shownMs.insert(s.index, clock.elapsed());
    };

    std::printf("%d stations, %d records a second for %d s, max_connections %d\n", options.stations, options.rate,
                options.seconds, maxConnections);
    std::fflush(stdout);
    QElapsedTimer startUp;
    startUp.start();
    for (int i = 0; i < options.stations; ++i) {
        // Relay holds unique_ptr members and cannot be copied, so the list holds shared pointers;
        // this also keeps each Relay at one address for the raw pointer in the output handler.
        auto s = std::make_shared<Relay>();
        s->index = i;
        s->folder = db.database().folder() + QStringLiteral("/station%1").arg(i);
        QDir().mkpath(s->folder);
        s->pty = std::make_unique<Pty>();
        QFile::copy(udl, s->folder + QStringLiteral("/DatabaseConnector.UDL"));
        {
            // The inner block ends the life of ini, which writes the file to disk before the
            // station starts and reads it.
            QSettings ini(s->folder + QStringLiteral("/ZelcorQuorvel.ini"), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Settings/Port"), 1);
            ini.setValue(QStringLiteral("Settings/AlertSound"), 0);
            ini.setValue(QStringLiteral("Settings/NormalSound"), 0);
            ini.setValue(QStringLiteral("Serial/Port1"), s->pty->device());
            ini.setValue(QStringLiteral("Settings/SqlLoginPassword"),
                         QString::fromLatin1(TestDatabase::kLoginPassword));
        }
        s->process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Separate XDG folders keep the stations from sharing the data and settings of the user
        // who runs the bench.
        env.insert(QStringLiteral("XDG_DATA_HOME"), s->folder + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), s->folder + QStringLiteral("/xdg"));
        s->process->setProcessEnvironment(env);
        s->process->setStandardErrorFile(s->folder + QStringLiteral("/stderr.txt"));
        Relay *raw = s.get();
        QObject::connect(s->process.get(), &QProcess::readyReadStandardOutput, s->process.get(), [raw, &lineFrom] {
            raw->pending += raw->process->readAllStandardOutput();
            qsizetype end;
            // A read can end in the middle of a line: "on board NA01" stays in pending until "23"
            // and the line break arrive.
            while ((end = raw->pending.indexOf('\n')) >= 0) {
                lineFrom(*raw, raw->pending.left(end));
                raw->pending.remove(0, end + 1);
            }
        });
        s->process->start(ctl,
                          {QStringLiteral("--config"), s->folder, QStringLiteral("relay"), QStringLiteral("--board")});
        stations << s;
        // A few at a time, as stations of a site start at different moments.
        if (i % 5 == 4)
            wait(200);
    }
    QElapsedTimer ready;
    ready.start();
    auto relaying = [&] {
        return int(std::count_if(stations.cbegin(), stations.cend(), [](const auto &s) { return s->relaying; }));
    };
    // After two minutes the run goes on with the stations it has. One that never relays still gets
    // its turn of records, and its missing rows count as not shown.
    while (relaying() < options.stations && ready.elapsed() < 120000)
        wait(100);
    std::printf("stations relaying: %d of %d after %.1f s\n", relaying(), options.stations,
                double(startUp.elapsed()) / 1000.0);
    std::fflush(stdout);
    wait(3000); // the change watchers listen a moment after the start

    // One reading of the socket table serves all stations; a station that is not running counts 0.
    auto connectionCounts = [&] {
        const QSet<QByteArray> inodes = serverSocketInodes(server->port());
        QList<int> counts;
        for (const auto &s : std::as_const(stations))
            counts << (s->process->state() == QProcess::Running ? connectionsOf(s->process->processId(), inodes) : 0);
        return counts;
    };

    // The first line of postmaster.pid is the postmaster's process id.
    QFile pidFile(server->dataDir() + QStringLiteral("/postmaster.pid"));
    qint64 postmaster = 0;
    if (pidFile.open(QIODevice::ReadOnly))
        postmaster = pidFile.readLine().trimmed().toLongLong();
    const qint64 station0 = stations.first()->process->processId();
    const double tick = double(::sysconf(_SC_CLK_TCK));
    // Baselines come after the start-up, so connecting and starting the stations is not charged to
    // the measured load.
    const qint64 serverBefore = serverTicks(postmaster);
    const qint64 stationBefore = processTicks(station0, false);
    QElapsedTimer measured;
    measured.start();

    // Records: an open at one station, its clear at the same station five seconds later;
    // the stations take turns, each on call points of its own.
    QList<int> openPoints(options.stations, 0);
    int sentRecords = 0;
    int opens = 0;
    QTimer sender;
    sender.setTimerType(Qt::PreciseTimer);
    // Half the time between records: 25 ms at 20 a second. At 1000 a second the integer division
    // gives 0, raised to 1 ms.
    sender.setInterval(std::max(1, 1000 / options.rate / 2));
    // Stays in order of due time without sorting, since each entry is appended with the current
    // time plus the same five seconds.
    QList<std::pair<qint64, QByteArray>> clears; // due time, record
    int next = 0;
    QList<int> peakConnections = connectionCounts();
    const qint64 sendingFrom = clock.elapsed();
    // Each tick sends what is due by now, so a late tick does not lower the rate.
    auto sendOne = [&] {
        const qint64 now = clock.elapsed();
        QByteArray record;
        int stationIndex = 0;
        if (!clears.isEmpty() && clears.first().first <= now) {
            record = clears.takeFirst().second;
            // Undoes the numbering of the open below: 0734 is 734, and 734 / 100 is station 7, the
            // one that opened the call.
            stationIndex = record.mid(2).toInt() / 100;
        } else {
            stationIndex = next++ % options.stations;
            const int point = stationIndex * 100 + (openPoints[stationIndex]++ % 100);
            record = "NA" + QByteArray::number(point).rightJustified(4, '0');
            // Must come before the append: the present size is the index the new record is about
            // to take.
            latest.insert(record, sent.size());
            sent.append(Sent{stationIndex, now, -1, {}});
            clears.append({now + 5000, "NC" + record.mid(2)});
            ++opens;
        }
        stations[stationIndex]->pty->write(record + '\r');
        ++sentRecords;
    };
    QObject::connect(&sender, &QTimer::timeout, &sender, [&] {
        // The 1 makes the first tick send at once. At 20 a second, 21 records are due after 1000
        // ms, and a tick 200 ms late sends the 4 missed ones in a burst.
        const qint64 due = (clock.elapsed() - sendingFrom) * options.rate / 1000 + 1;
        while (sentRecords < due)
            sendOne();
    });
    sender.start();
    QTimer sampler;
    // Peaks are the highest of samples five seconds apart, so a shorter rise can go unseen. A run
    // under five seconds has only the count taken before sending.
    sampler.setInterval(5000);
    QObject::connect(&sampler, &QTimer::timeout, &sampler, [&] {
        const QList<int> counts = connectionCounts();
        for (qsizetype i = 0; i < counts.size(); ++i)
            peakConnections[i] = std::max(peakConnections[i], counts[i]);
    });
    sampler.start();
    wait(options.seconds * 1000);
    sender.stop();
    sampler.stop();
    // Time and ticks are read before the query and the ten-second wait, which would otherwise thin
    // out the processor percentages.
    const double seconds = double(measured.elapsed()) / 1000.0;
    const qint64 serverAfter = serverTicks(postmaster);
    const qint64 stationAfter = processTicks(station0, false);
    const double stationRss = statusMegabytesOf(station0, "VmRSS");
    const double stationPeak = statusMegabytesOf(station0, "VmHWM");
    QString backends;
    // The count includes the connection that asks.
    server->psql(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE backend_type = 'client backend'"),
                 &backends);
    wait(10000); // the last rows reach the boards, or are missed

    int missed = 0;
    QList<double> stored;
    QList<double> afterStored;
    // Each open is paired with every other station: 300 opens at 50 stations make 14,700 rows,
    // each either a latency or a miss.
    for (const Sent &record : std::as_const(sent)) {
        if (record.storedMs >= 0)
            stored << double(record.storedMs - record.atMs);
        for (const auto &s : std::as_const(stations)) {
            if (s->index == record.station)
                continue;
            const auto shown = record.shownMs.constFind(s->index);
            if (shown == record.shownMs.cend())
                ++missed;
            else
                latencies << double(*shown - record.atMs);
            // Can be negative, since the two stations' lines come through separate pipes and may
            // be handled in either order.
            if (shown != record.shownMs.cend() && record.storedMs >= 0)
                afterStored << double(*shown - record.storedMs);
        }
    }
    const auto [fewest, most] = std::minmax_element(peakConnections.cbegin(), peakConnections.cend());
    // Adds up each station's own peak; these may come from different samples, so the sum can
    // exceed what was open at any one moment.
    int total = 0;
    for (int c : peakConnections)
        total += c;
    std::printf("records sent: %d (%d calls opened) in %.1f s\n", sentRecords, opens, seconds);
    std::printf("record at one station to its row on every other station's board: median %.0f ms, 95th percentile "
                "%.0f ms, worst %.0f ms (%lld rows shown, %d not shown within 10 s)\n",
                percentile(latencies, 0.5), percentile(latencies, 0.95), percentile(latencies, 1.0),
                qlonglong(latencies.size()), missed);
    std::printf("  of which: record to its commit at its own station: median %.0f ms, 95th percentile %.0f ms; "
                "commit to the row on another board: median %.0f ms, 95th percentile %.0f ms\n",
                percentile(stored, 0.5), percentile(stored, 0.95), percentile(afterStored, 0.5),
                percentile(afterStored, 0.95));
    std::printf("server connections per station: %d to %d (most at once); all stations %d; client backends at the "
                "end %s of max_connections %d\n",
                peakConnections.isEmpty() ? 0 : *fewest, peakConnections.isEmpty() ? 0 : *most, total,
                qPrintable(backends), maxConnections);
    // Ticks over ticks per second give processor seconds: 600 ticks at 100 a second are 6 s, or
    // 20% of a core over 30 s. The server can pass 100% by using several cores.
    std::printf("server processor time: %.0f%% of one core; one station: %.1f%% of one core, %.1f MB resident "
                "(peak %.1f MB)\n",
                100.0 * double(serverAfter - serverBefore) / tick / seconds,
                100.0 * double(stationAfter - stationBefore) / tick / seconds, stationRss, stationPeak);
    // What the stations that could not work said.
    int refused = 0;
    for (const auto &s : std::as_const(stations)) {
        QFile err(s->folder + QStringLiteral("/stderr.txt"));
        if (!err.open(QIODevice::ReadOnly))
            continue;
        const QByteArray said = err.readAll();
        // Past max_connections, and past it less the slots kept for superusers.
        if (said.contains("too many clients") || said.contains("connection slots are reserved"))
            ++refused;
    }
    if (refused > 0)
        std::printf("stations refused a connection by the server (no connection slot left): %d\n", refused);
    // All are asked to stop before any is waited for, so they shut down side by side.
    for (const auto &s : std::as_const(stations)) {
        s->process->terminate();
    }
    for (const auto &s : std::as_const(stations)) {
        if (!s->process->waitForFinished(40000))
            s->process->kill();
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Many headless stations on one PostgreSQL server."));
    parser.addHelpOption();
    const QCommandLineOption stationsOption(QStringLiteral("stations"), QStringLiteral("Stations (default 50)."),
                                            QStringLiteral("N"), QStringLiteral("50"));
    const QCommandLineOption rateOption(QStringLiteral("rate"), QStringLiteral("Records a second (default 20)."),
                                        QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("How long records arrive (default 30)."), QStringLiteral("N"),
                                           QStringLiteral("30"));
    const QCommandLineOption maxOption(QStringLiteral("max-connections"),
                                       QStringLiteral("The server's max_connections (default stations x 3 + 20)."),
                                       QStringLiteral("N"), QStringLiteral("0"));
    parser.addOptions({stationsOption, rateOption, secondsOption, maxOption});
    parser.process(app);
    Options options;
    bool ok[4] = {false, false, false, false};
    options.stations = parser.value(stationsOption).toInt(&ok[0]);
    options.rate = parser.value(rateOption).toInt(&ok[1]);
    options.seconds = parser.value(secondsOption).toInt(&ok[2]);
    options.maxConnections = parser.value(maxOption).toInt(&ok[3]);
    // At least 2, as latency needs another station's board; at most 99, as the highest station,
    // 98, then uses points up to 9899 and numbers keep their four digits.
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || options.stations < 2 || options.stations > 99 || options.rate < 1 ||
        options.rate > 1000 || options.seconds < 1 || options.maxConnections < 0) {
        std::fprintf(stderr, "bench_site: --stations 2 to 99, --rate 1 to 1000, --seconds 1 or more\n");
        return 2;
    }
    return runOnEngines({QStringLiteral("postgres")}, [&options](BenchDatabase &db) { return run(db, options); });
}
