// The web board served by a running `quorvelctl relay --http`, and its password
// set by `quorvelctl board-password`: real processes, a real pseudo-terminal and
// a real database (the engine named by QUORVEL_TEST_ENGINE).

#include "FreePort.h"
#include "Pty.h"
#include "TestDatabases.h"
#include "WebBoard.h"
#include "WebClient.h"
#include "admin/BoardPassword.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <sys/resource.h>

using WebClient::Answer;
using WebClient::Socket;

namespace {

// Turns a board message into one "point|code|state" string per row, in the order the board lists
// them, so a test can compare a whole board with one QStringList. A row with point "0007", code
// "NA" and cleared true becomes "0007|NA|cleared"; a row without "cleared" reads as open. An empty
// object gives an empty list, which lets callers poll before the first board has come.
QStringList rowsOf(const QJsonObject &board)
{
    QStringList out;
    for (const QJsonValue &v : board.value("rows").toArray()) {
        const QJsonObject r = v.toObject();
        out << r.value("point").toString() + '|' + r.value("code").toString() + '|' +
                   (r.value("cleared").toBool() ? "cleared" : "open");
    }
    return out;
}

} // namespace

// Runs quorvelctl as a child process and checks it from outside: by its output and exit code, over
// HTTP and WebSocket, and through a database connection of the test's own. The configuration is
// written once for the class, while every test gets a fresh database in init(). A test that needs
// a board password stores it before start(), then waits for the "serving" line before it connects.
// Records written to m_pty travel through the relay to the browsers' boards.
class TestRelayWeb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void boardPasswordFromStandardInput();
    void relayRefusesToServe_data();
    void relayRefusesToServe();
    void relayServesTheBoard();
    void relayServesHttpsWithCertificateFiles();
    void relayTakesMoreBrowsersThanItsSoftLimitOfFiles();
    void insecureServesPlainHttpWithAWarning();

private:
    // modifier runs in the child before the program starts (to set its limits).
    QProcess *start(const QStringList &arguments, const std::function<void()> &modifier = {});
    QString boardHash();
    QStringList loginLines();

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    QTemporaryDir m_home;
    Pty m_pty;
    // Owns the current child. The pointer start() returns is only borrowed: it dies with the next
    // start() or with cleanup().
    std::unique_ptr<QProcess> m_process;
    // Output gathered since the last start(). It grows only while Qt processes the child's
    // signals, in a QTRY wait or a waitFor call, so a plain loop on it would never see new text.
    QByteArray m_out;
    QByteArray m_err;
    std::unique_ptr<DbConnection> m_conn;
};

void TestRelayWeb::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QVERIFY(m_pty.isValid());
    const QString config = m_home.filePath("config");
    QVERIFY(QDir().mkpath(config));
    QVERIFY(QFile::copy(m_db.writeDataLinkFile(), config + "/DatabaseConnector.UDL"));
    QFile ini(config + "/ZelcorQuorvel.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Port1 is the pseudo-terminal's device, which is how bytes written to m_pty reach the relay
    // as if from a serial line. The file object goes out of scope here, so the text is flushed
    // before a test starts a process.
    ini.write("[Settings]\nPort=1\nAlertSound=0\n[Serial]\nPort1=" + m_pty.device().toUtf8() + "\n");
}

void TestRelayWeb::init()
{
    const QString created = m_db.createFreshDatabase();
    // The returned text is the error message; empty means success.
    QVERIFY2(created.isEmpty(), qPrintable(created));
    m_conn = m_db.connect(true);
    QVERIFY(m_conn && m_conn->isOpen());
}

// Asks the child to end first and kills it only after 10 seconds. The last wait collects a killed
// child too, so none is left running on the shared pseudo-terminal when the next test starts.
void TestRelayWeb::cleanup()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000))
            m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
    m_conn.reset();
}

QProcess *TestRelayWeb::start(const QStringList &arguments, const std::function<void()> &modifier)
{
    m_process = std::make_unique<QProcess>();
    // The modifier has to be set before start(), since it runs in the forked child ahead of the
    // program.
    if (modifier)
        m_process->setChildProcessModifier(modifier);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps the child's data and configuration out of the user's own folders. m_home lasts for the
    // whole class, so files left here by one test are seen by the next.
    env.insert("XDG_DATA_HOME", m_home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", m_home.filePath("xdg"));
    m_process->setProcessEnvironment(env);
    m_out.clear();
    m_err.clear();
    // Connected before the process starts, so that its first lines are caught as well.
    connect(m_process.get(), &QProcess::readyReadStandardOutput, this,
            [this] { m_out += m_process->readAllStandardOutput(); });
    connect(m_process.get(), &QProcess::readyReadStandardError, this,
            [this] { m_err += m_process->readAllStandardError(); });
    m_process->start(qEnvironmentVariable("QUORVEL_BIN_DIR") + "/quorvelctl",
                     QStringList{"--config", m_home.filePath("config"), "--wait-tick", "20"} + arguments);
    m_process->waitForStarted();
    return m_process.get();
}

// A failed read gives a text that no stored hash equals, so comparing it with a real hash fails
// instead of dereferencing an empty result.
QString TestRelayWeb::boardHash()
{
    const auto hash = BoardPassword::readHash(*m_conn);
    return hash ? *hash : QStringLiteral("(unreadable)");
}

// The pattern takes in both accepted and refused logins, and the order by ID makes the list
// comparable with the order of the attempts.
QStringList TestRelayWeb::loginLines()
{
    QStringList lines;
    auto r = m_conn->runText("SELECT Action FROM AppActivity WHERE Action LIKE 'Web login%' ORDER BY ID");
    while (r.query.next())
        lines << r.query.value(0).toString();
    return lines;
}

void TestRelayWeb::boardPasswordFromStandardInput()
{
    QProcess *p = start({"board-password"});
    p->write("  Night shift 7  \n");
    // Sends end of input once the line is written, so the program cannot sit waiting for more.
    p->closeWriteChannel();
    QVERIFY(p->waitForFinished(30000));
    QCOMPARE(p->exitCode(), 0);
    QVERIFY2(m_out.contains("Web board password changed"), m_out.constData());
    // Only the hash is stored, of the trimmed text; the administrator password is left alone.
    const QString hash = boardHash();
    QVERIFY(!hash.contains("Night"));
    QVERIFY(BoardPassword::matches("Night shift 7", hash));
    // Trimming leaves "Night shift 7  x", which is a different password. Without this a matcher
    // that accepts everything would pass.
    QVERIFY(!BoardPassword::matches("  Night shift 7  x", hash));
    auto admin = m_conn->runText("SELECT PasswordHash FROM Settings");
    QVERIFY(admin.query.next());
    QVERIFY(admin.query.value(0).toString() != hash);
    auto logged = m_conn->runText("SELECT COUNT(*) FROM AppActivity WHERE Action = 'Web board password changed'");
    QVERIFY(logged.query.next());
    QCOMPARE(logged.query.value(0).toInt(), 1);

    // An empty line changes nothing.
    QProcess *empty = start({"board-password"});
    // The line is empty once its newline is taken off, so the command must fail and leave the hash
    // from the first run in place.
    empty->write("\n");
    empty->closeWriteChannel();
    QVERIFY(empty->waitForFinished(30000));
    QCOMPARE(empty->exitCode(), 1);
    QVERIFY2(m_err.contains("must not be empty"), m_err.constData());
    QCOMPARE(boardHash(), hash);
}

// Each row is a command line that must end the relay with a message on stderr. In these rows exit
// code 2 goes with arguments that are malformed or do not fit together, and 1 with well-formed
// ones that cannot be served. Only the first row leaves the password unset; elsewhere it is set so
// that its absence cannot be the cause of the refusal.
void TestRelayWeb::relayRefusesToServe_data()
{
    QTest::addColumn<bool>("passwordSet");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");
    QTest::addRow("no board password") << false << QStringList{"--http", "127.0.0.1:%1"} << 1
                                       << "set one with \"quorvelctl board-password\"";
    QTest::addRow("plain HTTP beyond loopback") << true << QStringList{"--http", "0.0.0.0:%1"} << 1 << "--insecure";
    QTest::addRow("a certificate that is not there")
        << true << QStringList{"--http", "127.0.0.1:%1", "--cert", "/nonexistent/c.pem", "--key", "/nonexistent/k.pem"}
        << 1 << "/nonexistent/c.pem";
    QTest::addRow("no port") << true << QStringList{"--http", "127.0.0.1"} << 2 << "ADDRESS:PORT";
    QTest::addRow("a host name") << true << QStringList{"--http", "ward.example.org:8080"} << 2 << "ADDRESS:PORT";
    QTest::addRow("--insecure without --http") << true << QStringList{"--insecure"} << 2 << "go with --http";
}

void TestRelayWeb::relayRefusesToServe()
{
    QFETCH(bool, passwordSet);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    if (passwordSet)
        QVERIFY(BoardPassword::store(*m_conn, "Night shift 7"));
    const quint16 port = freeLoopbackPort();
    for (QString &a : arguments)
        a = a.replace("%1", QString::number(port));
    QProcess *p = start(QStringList{"relay"} + arguments);
    QVERIFY(p->waitForFinished(30000));
    QCOMPARE(p->exitCode(), exitCode);
    QVERIFY2(m_err.contains(reason.toUtf8()), m_err.constData());
    QVERIFY(!m_out.contains("serving the web board"));
}

void TestRelayWeb::relayServesTheBoard()
{
    QVERIFY(BoardPassword::store(*m_conn, "Night shift 7"));
    const quint16 port = freeLoopbackPort();
    start({"relay", "--http", QStringLiteral("127.0.0.1:%1").arg(port)});
    const QByteArray serving = "serving the web board on http://127.0.0.1:" + QByteArray::number(port);
    // start() returns when the process runs, which is before it listens; connecting earlier than
    // this line could be refused.
    QTRY_VERIFY2_WITH_TIMEOUT(m_out.contains(serving), (m_out + m_err).constData(), 20000);

    const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(port));
    // Differs from the stored password in the case of one letter and in its digit. The attempt
    // also produces the first of the two log lines expected below.
    QCOMPARE(WebClient::login(base, "night shift 8").status, 401);
    const Answer in = WebClient::login(base, "Night shift 7");
    QCOMPARE(in.status, 303);
    Socket socket(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)), in.sessionToken(), base.toString());
    // Waits for the board sent on connecting, so the rows below must come as updates over a socket
    // that is already open.
    QTRY_VERIFY_WITH_TIMEOUT(!socket.last("board").isEmpty(), 10000);

    // A record is the code, then the point, ended by a carriage return: "NA0007" opens NA at point
    // 0007. "NC0007" then clears that call, and its row stays on the board, marked cleared.
    QVERIFY(m_pty.write("NA0007\r"));
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(socket.last("board")), QStringList{"0007|NA|open"}, 10000);
    QVERIFY(m_pty.write("NC0007\r"));
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(socket.last("board")), QStringList{"0007|NA|cleared"}, 10000);

    // The refused and the accepted login are in the site's activity log with the address.
    const QStringList expected{"Web login refused, wrong password: 127.0.0.1", "Web login from 127.0.0.1"};
    QTRY_COMPARE_WITH_TIMEOUT(loginLines(), expected, 10000);

    // Stopped while browsers watch, it ends as it should: their sockets are closed, its exit code is 0.
    std::vector<std::unique_ptr<Socket>> more;
    // All five reuse the token of the one login, so a single session serves several sockets at a
    // time.
    for (int i = 0; i < 5; ++i)
        more.push_back(std::make_unique<Socket>(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)),
                                                in.sessionToken(), base.toString()));
    for (const auto &s : more)
        QTRY_VERIFY_WITH_TIMEOUT(!s->last("board").isEmpty(), 10000);
    m_process->terminate();
    QVERIFY(m_process->waitForFinished(30000));
    // A process that SIGTERM simply kills is reported as CrashExit, so this shows that the relay
    // handled the signal and shut down by itself.
    QCOMPARE(m_process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_process->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(socket.closed, 10000);
}

void TestRelayWeb::relayServesHttpsWithCertificateFiles()
{
    QVERIFY(BoardPassword::store(*m_conn, "Night shift 7"));
    // The spaces in the folder and file names check that the paths pass through the options whole.
    const QString folder = m_home.filePath("tls files");
    QVERIFY(QDir().mkpath(folder));
    const QString cert = folder + "/board cert.pem";
    const QString key = folder + "/board key.pem";
    QProcess openssl;
    // -nodes leaves the key without a passphrase, so nothing prompts for one. The subjectAltName
    // carries the IP address because the client verifies the certificate against the address it
    // connects to.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);
    const quint16 port = freeLoopbackPort();
    start({"relay", "--http", QStringLiteral("127.0.0.1:%1").arg(port), "--cert", cert, "--key", key});
    const QByteArray serving = "serving the web board on https://127.0.0.1:" + QByteArray::number(port);
    QTRY_VERIFY2_WITH_TIMEOUT(m_out.contains(serving), (m_out + m_err).constData(), 20000);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The certificate is self-signed, so it serves as its own authority. The setting is handed to
    // each client call and leaves the default configuration alone.
    tls.setCaCertificates(QSslCertificate::fromPath(cert));
    const QUrl base(QStringLiteral("https://127.0.0.1:%1").arg(port));
    const Answer in = WebClient::login(base, "Night shift 7", tls);
    QCOMPARE(in.status, 303);
    QVERIFY2(in.header("Set-Cookie").contains("; Secure"), in.header("Set-Cookie").constData());
    Socket socket(QUrl(QStringLiteral("wss://127.0.0.1:%1/ws").arg(port)), in.sessionToken(), base.toString(), tls);
    QTRY_VERIFY_WITH_TIMEOUT(!socket.last("board").isEmpty(), 10000);
    QVERIFY(m_pty.write("NN0011\r"));
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(socket.last("board")), QStringList{"0011|NN|open"}, 10000);
}

// Started as a service often is, with a soft limit of open files far below its hard limit.
void TestRelayWeb::relayTakesMoreBrowsersThanItsSoftLimitOfFiles()
{
    QVERIFY(BoardPassword::store(*m_conn, "Night shift 7"));
    const quint16 port = freeLoopbackPort();
    // Soft limit 64, hard limit 4096, set in the child alone. The 100 sockets opened below need at
    // least 100 descriptors in the relay, so the test passes only if the relay gets beyond its
    // soft limit.
    start({"relay", "--http", QStringLiteral("127.0.0.1:%1").arg(port)}, [] {
        rlimit limit{64, 4096};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    QTRY_VERIFY2_WITH_TIMEOUT(m_out.contains("serving the web board"), (m_out + m_err).constData(), 20000);
    const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(port));
    const Answer in = WebClient::login(base, "Night shift 7");
    QCOMPARE(in.status, 303);
    std::vector<std::unique_ptr<Socket>> sockets;
    for (int i = 0; i < 100; ++i)
        sockets.push_back(std::make_unique<Socket>(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)),
                                                   in.sessionToken(), base.toString()));
    // Recounted at every poll below, because boards come in one by one while the event loop runs.
    const auto withBoard = [&sockets] {
        return std::count_if(sockets.cbegin(), sockets.cend(), [](const auto &s) { return !s->last("board").isEmpty(); });
    };
    QTRY_COMPARE_WITH_TIMEOUT(withBoard(), 100, 30000);
    QVERIFY(m_pty.write("NA0005\r"));
    // Looks at the socket opened last, the one furthest past the limit of 64, to show that it gets
    // updates and not just its first board.
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(sockets.back()->last("board")), QStringList{"0005|NA|open"}, 10000);
}

void TestRelayWeb::insecureServesPlainHttpWithAWarning()
{
    QVERIFY(BoardPassword::store(*m_conn, "Night shift 7"));
    const quint16 port = freeLoopbackPort();
    // The same kind of address is refused without --insecure, in the "plain HTTP beyond loopback"
    // row above.
    start({"relay", "--http", QStringLiteral("0.0.0.0:%1").arg(port), "--insecure"});
    QTRY_VERIFY2_WITH_TIMEOUT(m_out.contains("serving the web board on http://0.0.0.0:"), (m_out + m_err).constData(),
                              20000);
    QVERIFY2(m_err.contains("WARNING: the web board is served unencrypted on 0.0.0.0"), m_err.constData());
    QCOMPARE(WebClient::request("GET", QUrl(QStringLiteral("http://127.0.0.1:%1/login").arg(port))).status, 200);
}

// Runs without a display, yet still with an event loop, which the QTRY macros turn to deliver
// process output and socket messages.
QTEST_GUILESS_MAIN(TestRelayWeb)
#include "tst_relayweb.moc"
