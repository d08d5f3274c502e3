// The web board under load: one `quorvelctl relay --http` (a real process on a
// pseudo-terminal and a real database) with many WebSocket clients, all on one
// session (one login, its cookie reused: the login limit counts per address),
// while 10 records a second arrive on the line:
//  - record written to the line to each client's first board update that shows
//    it (an open record: the point's open row; a clear: no open row left):
//    median, 95th percentile and the longest, over every record and client;
//  - the relay's processor use over the records (from /proc/PID/stat), its
//    memory (VmRSS before the clients and at the end, VmHWM its peak) and its
//    open files;
//  - how long the clients took to connect, and what failed: refused or dropped
//    sockets by reason, updates never received.
// The clients run in processes of their own (250 each unless --processes says),
// this program started again with --client-group: one event loop with a
// thousand sockets would lengthen the figures itself. The client processes'
// longest event-loop stall and processor use are printed to judge them by.
// Each client count runs on a relay of its own; --relay-files N starts those
// relays with a soft limit of N open files (a systemd service gets 1024), which
// the relay raises to its hard limit when it serves the board.
//
// --stalled N adds N clients that open their socket and then read nothing (a
// device asleep or out of reach that did not close its connection).
//
// Run: build/bench/bench_webboard [sqlite|postgres]... [--clients 200,1000] [--seconds 30] [--processes K]
//      [--stalled N] [--relay-files N]

#include "BenchDatabase.h"
#include "FreePort.h"
#include "LoopWatch.h"
#include "Pty.h"
#include "WebBoard.h"
#include "WebClient.h"
#include "admin/BoardPassword.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr auto kPassword = "Bench board 200";
constexpr int kRecordsPerSecond = 10;
constexpr int kPoints = 50; // each point is open for 5 s, then cleared for 5 s
constexpr int kClientsPerProcess = 250;

struct Options
{
    QList<int> clients{200, 1000};
    int seconds{30};
    int processes{0};     // 0: one per 250 clients
    int stalled{0};       // clients that open their socket and then read nothing
    rlim_t relayFiles{0}; // the relay's soft limit of open files (0: the one this program was given)
};
Options g_options;

// The machine's monotonic clock, the same in every process.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// utime + stime of a process, in seconds.
double processorSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the name (which may hold spaces) in parentheses: state is the 3rd, utime the 14th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

// The machine's load over the last minute: figures taken on a busy machine are longer.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

// How long a process's main thread has waited for a processor while it could run, in seconds
// (the second field of its schedstat): on a busy machine the figures wait with it.
double runQueueSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    return stat.open(QIODevice::ReadOnly) ? stat.readAll().split(' ').value(1).toDouble() / 1e9 : 0;
}

// The soft limit of open files a process runs with (it may raise its own).
QByteArray openFileLimit(qint64 pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return "?";
    for (const QByteArray &line : limits.readAll().split('\n')) {
        if (line.startsWith("Max open files"))
            return line.mid(14).simplified().split(' ').value(0);
    }
    return "?";
}

int openFiles(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

double percentile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
}

// ---- A client process: `count` sockets on one session. It prints "ready N" once
// they are connected (or refused), keeps what arrives, and when its standard input
// closes prints what it kept:
//   update ID BOARD POINT...      a distinct message: 1 for a board, its open points
//   arrival CLIENT ID NS          when a client received it
//   failure COUNT REASON          sockets refused or closed, by reason
//   stats STALL_MS CPU_SECONDS    its longest event-loop stall and processor use since "ready"
int clientGroup(quint16 port, const QByteArray &token, int count)
{
    struct Client
    {
        std::unique_ptr<QWebSocket> socket;
        bool settled{false};
        std::vector<std::pair<int, qint64>> arrivals;
    };
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QHash<QString, int> ids;
    QList<QString> distinct;
    QHash<QString, int> failures;
    std::vector<Client> clients(static_cast<size_t>(count));
    int connected = 0;
    int settled = 0;
    for (Client &client : clients) {
        client.socket = std::make_unique<QWebSocket>(origin);
        QWebSocket *socket = client.socket.get();
        Client *c = &client;
        const auto settle = [&settled, c] {
            if (!c->settled) {
                c->settled = true;
                ++settled;
            }
        };
        QObject::connect(socket, &QWebSocket::connected, socket, [&connected, settle] {
            ++connected;
            settle();
        });
        QObject::connect(socket, &QWebSocket::disconnected, socket, [&failures, settle, socket] {
            failures[QStringLiteral("closed (%1 %2)").arg(int(socket->closeCode())).arg(socket->closeReason())]++;
            settle();
        });
        QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), socket,
                         [&failures, socket](QAbstractSocket::SocketError) {
                             failures[QStringLiteral("failed: ") + socket->errorString()]++;
                         });
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [&, c](const QString &text) {
            const qint64 at = nowNs();
            auto it = ids.constFind(text);
            if (it == ids.cend()) {
                distinct.append(text);
                it = ids.insert(text, int(distinct.size() - 1));
            }
            c->arrivals.emplace_back(*it, at);
        });
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
        request.setRawHeader("Cookie", WebBoard::cookieName() + '=' + token);
        socket->open(request);
    }
    QElapsedTimer waited;
    waited.start();
    while (settled < count && waited.elapsed() < 120000)
        spin(20);
    std::printf("ready %d\n", connected);
    std::fflush(stdout);

    LoopWatch watch;
    const double cpuBefore = processorSeconds(::getpid());
    bool ended = false;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            ended = true;
            input.setEnabled(false);
        }
    });
    while (!ended)
        spin(50);
    const double stall = watch.longestMs();
    const double cpu = processorSeconds(::getpid()) - cpuBefore;

    QByteArray out;
    for (qsizetype id = 0; id < distinct.size(); ++id) {
        const QJsonObject message = QJsonDocument::fromJson(distinct[id].toUtf8()).object();
        out += "update " + QByteArray::number(id) + ' ' +
               (message.value(u"type").toString() == u"board" ? "1" : "0");
        for (const QJsonValue &v : message.value(u"rows").toArray()) {
            const QJsonObject row = v.toObject();
            if (!row.value(u"cleared").toBool())
                out += ' ' + row.value(u"point").toString().toLatin1();
        }
        out += '\n';
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        for (const auto &[id, at] : clients[i].arrivals)
            out += "arrival " + QByteArray::number(qulonglong(i)) + ' ' + QByteArray::number(id) + ' ' +
                   QByteArray::number(at) + '\n';
    }
    for (auto it = failures.cbegin(); it != failures.cend(); ++it)
        out += "failure " + QByteArray::number(it.value()) + ' ' + it.key().toUtf8() + '\n';
    out += "stats " + QByteArray::number(stall, 'f', 0) + ' ' + QByteArray::number(cpu, 'f', 2) + '\n';
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    for (Client &client : clients)
        client.socket->abort();
    return 0;
}

// A client that opens its socket and then reads nothing, as a device that went to sleep or
// out of reach without closing its connection: a plain TCP socket with a small receive buffer.
int openStalled(quint16 port, const QByteArray &token)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    const int buffer = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(port);
    const QByteArray request = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: " +
                               origin + "\r\nCookie: " + WebBoard::cookieName() + '=' + token + "\r\n\r\n";
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the relay has closed or reset a stalled client's connection.
bool endedByPeer(int fd)
{
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// ---- The measuring process.

struct Record
{
    QString point;
    bool open{false};
    qint64 writtenNs{0};
};

struct Group
{
    std::unique_ptr<QProcess> process;
    QByteArray output;
    int connected{-1};
};

// One relay with `count` clients; the point numbers start at firstPoint.
bool runClients(BenchDatabase &bench, Pty &pty, const QString &home, int count, int firstPoint)
{
    const QString engine = engineName(bench.engine());
    const quint16 port = freeLoopbackPort();
    QProcess relay;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    relay.setProcessEnvironment(env);
    relay.setProcessChannelMode(QProcess::MergedChannels);
    const rlim_t files = g_options.relayFiles;
    relay.setChildProcessModifier([files] {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min(files, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    QByteArray output;
    QObject::connect(&relay, &QProcess::readyReadStandardOutput, &relay, [&] {
        output += relay.readAllStandardOutput();
        // The relay tells every record: only the last lines are kept, for a failure's report.
        if (output.size() > 64 * 1024)
            output = output.right(16 * 1024);
    });
    relay.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/quorvelctl"),
                {QStringLiteral("--config"), home + QStringLiteral("/config"), QStringLiteral("relay"),
                 QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port)});
    QElapsedTimer waited;
    waited.start();
    while (!output.contains("serving the web board") && relay.state() != QProcess::NotRunning &&
           waited.elapsed() < 60000)
        spin(20);
    if (!output.contains("serving the web board")) {
        std::fprintf(stderr, "%s: the relay did not serve the board: %s\n", qPrintable(engine), output.constData());
        return false;
    }
    const qint64 pid = relay.processId();
    const double rssBefore = statusMegabytes("VmRSS", pid);
    const auto stopRelay = [&relay] {
        relay.terminate();
        if (!relay.waitForFinished(30000))
            relay.kill();
        relay.waitForFinished(5000);
    };
    const QByteArray token = WebClient::login(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), kPassword)
                                 .sessionToken();
    if (token.isEmpty()) {
        std::fprintf(stderr, "%s: the login failed\n", qPrintable(engine));
        stopRelay();
        return false;
    }

    std::vector<int> stalled;
    for (int i = 0; i < g_options.stalled; ++i) {
        if (const int fd = openStalled(port, token); fd >= 0)
            stalled.push_back(fd);
    }
    const int processes = g_options.processes > 0 ? g_options.processes
                                                   : (count + kClientsPerProcess - 1) / kClientsPerProcess;
    std::vector<Group> groups(static_cast<size_t>(processes));
    QElapsedTimer connecting;
    connecting.start();
    for (int i = 0; i < processes; ++i) {
        Group &g = groups[size_t(i)];
        const int share = count / processes + (i < count % processes ? 1 : 0);
        g.process = std::make_unique<QProcess>();
        QObject::connect(g.process.get(), &QProcess::readyReadStandardOutput, g.process.get(),
                         [&g] { g.output += g.process->readAllStandardOutput(); });
        g.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        g.process->start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--client-group"), QString::number(port), QString::fromLatin1(token),
                          QString::number(share)});
    }
    const auto allReady = [&groups] {
        bool ready = true;
        for (Group &g : groups) {
            if (g.connected < 0 && g.output.startsWith("ready ") && g.output.contains('\n'))
                g.connected = g.output.mid(6, g.output.indexOf('\n') - 6).toInt();
            if (g.connected < 0 && g.process->state() != QProcess::NotRunning)
                ready = false;
        }
        return ready;
    };
    while (!allReady())
        spin(20);
    int connected = 0;
    for (const Group &g : groups)
        connected += std::max(0, g.connected);
    std::printf("%-10s %d clients in %d processes: %d connected in %.1f s; relay VmRSS %.0f MB before them, "
                "%d open files of its limit %s (started with %llu)\n",
                qPrintable(engine), count, processes, connected, double(connecting.elapsed()) / 1000.0, rssBefore,
                openFiles(pid), openFileLimit(pid).constData(), static_cast<unsigned long long>(files));
    std::fflush(stdout);

    // The records: each point opened, and cleared 5 s later, at a steady 10 a second.
    std::vector<Record> records;
    const int total = g_options.seconds * kRecordsPerSecond;
    QTimer sender;
    sender.setTimerType(Qt::PreciseTimer);
    sender.setInterval(1000 / kRecordsPerSecond);
    QObject::connect(&sender, &QTimer::timeout, &sender, [&] {
        const int slot = int(records.size()) % (2 * kPoints);
        Record r;
        r.point = QStringLiteral("%1").arg(firstPoint + slot % kPoints, 4, 10, QLatin1Char('0'));
        r.open = slot < kPoints;
        const QByteArray line = ((r.open ? QStringLiteral("NN") : QStringLiteral("NC")) + r.point + u'\r').toLatin1();
        r.writtenNs = nowNs();
        pty.write(line);
        records.push_back(r);
        if (int(records.size()) == total)
            sender.stop();
    });
    const double cpuBefore = processorSeconds(pid);
    const double waitBefore = runQueueSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    sender.start();
    while (sender.isActive())
        spin(50);
    const double cpuSeconds = processorSeconds(pid) - cpuBefore;
    const double waitSeconds = runQueueSeconds(pid) - waitBefore;
    const double wallSeconds = double(wall.elapsed()) / 1000.0;
    spin(3000); // the last records' updates
    const int filesAtEnd = openFiles(pid);
    const double rssAtEnd = statusMegabytes("VmRSS", pid);
    const double peak = statusMegabytes("VmHWM", pid);
    const bool relayRan = relay.state() != QProcess::NotRunning;

    // What the clients kept.
    std::vector<double> latencies;
    qint64 missing = 0;
    qint64 received = 0;
    double longestStall = 0;
    double clientCpu = 0;
    QHash<QString, int> failures;
    for (Group &g : groups) {
        g.process->closeWriteChannel();
        while (g.process->state() != QProcess::NotRunning)
            spin(20);
        g.output += g.process->readAllStandardOutput();
        std::vector<std::pair<bool, QSet<QString>>> updates;
        std::vector<std::vector<std::pair<int, qint64>>> arrivals(static_cast<size_t>(count));
        for (const QByteArray &line : g.output.split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.value(0) == "update") {
                QSet<QString> open;
                for (qsizetype i = 3; i < f.size(); ++i)
                    open.insert(QString::fromLatin1(f[i]));
                updates.resize(std::max(updates.size(), size_t(f.value(1).toInt()) + 1));
                updates[size_t(f.value(1).toInt())] = {f.value(2) == "1", open};
            } else if (f.value(0) == "arrival") {
                arrivals[size_t(f.value(1).toInt())].emplace_back(f.value(2).toInt(), f.value(3).toLongLong());
                ++received;
            } else if (f.value(0) == "failure") {
                failures[QString::fromUtf8(line.mid(line.indexOf(' ', 8) + 1))] += f.value(1).toInt();
            } else if (f.value(0) == "stats") {
                longestStall = std::max(longestStall, f.value(1).toDouble());
                clientCpu += f.value(2).toDouble();
            }
        }
        for (const auto &client : arrivals) {
            if (client.empty())
                continue;
            for (const Record &r : records) {
                auto it = std::lower_bound(client.cbegin(), client.cend(), r.writtenNs,
                                           [](const std::pair<int, qint64> &a, qint64 t) { return a.second < t; });
                // The point's state before the record is the opposite of after it: the first
                // update that shows the new state is the one that carries the record.
                for (; it != client.cend(); ++it) {
                    const auto &[board, open] = updates[size_t(it->first)];
                    if (board && open.contains(r.point) == r.open)
                        break;
                }
                if (it == client.cend())
                    ++missing;
                else
                    latencies.push_back(double(it->second - r.writtenNs) / 1e6);
            }
        }
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("%-10s %d clients, %zu records in %.0f s: record to each client's update: median %.0f ms, "
                "95th percentile %.0f ms, longest %.0f ms (%zu updates measured, %lld never received; "
                "load average %.1f on %ld processors)\n",
                qPrintable(engine), count, records.size(), wallSeconds, percentile(latencies, 0.5),
                percentile(latencies, 0.95), latencies.empty() ? 0.0 : latencies.back(), latencies.size(),
                qlonglong(missing), loadAverage(), ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-10s %d clients: relay processor %.0f %% of one core over the records (%.1f s in %.1f s; its "
                "main thread waited %.1f s for a processor), VmRSS %.0f MB at the end, VmHWM %.0f MB, %d open files\n",
                qPrintable(engine), count, 100.0 * cpuSeconds / wallSeconds, cpuSeconds, wallSeconds, waitSeconds,
                rssAtEnd, peak, filesAtEnd);
    std::printf("%-10s %d clients: %lld messages received; the client processes used %.1f s of processor, their "
                "longest event-loop stall %.0f ms\n",
                qPrintable(engine), count, qlonglong(received), clientCpu, longestStall);
    for (auto it = failures.cbegin(); it != failures.cend(); ++it)
        std::printf("%-10s %d clients: %d sockets %s\n", qPrintable(engine), count, it.value(),
                    qPrintable(it.key()));
    if (!stalled.empty()) {
        const auto ended = std::count_if(stalled.cbegin(), stalled.cend(), endedByPeer);
        std::printf("%-10s %d clients: %zu clients that read nothing: %lld of them cut off by the relay\n",
                    qPrintable(engine), count, stalled.size(), qlonglong(ended));
    }
    for (const int fd : stalled)
        ::close(fd);
    if (!relayRan)
        std::printf("%-10s %d clients: the relay ended (exit code %d): %s\n", qPrintable(engine), count,
                    relay.exitCode(), output.right(2000).constData());
    std::fflush(stdout);
    stopRelay();
    return true;
}

bool run(BenchDatabase &bench)
{
    Pty pty;
    if (!pty.isValid()) {
        std::fprintf(stderr, "cannot make a pseudo-terminal\n");
        return false;
    }
    {
        auto conn = bench.connect();
        if (!BoardPassword::store(*conn, QString::fromLatin1(kPassword))) {
            std::fprintf(stderr, "cannot set the board password\n");
            return false;
        }
    }
    const QString home = bench.database().folder() + QStringLiteral("/web");
    QDir().mkpath(home + QStringLiteral("/config"));
    QFile::copy(bench.database().writeDataLinkFile(), home + QStringLiteral("/config/DatabaseConnector.UDL"));
    QFile ini(home + QStringLiteral("/config/ZelcorQuorvel.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Settings]\nPort=1\nAlertSound=0\nNormalSound=0\n[Serial]\nPort1=" + pty.device().toUtf8() + "\n");
    ini.close();
    int firstPoint = 1000;
    for (const int count : std::as_const(g_options.clients)) {
        if (!runClients(bench, pty, home, count, firstPoint))
            return false;
        firstPoint += 1000;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // Every client is a socket: the clients' processes may open as many files as the system lets them,
    // while the relay keeps the limit this program was given (or the one asked for).
    rlimit limit{};
    const bool limited = ::getrlimit(RLIMIT_NOFILE, &limit) == 0;
    if (limited && limit.rlim_cur < limit.rlim_max) {
        g_options.relayFiles = limit.rlim_cur;
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    } else if (limited) {
        g_options.relayFiles = limit.rlim_cur;
    }
    if (arguments.value(0) == u"--client-group")
        return clientGroup(quint16(arguments.value(1).toUInt()), arguments.value(2).toLatin1(),
                           arguments.value(3).toInt());

    QStringList engines;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        const QString value = arguments.value(i + 1);
        if (a == u"--clients") {
            g_options.clients.clear();
            for (const QString &n : value.split(u','))
                g_options.clients << std::max(1, n.toInt());
            ++i;
        } else if (a == u"--seconds") {
            g_options.seconds = std::max(1, value.toInt());
            ++i;
        } else if (a == u"--processes") {
            g_options.processes = std::max(0, value.toInt());
            ++i;
        } else if (a == u"--stalled") {
            g_options.stalled = std::max(0, value.toInt());
            ++i;
        } else if (a == u"--relay-files") {
            g_options.relayFiles = rlim_t(std::max(1, value.toInt()));
            ++i;
        } else {
            engines << a;
        }
    }
    return runOnEngines(engines, run);
}
