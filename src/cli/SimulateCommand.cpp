/*
 * Plays a call controller on a pseudo-terminal and feeds it from one of three sources: a script
 * file, standard input or a random generator. The sources produce text lines, which become records
 * ending in a carriage return and go through PtyController, which buffers what the line cannot
 * take. Pauses, retries and random calls are timer callbacks, so nothing is sent on their account
 * until the event loop runs. The loop ends on a termination request, after which the symbolic link
 * is removed.
 */
#include "SimulateCommand.h"

#include "CtlOptions.h"
#include "platform/SignalWatcher.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The controller's end of a pseudo-terminal. Writes never block: what the
// line cannot take yet waits in a buffer.
class PtyController : public QObject
{
public:
    // Has to succeed before device() or send() is of use. On failure it fills *error and leaves
    // both descriptors at -1.
    bool open(QString *error)
    {
        int slave = -1;
        if (::openpty(&m_master, &slave, nullptr, nullptr, nullptr) != 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // Raw mode passes bytes through unchanged. With the usual terminal settings the carriage
        // return that ends a record could reach the reader as a newline, and input would be echoed
        // back to the controller.
        termios mode{};
        ::tcgetattr(slave, &mode);
        ::cfmakeraw(&mode);
        ::cfsetispeed(&mode, B4800);
        ::cfsetospeed(&mode, B4800);
        ::tcsetattr(slave, TCSANOW, &mode);
        m_device = QString::fromLocal8Bit(::ttyname(slave));
        // Keeping our own descriptor of the device open lets readers come and go.
        m_slave = slave;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        // Retries what an earlier write left over. Without the timer, leftover bytes would wait
        // for the next send, which may be long in coming.
        connect(&m_flush, &QTimer::timeout, this, [this] { flush(); });
        m_flush.start(20);
        return true;
    }
    ~PtyController() override
    {
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }
    QString device() const { return m_device; }
    void send(const QByteArray &bytes)
    {
        // Appended behind older bytes before flushing, so records keep their order even when some
        // are still waiting.
        m_pending += bytes;
        flush();
    }
    bool idle() const { return m_pending.isEmpty(); }

private:
    void flush()
    {
        // Whatever the line cannot take now waits for the next flush.
        while (!m_pending.isEmpty()) {
            // The descriptor does not block: a full line gives -1 and ends the loop, and a partial
            // write removes only the n bytes taken.
            const auto n = ::write(m_master, m_pending.constData(), size_t(m_pending.size()));
            if (n <= 0)
                break;
            m_pending.remove(0, n);
        }
    }

    // For both descriptors -1 means not open, and the destructor closes only the others.
    int m_master{-1};
    int m_slave{-1};
    QString m_device;
    QByteArray m_pending;
    QTimer m_flush;
};

QByteArray record(const QString &line)
{
    // One byte per character; characters outside Latin-1 are replaced in the conversion.
    return line.toLatin1() + '\r';
}

} // namespace

int runSimulate(const QStringList &arguments)
{
    Subcommand command(
        QStringLiteral("simulate"),
        QStringLiteral(
            "A call controller on a pseudo-terminal. Prints the device path, then sends each line read from standard "
            "input (or the script) as one record followed by a carriage return; a line \"sleep SECONDS\" pauses. "
            "With --random it sends realistic traffic instead: calls on points 0001 to 0040, a quarter of them assist "
            "calls, each cleared after 5 to 300 seconds. It runs until it is stopped (SIGTERM or Ctrl+C)."));
    const QCommandLineOption link(QStringLiteral("link"), QStringLiteral("Make PATH a symbolic link to the device."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption script(QStringLiteral("script"), QStringLiteral("Send the lines of FILE."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption random(QStringLiteral("random"), QStringLiteral("Send random calls at this rate."),
                                    QStringLiteral("CALLS_PER_MINUTE"));
    command.addOptions({link, script, random});
    if (const auto exitCode = command.parse(arguments))
        return *exitCode;
    const QCommandLineParser &parser = command.parser();
    if (parser.isSet(script) && parser.isSet(random)) {
        printError(QStringLiteral("quorvelctl simulate: name either --script or --random, not both"));
        return 2;
    }
    // Stays 0 without --random, and is tested later to choose the source.
    double perMinute = 0;
    if (parser.isSet(random)) {
        bool ok = false;
        perMinute = parser.value(random).toDouble(&ok);
        if (!ok || !(perMinute > 0) || perMinute > 6000) {
            printError(
                QStringLiteral("quorvelctl simulate: --random needs a rate from above 0 to 6000 calls a minute"));
            return 2;
        }
    }
    QFile scriptFile;
    if (parser.isSet(script)) {
        scriptFile.setFileName(parser.value(script));
        if (!scriptFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
            printError(QStringLiteral("quorvelctl simulate: cannot read %1: %2")
                           .arg(parser.value(script), scriptFile.errorString()));
            return 2;
        }
    }

    PtyController pty;
    QString error;
    if (!pty.open(&error)) {
        printError(QStringLiteral("quorvelctl simulate: cannot make a pseudo-terminal: ") + error);
        return 1;
    }
    QString linkPath;
    if (parser.isSet(link)) {
        linkPath = QFileInfo(parser.value(link)).absoluteFilePath();
        const QFileInfo existing(linkPath);
        // exists() follows links, so a link whose target is gone counts as absent here and is
        // still caught by isSymLink() below. A link left over from an ended run is thus replaced,
        // while a real file is kept.
        if (existing.exists() && !existing.isSymLink()) {
            printError(QStringLiteral("quorvelctl simulate: %1 exists and is not a symbolic link").arg(linkPath));
            return 2;
        }
        if (existing.isSymLink())
            QFile::remove(linkPath);
        if (!QFile::link(pty.device(), linkPath)) {
            printError(QStringLiteral("quorvelctl simulate: cannot make the link %1").arg(linkPath));
            return 1;
        }
    }
    // Printed after the link is made, so whoever waits for this line can open either path.
    printOut(pty.device());

    SignalWatcher watcher;
    // Leaving through quit() lets exec() return, so that the link is removed at the end.
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, QCoreApplication::instance(),
                     [] { QCoreApplication::quit(); });

    // Lines from the script or standard input, with their pauses.
    QStringList queued;
    // While this timer runs, drain sends nothing and lines gather in queued.
    QTimer pause;
    pause.setSingleShot(true);
    std::function<void()> drain = [&] {
        // With "NN0001", "sleep 2", "NC0001" queued, the first is sent, the second starts a pause
        // of 2000 ms and ends the loop, and the timeout calls drain again for the third. A "sleep"
        // without a positive number is sent as an ordinary record.
        while (!queued.isEmpty() && !pause.isActive()) {
            const QString line = queued.takeFirst();
            const QString trimmed = line.trimmed();
            if (trimmed.startsWith(QStringLiteral("sleep "))) {
                bool ok = false;
                const double seconds = trimmed.mid(6).trimmed().toDouble(&ok);
                if (ok && seconds > 0) {
                    pause.start(int(std::lround(seconds * 1000)));
                    continue;
                }
            }
            if (trimmed.isEmpty())
                continue;
            pty.send(record(trimmed));
            printOut(QStringLiteral("sent ") + trimmed);
        }
    };
    // A single-shot timer is already inactive when it emits timeout, so drain does not stop at its
    // own pause.
    QObject::connect(&pause, &QTimer::timeout, &pty, [&] { drain(); });

    QSocketNotifier *stdinNotifier = nullptr;
    QByteArray stdinBuffer;
    if (scriptFile.isOpen()) {
        QTextStream in(&scriptFile);
        while (!in.atEnd())
            queued << in.readLine();
        QTimer::singleShot(0, &pty, [&] { drain(); });
    } else if (perMinute == 0) {
        stdinNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &pty);
        QObject::connect(stdinNotifier, &QSocketNotifier::activated, &pty, [&] {
            char buffer[4096];
            const auto n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            // At the end of input the descriptor stays readable, so the notifier would fire
            // without end if it were left on. The simulator keeps running and still sends what is
            // queued.
            if (n <= 0) {
                stdinNotifier->setEnabled(false);
                return;
            }
            // A read can end in the middle of a line: "NN00" stays here until "01\n" arrives and
            // completes "NN0001".
            stdinBuffer.append(buffer, n);
            qsizetype newline;
            while ((newline = stdinBuffer.indexOf('\n')) >= 0) {
                queued << QString::fromLatin1(stdinBuffer.left(newline));
                stdinBuffer.remove(0, newline + 1);
            }
            drain();
        });
    }

    // Random traffic: a new call on a point without one, cleared some minutes later.
    QTimer nextCall;
    nextCall.setSingleShot(true);
    QSet<int> openPoints;
    auto *rng = QRandomGenerator::global();
    std::function<void()> scheduleNext = [&] {
        // Exponentially distributed gaps, as for independent calls: at 6 calls a minute the mean
        // is 10000 ms, and u = 0.5 gives about 6931 ms. generateDouble() can return 0 but not 1,
        // so u is never 0 and the logarithm stays finite. A gap is capped at one hour.
        const double meanMs = 60000.0 / perMinute;
        const double u = 1.0 - rng->generateDouble();
        nextCall.start(int(std::min(-std::log(u) * meanMs, 3'600'000.0)));
    };
    QObject::connect(&nextCall, &QTimer::timeout, &pty, [&] {
        // With all 40 points busy this call is dropped. The test also guarantees that the draw
        // below finds a free point and ends.
        if (openPoints.size() < 40) {
            int point;
            do
                point = rng->bounded(1, 41);
            while (openPoints.contains(point));
            openPoints.insert(point);
            // Padded to four digits: point 7 becomes "0007".
            const QString code = QStringLiteral("%1").arg(point, 4, 10, QLatin1Char('0'));
            const QString call = (rng->bounded(4) == 0 ? QStringLiteral("NA") : QStringLiteral("NN")) + code;
            pty.send(record(call));
            printOut(QStringLiteral("sent ") + call);
            // Point and code are copied because they are gone by the time the call is cleared, 5
            // to 300 seconds later. Only then can the point be drawn again.
            QTimer::singleShot(rng->bounded(5000, 300001), &pty, [&pty, &openPoints, point, code] {
                openPoints.remove(point);
                pty.send(record(QStringLiteral("NC") + code));
                printOut(QStringLiteral("sent NC") + code);
            });
        }
        // Each timeout arms the next one, also when no call was made; otherwise the traffic would
        // stop for good once all points were busy.
        scheduleNext();
    });
    if (perMinute > 0)
        scheduleNext();

    const int rc = QCoreApplication::exec();
    if (!linkPath.isEmpty())
        QFile::remove(linkPath);
    return rc;
}
