// The relay as systemd's service runs it: `quorvelctl --system relay` with the
// folders the unit names (CONFIGURATION_DIRECTORY, STATE_DIRECTORY), reading a
// real pseudo-terminal into a built-in database that `quorvelctl --system setup
// --built-in` made, and telling a notification socket (NOTIFY_SOCKET, as systemd
// listens on one) of its readiness, its status line and its watchdog pings.

#include "Pty.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A datagram socket as systemd's notification socket: every message with the time it came.
class NotifySocket : public QObject
{
public:
    struct Message
    {
        qint64 ms;
        QByteArray text;
    };

    explicit NotifySocket(const QString &path) : m_path{path}
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (m_fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return;
        m_clock.start();
        m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0)
                m_messages.append({m_clock.elapsed(), QByteArray(buffer, n)});
        });
    }
    ~NotifySocket() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool isValid() const { return m_notifier != nullptr; }
    QString path() const { return m_path; }
    qint64 now() const { return m_clock.elapsed(); }
    const QList<Message> &messages() const { return m_messages; }
    // The messages' lines (one message may hold several), oldest first.
    QList<QByteArray> lines() const
    {
        QList<QByteArray> all;
        for (const Message &m : m_messages)
            all += m.text.split('\n');
        return all;
    }
    bool has(const QByteArray &line) const { return lines().contains(line); }
    // WATCHDOG=1 pings that came in [from, to).
    int pings(qint64 from, qint64 to) const
    {
        int count = 0;
        for (const Message &m : m_messages)
            count += m.ms >= from && m.ms < to && m.text.split('\n').contains("WATCHDOG=1");
        return count;
    }

private:
    QString m_path;
    int m_fd{-1};
    QSocketNotifier *m_notifier{nullptr};
    QElapsedTimer m_clock;
    QList<Message> m_messages;
};

QString program()
{
    return qEnvironmentVariable("QUORVEL_BIN_DIR") + "/quorvelctl";
}

} // namespace

class TestService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void readyStatusAndWatchdog();
    void frozenLoopStopsThePings();

private:
    void startRelay();
    QString count(const QString &sql);

    QTemporaryDir m_dir;
    QString m_config; // as CONFIGURATION_DIRECTORY
    QString m_state;  // as STATE_DIRECTORY
    QProcessEnvironment m_env;
    Pty m_pty;
    QProcess m_relay;
    QByteArray m_out;
    std::unique_ptr<NotifySocket> m_socket;
};

void TestService::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_pty.isValid());
    m_config = m_dir.filePath("etc/quorvel");
    m_state = m_dir.filePath("var/lib/quorvel");
    QVERIFY(QDir().mkpath(m_config));
    QVERIFY(QDir().mkpath(m_state));
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert("CONFIGURATION_DIRECTORY", m_config);
    m_env.insert("STATE_DIRECTORY", m_state);
    // The user's own folders, which the system's station must leave alone.
    m_env.insert("XDG_CONFIG_HOME", m_dir.filePath("user/config"));
    m_env.insert("XDG_DATA_HOME", m_dir.filePath("user/data"));
    m_env.remove("NOTIFY_SOCKET");
    m_env.remove("WATCHDOG_USEC");
    m_env.remove("WATCHDOG_PID");

    QProcess setup;
    setup.setProcessEnvironment(m_env);
    setup.start(program(), {"--system", "setup", "--built-in"});
    QVERIFY(setup.waitForFinished(60000));
    QVERIFY2(setup.exitCode() == 0, setup.readAllStandardError().constData());
    QVERIFY(setup.readAllStandardOutput().contains("Schema version"));
    QVERIFY(QFile::exists(m_config + "/DatabaseConnector.UDL"));
    QVERIFY(QFile::exists(m_state + "/quorvel.db"));
    QVERIFY(!QFile::exists(m_dir.filePath("user")));

    QFile ini(m_config + "/ZelcorQuorvel.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nPort=1\nAlertSound=0\nNormalSound=0\nStatusRefreshTime=1\n[Serial]\nPort1=" +
              m_pty.device().toUtf8() + "\n");
    ini.close();
    connect(&m_relay, &QProcess::readyReadStandardOutput, this, [this] { m_out += m_relay.readAllStandardOutput(); });
}

void TestService::cleanup()
{
    if (m_relay.state() != QProcess::NotRunning && m_relay.processId() > 0) {
        ::kill(pid_t(m_relay.processId()), SIGCONT);
        m_relay.kill();
        m_relay.waitForFinished(5000);
    }
    m_socket.reset();
}

void TestService::startRelay()
{
    QFile::remove(m_dir.filePath("notify"));
    m_socket = std::make_unique<NotifySocket>(m_dir.filePath("notify"));
    QVERIFY(m_socket->isValid());
    QProcessEnvironment env = m_env;
    env.insert("NOTIFY_SOCKET", m_socket->path());
    env.insert("WATCHDOG_USEC", "400000"); // pings every 200 ms
    m_relay.setProcessEnvironment(env);
    m_relay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_out.clear();
    m_relay.start(program(), {"--system", "--wait-tick", "20", "relay"});
    QVERIFY(m_relay.waitForStarted());
}

QString TestService::count(const QString &sql)
{
    QProcess sqlite;
    sqlite.start("sqlite3", {m_state + "/quorvel.db", sql});
    sqlite.waitForFinished(10000);
    return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
}

void TestService::readyStatusAndWatchdog()
{
    startRelay();
    QTRY_VERIFY2_WITH_TIMEOUT(m_socket->has("READY=1"), m_out.constData(), 20000);
    QTRY_VERIFY(m_out.contains("relaying to"));
    const QList<QByteArray> lines = m_socket->lines();
    // Its status from the start, and the station's status line once ready.
    QCOMPARE(lines.first(), QByteArray("STATUS=Starting"));
    const qsizetype ready = lines.indexOf("READY=1");
    QCOMPARE(lines.value(ready + 1), QByteArray("STATUS=Status: Processing"));
    // No watchdog ping before it is ready: until then the pings extend the start's time-out.
    QVERIFY(!lines.mid(0, ready).contains("WATCHDOG=1"));
    for (const QByteArray &line : lines.mid(0, ready))
        QVERIFY2(line.startsWith("STATUS=") || line == "EXTEND_TIMEOUT_USEC=400000", line.constData());

    // About five pings a second; the bounds only catch a loop that does not ping or pings far too often.
    const qint64 from = m_socket->now();
    QTest::qWait(2000);
    const int pings = m_socket->pings(from, m_socket->now());
    QVERIFY2(pings >= 3 && pings <= 25, qPrintable(QString::number(pings)));

    // A call changes the status line, and is stored in the system station's built-in database.
    QVERIFY(m_pty.write("NA0007\r"));
    QTRY_VERIFY_WITH_TIMEOUT(m_socket->has("STATUS=Status: Incoming Call"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(count("SELECT COUNT(*) FROM CallTransactions WHERE CallPointCode = '0007'"), "1", 10000);
    // The journal is the state folder's, not the user's.
    QVERIFY(QFile::exists(m_state + "/journal.lock"));
    QVERIFY(!QFile::exists(m_dir.filePath("user")));

    // SIGTERM: the stop is told, and the relay ends in order.
    const pid_t pid = pid_t(m_relay.processId());
    QVERIFY(pid > 0); // kill(0) would signal the test's own process group
    QCOMPARE(::kill(pid, SIGTERM), 0);
    QVERIFY(m_relay.waitForFinished(15000));
    QCOMPARE(m_relay.exitCode(), 0);
    QTRY_VERIFY(m_socket->has("STOPPING=1"));
}

void TestService::frozenLoopStopsThePings()
{
    startRelay();
    QTRY_VERIFY2_WITH_TIMEOUT(m_socket->has("READY=1"), m_out.constData(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_socket->pings(0, m_socket->now()) >= 2, 5000);

    // A process that does not run pings no more: systemd's watchdog would end it.
    const pid_t pid = pid_t(m_relay.processId());
    QVERIFY(pid > 0); // kill(0) would stop the test's own process group
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    QTest::qWait(300); // a ping on its way when the process stopped
    const qint64 stopped = m_socket->now();
    QTest::qWait(1500);
    QCOMPARE(m_socket->pings(stopped, m_socket->now()), 0);

    // Running again, it pings again.
    QCOMPARE(::kill(pid, SIGCONT), 0);
    const qint64 resumed = m_socket->now();
    QTRY_VERIFY_WITH_TIMEOUT(m_socket->pings(resumed, m_socket->now()) >= 2, 5000);
}

QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
