// The web board in-process over a real station: a real database (the engine
// named by QUORVEL_TEST_ENGINE), records on a real pseudo-terminal, and
// QNetworkAccessManager, raw sockets and QWebSocket as the browsers. Session
// expiry and the login limit run on a clock the test moves.

#include "FakeClock.h"
#include "Pty.h"
#include "ScriptedPrompts.h"
#include "TestDatabases.h"
#include "WebBoard.h"
#include "WebClient.h"
#include "admin/BoardPassword.h"
#include "database/modAudit.h"
#include "settings/Product.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "station/Station.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSslCertificate>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using WebClient::Answer;
using WebClient::Socket;

namespace {

// init() stores this password before each test. Its spaces mean that a login also depends on the
// form encoding being undone correctly.
constexpr auto kPassword = "Wardboard 4 east";

// The rows of a board message as "point|code|open" or "point|code|cleared".
QStringList rowsOf(const QJsonObject &board)
{
    // The rows keep the order of the message: point "0001" with code "NA" and "cleared" false
    // becomes "0001|NA|open". An empty object gives an empty list, just like a board without
    // calls, so a test that expects no rows must first wait until a board message is there.
    QStringList out;
    for (const QJsonValue &v : board.value("rows").toArray()) {
        const QJsonObject r = v.toObject();
        out << r.value("point").toString() + '|' + r.value("code").toString() + '|' +
                   (r.value("cleared").toBool() ? "cleared" : "open");
    }
    return out;
}

// The text messages in a server's WebSocket stream, after its handshake answer (a server's
// frames are not masked; a message may come in several frames).
QList<QByteArray> textMessages(const QByteArray &stream)
{
    // Parses from the start of the stream on each call and keeps no state between calls. A frame
    // that has not arrived in full ends the loop, so the caller adds more bytes to the same stream
    // and calls again.
    QList<QByteArray> out;
    qsizetype at = stream.indexOf("\r\n\r\n");
    if (at < 0)
        return out;
    at += 4;
    QByteArray message;
    while (at + 2 <= stream.size()) {
        // The step through quint8 keeps bytes from 0x80 up positive; a signed char would fill the
        // upper bits of the 64-bit value with ones.
        const auto byte = [&stream](qsizetype i) { return quint64(quint8(stream[i])); };
        const quint64 opcode = byte(at) & 0x0f;
        quint64 length = byte(at + 1) & 0x7f;
        qsizetype header = 2;
        // 126 means that the length is in the next two bytes, high byte first: 0x61 0xA8 is 97 *
        // 256 + 168 = 25000. If those bytes are not there yet, the largest possible length makes
        // the check below stop the loop.
        if (length == 126) {
            header = 4;
            length = at + 4 <= stream.size() ? byte(at + 2) << 8 | byte(at + 3) : ~0ULL;
        } else if (length == 127) {
            // 127 means a length of eight bytes. When they are incomplete the length stays 0, but
            // the ten header bytes then reach past the end of the stream, and that stops the loop
            // too.
            header = 10;
            length = 0;
            for (int i = 0; i < 8 && at + 10 <= stream.size(); ++i)
                length = length << 8 | byte(at + 2 + i);
        }
        // The header is checked first, so the subtraction on the right cannot go below zero before
        // it is turned into an unsigned number.
        if (at + header > stream.size() || quint64(stream.size() - at - header) < length)
            break;
        // Opcode 1 starts a text message and 0 continues one. Frames with higher opcodes, such as
        // a ping or a close, are stepped over whole, so one that comes between two parts of a
        // message does not disturb it. The top bit of the first byte marks the last part; only
        // then is the message put out and the buffer emptied.
        if (opcode <= 1) {
            message += stream.mid(at + header, qsizetype(length));
            if (byte(at) & 0x80)
                out << std::exchange(message, {});
        }
        at += header + qsizetype(length);
    }
    return out;
}

// A failing check returns from this helper, not from the test that called it: the failure is
// recorded, but the caller's next lines still run. The same holds for the other helpers and
// lambdas here that use the QVERIFY and QCOMPARE macros.
void verifySecurityHeaders(const Answer &answer)
{
    const QByteArray csp = answer.header("Content-Security-Policy");
    QVERIFY2(csp.contains("default-src 'none'") && csp.contains("script-src 'self'"), csp.constData());
    QCOMPARE(answer.header("X-Content-Type-Options"), QByteArray("nosniff"));
    QCOMPARE(answer.header("Referrer-Policy"), QByteArray("no-referrer"));
}

} // namespace

// Each test works on a fresh database and a newly started station, with bytes written to the
// pseudo-terminal as the calls. The board is not part of init(): a test starts it with
// startBoard(), so refusesToStart() can build one that must fail. What the board did is then read
// from three sides: the clients' answers, its own counters and the database.
class TestWebBoard : public QObject
{
    Q_OBJECT

public:
    // One value for each row of refusedAndNothingChanged_data() and one case in the switch of the
    // test. A new refusal needs all three, since a value without a case would send nothing and
    // could still pass the checks at the end.
    enum class Refusal {
        NoCookiePage,
        NoCookieScript,
        NoCookieSocket,
        ForgedCookiePage,
        ForgedCookieSocket,
        ExpiredSessionPage,
        ExpiredSessionSocket,
        WrongPassword,
        AttemptLimit,
        ForeignOriginSocket,
        MissingOriginSocket,
        ForeignOriginLogin,
        OversizedLogin,
        MalformedLoginFields,
        MalformedLoginType,
        OversizedMessage,
        MalformedMessage,
        CommandMessage,
        BinaryMessage,
        DotDotPath,
        EncodedDotDotPath,
        EncodedSlashPath,
        UnknownPath,
        PutMethod,
    };
    Q_ENUM(Refusal)

private Q_SLOTS:
    // Qt Test calls initTestCase() once, but init() and cleanup() around every test and every data
    // row, so no refusal row sees the sessions, calls or log lines of another.
    void initTestCase();
    void init();
    void cleanup();
    void refusedAndNothingChanged_data();
    void refusedAndNothingChanged();
    void callsReachTheSocketAndLogoutEndsIt();
    void socketsOpenedTogetherAreAllKept();
    void aClientThatStopsReadingGetsTheLatestBoardLater();
    void aClientThatPingsAndReadsNothingIsCutOff();
    void loginLockoutGrows();
    void refusesToStart_data();
    void refusesToStart();
    void servesHttpsAndWss();

private:
    void makeStation();
    void startBoard(WebBoard::Options options = {});
    // base(), socketUrl() and origin() read from m_board and may be used only after startBoard().
    QUrl base() const { return QUrl(m_board->url()); }
    QUrl socketUrl() const;
    // Opens a WebSocket that reads nothing once its handshake is sent (a device asleep).
    void openSleeper(QTcpSocket &socket, const QByteArray &token);
    // The board's own address is the Origin that a page it served would send; the refusal cases
    // send another one or none.
    QString origin() const { return m_board->url(); }
    // What must not change: the stored calls and passwords.
    QStringList stored();
    QStringList activity();

    // The database server and the pseudo-terminal live as long as the test object. The members
    // below them are built anew for each test.
    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    Pty m_pty;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<Settings> m_settings;
    ScriptedPrompts m_prompts;
    // The board alone runs on this clock; the station gets the system's. Moving it ends sessions
    // and lockouts without touching the station's timing. It is not set back between tests, so a
    // test may rely on steps of time but not on an absolute value.
    FakeClock m_webClock;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<WebBoard> m_board;
    // A connection of the test's own, used to set the password and to see what really reached the
    // database.
    std::unique_ptr<DbConnection> m_conn;
};

void TestWebBoard::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QVERIFY(m_pty.isValid());
}

// The order matters. The board password must be stored before a board starts, and the settings
// file must be written and closed before makeStation() creates the Settings that use it. The board
// is left to the test itself.
void TestWebBoard::init()
{
    // The function gives the text of an error, so an empty string is the good case.
    const QString created = m_db.createFreshDatabase();
    QVERIFY2(created.isEmpty(), qPrintable(created));
    m_conn = m_db.connect(true);
    QVERIFY(m_conn && m_conn->isOpen());
    QVERIFY(BoardPassword::store(*m_conn, kPassword));
    m_home = std::make_unique<QTemporaryDir>();
    m_store = std::make_unique<SettingsStore>(m_home->filePath("config"));
    QDir().mkpath(m_store->folder());
    QFile ini(m_store->filePath(settingsApplication()));
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The serial port of the station is the far end of the pseudo-terminal: what a test writes to
    // m_pty reaches the station as if a device on the line had sent it.
    ini.write("[Settings]\nPort=1\nAlertSound=0\nNormalSound=0\n[Serial]\nPort1=" + m_pty.device().toUtf8() + "\n");
    // Closing writes out what QFile still buffers; otherwise the settings could be read from an
    // empty file.
    ini.close();
    makeStation();
    QVERIFY(m_station->start());
}

// Takes down in the reverse order of use: the board was given the station, and the station the
// settings. This also runs when init() failed halfway, hence the check for a station that was not
// made.
void TestWebBoard::cleanup()
{
    m_board.reset();
    if (m_station)
        m_station->stop();
    m_station.reset();
    m_settings.reset();
    m_conn.reset();
}

void TestWebBoard::makeStation()
{
    m_settings = std::make_unique<Settings>(*m_store);
    Station::Options options;
    options.udlPath = m_db.writeDataLinkFile();
    // The journal lies in the test's temporary folder, so no entries are carried over from one
    // test to the next.
    options.journalPath = m_home->filePath("journal");
    options.waitTimings = {2, 2, std::chrono::milliseconds(5)};
    // Short intervals keep the tests quick; the waits in the tests allow ten seconds or more for
    // what normally takes a fraction of that.
    options.pollInterval = std::chrono::milliseconds(20);
    m_station = std::make_unique<Station>(*m_settings, m_prompts, Clock::system(), options);
}

void TestWebBoard::startBoard(WebBoard::Options options)
{
    m_board = std::make_unique<WebBoard>(*m_station, m_webClock);
    // Port 0 would mean that nothing listens, and the addresses built from url() would lead
    // nowhere.
    const Status started = m_board->start(options);
    QVERIFY2(started, qPrintable(started.error));
    QVERIFY(m_board->port() != 0);
}

QUrl TestWebBoard::socketUrl() const
{
    QUrl url = base();
    url.setScheme(m_board->tls() ? "wss" : "ws");
    url.setPath("/ws");
    return url;
}

// One string for each call in the order of TransID, then one for the password hashes, so two
// snapshots can be compared as plain lists. An open call NA at point 0001 reads "0001|NA|0".
QStringList TestWebBoard::stored()
{
    QStringList out;
    auto r = m_conn->runText("SELECT CallPointCode, CallCode, CallClosed FROM CallTransactions ORDER BY TransID");
    while (r.query.next())
        out << r.query.value(0).toString() + '|' + r.query.value(1).toString() + '|' + r.query.value(2).toString();
    auto s = m_conn->runText("SELECT PasswordHash, BoardPasswordHash FROM Settings");
    while (s.query.next())
        out << s.query.value(0).toString() + '|' + s.query.value(1).toString();
    return out;
}

// Waits for the log's pending lines first, or a comparison could run before the line it looks for
// is stored. The pattern keeps the station's other entries out, so the lists hold web actions
// alone.
QStringList TestWebBoard::activity()
{
    modAudit::waitUntilLogged(std::chrono::seconds(10));
    QStringList out;
    auto r = m_conn->runText("SELECT Action FROM AppActivity WHERE Action LIKE 'Web %' ORDER BY ID");
    while (r.query.next())
        out << r.query.value(0).toString();
    return out;
}

void TestWebBoard::refusedAndNothingChanged_data()
{
    QTest::addColumn<Refusal>("refusal");
    // An empty text is a check as well: the log must then be exactly as it was before.
    QTest::addColumn<QString>("logged"); // the activity log's line for the refusal, if it writes one
    QTest::addRow("no cookie: the board page") << Refusal::NoCookiePage << QString();
    QTest::addRow("no cookie: the board's script") << Refusal::NoCookieScript << QString();
    QTest::addRow("no cookie: the socket") << Refusal::NoCookieSocket << "Web socket refused, no session: 127.0.0.1";
    QTest::addRow("forged cookie: the board page") << Refusal::ForgedCookiePage << QString();
    QTest::addRow("forged cookie: the socket") << Refusal::ForgedCookieSocket
                                               << "Web socket refused, no session: 127.0.0.1";
    QTest::addRow("expired session: the board page") << Refusal::ExpiredSessionPage << QString();
    QTest::addRow("expired session: the socket") << Refusal::ExpiredSessionSocket
                                                 << "Web socket refused, no session: 127.0.0.1";
    QTest::addRow("wrong password") << Refusal::WrongPassword << "Web login refused, wrong password: 127.0.0.1";
    QTest::addRow("the right password after five wrong ones")
        << Refusal::AttemptLimit << "Web login refused, too many tries: 127.0.0.1";
    QTest::addRow("foreign origin: the socket") << Refusal::ForeignOriginSocket
                                                << "Web socket refused, bad origin: 127.0.0.1";
    QTest::addRow("no origin: the socket") << Refusal::MissingOriginSocket
                                           << "Web socket refused, bad origin: 127.0.0.1";
    QTest::addRow("foreign origin: the login") << Refusal::ForeignOriginLogin
                                               << "Web request refused, bad origin: 127.0.0.1";
    QTest::addRow("oversized login") << Refusal::OversizedLogin
                                     << "Web login refused, malformed: 127.0.0.1";
    QTest::addRow("login with other fields") << Refusal::MalformedLoginFields
                                             << "Web login refused, malformed: 127.0.0.1";
    QTest::addRow("login that is not a form") << Refusal::MalformedLoginType
                                              << "Web login refused, malformed: 127.0.0.1";
    QTest::addRow("oversized socket message") << Refusal::OversizedMessage << QString();
    QTest::addRow("malformed socket message") << Refusal::MalformedMessage << QString();
    QTest::addRow("a clear sent on the socket") << Refusal::CommandMessage << QString();
    QTest::addRow("binary socket message") << Refusal::BinaryMessage << QString();
    QTest::addRow("path with /../") << Refusal::DotDotPath << QString();
    // addRow() takes a printf format, in which %2e would be read as a conversion. newRow() takes
    // the name as it is, so the two names with a percent sign must use it.
    QTest::newRow("path with %2e%2e") << Refusal::EncodedDotDotPath << QString();
    QTest::newRow("path with ..%2f") << Refusal::EncodedSlashPath << QString();
    QTest::addRow("a path that is no asset") << Refusal::UnknownPath << QString();
    QTest::addRow("PUT on the board") << Refusal::PutMethod << QString();
}

// Takes a picture of the state, makes one refused attempt and compares. The call and the watching
// browser are there so that a refusal with side effects has something to change: the call could be
// cleared, the session ended or the watcher dropped.
void TestWebBoard::refusedAndNothingChanged()
{
    QFETCH(Refusal, refusal);
    QFETCH(QString, logged);
    startBoard();

    // A call open on the board, and a browser that watches it.
    QVERIFY(m_pty.write("NA0001\r"));
    QTRY_COMPARE_WITH_TIMEOUT(m_station->boardModel().openCount(), 1, 10000);
    const Answer in = WebClient::login(base(), kPassword);
    QCOMPARE(in.status, 303);
    const QByteArray token = in.sessionToken();
    QVERIFY(!token.isEmpty());
    Socket watcher(socketUrl(), token, origin());
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.last("board").isEmpty(), 10000);
    QCOMPARE(rowsOf(watcher.last("board")), QStringList{"0001|NA|open"});
    // The board shows the call at its arrival; what is compared below is taken once it is stored.
    QTRY_VERIFY_WITH_TIMEOUT(stored().contains("0001|NA|0"), 10000);
    const QStringList storedBefore = stored();
    // Taken after the login, so its log line and its session already belong to the starting point.
    QStringList activityBefore = activity();
    const int sessionsBefore = m_board->sessionCount();

    // As long as a real token, so it is not its length that gives it away.
    const QByteArray forged = QByteArray(43, 'A');
    bool expired = false; // the watcher's own session ended
    // A page asked for without a session leads to the login with a redirect, and no part of the
    // board's table may come along.
    const auto refusedPage = [](const Answer &a) {
        QCOMPARE(a.status, 303);
        QCOMPARE(a.header("Location"), QByteArray("/login"));
        QVERIFY(!a.body.contains("<table"));
        verifySecurityHeaders(a);
    };
    // A refused socket is answered with an HTTP status and never opens.
    const auto refusedSocket = [this](const QByteArray &cookie, const QString &from, int status) {
        // The wait for the error comes first: "not opened" and "no messages" are also true of a
        // socket that has only just begun to connect.
        Socket s(socketUrl(), cookie, from);
        QTRY_VERIFY_WITH_TIMEOUT(!s.error.isEmpty(), 10000);
        QVERIFY2(s.error.contains(QString::number(status)), qPrintable(s.error));
        QVERIFY(!s.opened);
        QVERIFY(s.messages.isEmpty());
    };
    // A signed-in socket that sends something the board does not take is closed; the board goes on.
    const auto refusedMessage = [&](const std::function<void(QWebSocket &)> &sendIt, int code) {
        // The board message proves that the socket had been accepted, so the close that follows is
        // the answer to what sendIt sent.
        Socket s(socketUrl(), token, origin());
        QTRY_VERIFY_WITH_TIMEOUT(!s.last("board").isEmpty(), 10000);
        sendIt(s.socket());
        QTRY_VERIFY_WITH_TIMEOUT(s.closed, 10000);
        QCOMPARE(s.closeCode, code);
    };
    const auto refusedRaw = [this](const QByteArray &line, int status) {
        // The text in line goes out unchanged before the Host header, so it may bring a header of
        // its own, as the PUT case does with Content-Length.
        const Answer a = WebClient::raw(m_board->port(), line + "\r\nHost: 127.0.0.1:" +
                                                              QByteArray::number(m_board->port()) +
                                                              "\r\nConnection: close\r\n\r\n");
        QCOMPARE(a.status, status);
        // The three words would show up in a page, in the board's script and in a password file,
        // in that order.
        QVERIFY(!a.body.contains("<html") && !a.body.contains("WebSocket") && !a.body.contains("root:"));
        verifySecurityHeaders(a);
    };

    switch (refusal) {
    case Refusal::NoCookiePage:
        refusedPage(WebClient::request("GET", base()));
        break;
    case Refusal::NoCookieScript: {
        // The script is refused with 401, not with the redirect that the page gets: a browser
        // loading a script could do nothing with a login page.
        const Answer a = WebClient::request("GET", base().resolved(QUrl("/board.js")));
        QCOMPARE(a.status, 401);
        QVERIFY(!a.body.contains("WebSocket"));
        verifySecurityHeaders(a);
        break;
    }
    case Refusal::NoCookieSocket:
        refusedSocket({}, origin(), 401);
        break;
    case Refusal::ForgedCookiePage:
        refusedPage(WebClient::request("GET", base(), {{"Cookie", WebBoard::cookieName() + '=' + forged}}));
        break;
    case Refusal::ForgedCookieSocket:
        refusedSocket(forged, origin(), 401);
        break;
    case Refusal::ExpiredSessionPage:
    case Refusal::ExpiredSessionSocket:
        // One second past twelve hours: 43,200,000 + 1,000 ms. Both expiry cases move the same
        // clock and differ only in what the old token is then used for.
        m_webClock.advance(12LL * 3600 * 1000 + 1000);
        // The socket of the ended session is closed at the next heartbeat, asking for a login.
        QTRY_VERIFY_WITH_TIMEOUT(watcher.closed, 10000);
        QCOMPARE(watcher.closeCode, 4001);
        // The checks at the end then expect one session fewer and a closed watcher.
        expired = true;
        if (refusal == Refusal::ExpiredSessionPage)
            refusedPage(WebClient::request("GET", base(), {{"Cookie", WebBoard::cookieName() + '=' + token}}));
        else
            refusedSocket(token, origin(), 401);
        break;
    case Refusal::WrongPassword: {
        // Only the last word differs from the real password.
        const Answer a = WebClient::login(base(), "Wardboard 4 west");
        QCOMPARE(a.status, 401);
        QVERIFY(a.sessionToken().isEmpty());
        verifySecurityHeaders(a);
        break;
    }
    case Refusal::AttemptLimit: {
        // The five wrong tries are still answered with 401. The sixth has the right password and
        // gets 429 all the same, so the limit is looked at before the password can let anyone in.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(WebClient::login(base(), "guess " + QByteArray::number(i)).status, 401);
        const Answer a = WebClient::login(base(), kPassword);
        QCOMPARE(a.status, 429);
        QCOMPARE(a.header("Retry-After"), QByteArray("60"));
        QVERIFY(a.sessionToken().isEmpty());
        // The five wrong ones were logged before this case's own line.
        activityBefore += QStringList(5, "Web login refused, wrong password: 127.0.0.1");
        break;
    }
    case Refusal::ForeignOriginSocket:
        // The token is valid in this case and the next, so the Origin alone decides. The answer is
        // 403, where a missing session gives 401.
        refusedSocket(token, "http://board.example.org", 403);
        break;
    case Refusal::MissingOriginSocket:
        refusedSocket(token, QString(), 403);
        break;
    case Refusal::ForeignOriginLogin: {
        const Answer a = WebClient::login(base(), kPassword, {}, "http://board.example.org");
        QCOMPARE(a.status, 403);
        QVERIFY(a.sessionToken().isEmpty());
        break;
    }
    case Refusal::OversizedLogin: {
        // The password alone fills the limit and "password=" adds nine bytes, so the body is nine
        // bytes too long. An 'x' is not changed by the encoding.
        const Answer a = WebClient::login(base(), QByteArray(WebBoard::kMaxLoginBody, 'x'));
        QCOMPARE(a.status, 400);
        QVERIFY(a.sessionToken().isEmpty());
        break;
    }
    case Refusal::MalformedLoginFields: {
        // The first of the two fields holds the right password. The board must refuse the form and
        // not choose one of them.
        const Answer a = WebClient::request("POST", base().resolved(QUrl("/login")),
                                            {{"Content-Type", "application/x-www-form-urlencoded"}},
                                            QByteArray("password=") + kPassword + "&password=x");
        QCOMPARE(a.status, 400);
        QVERIFY(a.sessionToken().isEmpty());
        break;
    }
    case Refusal::MalformedLoginType: {
        // The body would be a valid login; only the declared type is wrong.
        const Answer a = WebClient::request("POST", base().resolved(QUrl("/login")), {{"Content-Type", "text/plain"}},
                                            QByteArray("password=") + kPassword);
        QCOMPARE(a.status, 400);
        QVERIFY(a.sessionToken().isEmpty());
        break;
    }
    case Refusal::OversizedMessage:
        // One character past the limit, the smallest message that must be refused.
        refusedMessage([](QWebSocket &s) { s.sendTextMessage(QString(WebBoard::kMaxSocketMessage + 1, u'x')); },
                       int(QWebSocketProtocol::CloseCodeTooMuchData));
        break;
    case Refusal::MalformedMessage:
        refusedMessage([](QWebSocket &s) { s.sendTextMessage("{\"type\":"); },
                       int(QWebSocketProtocol::CloseCodePolicyViolated));
        break;
    case Refusal::CommandMessage:
        // Complete JSON, but of a type that the board does not take from a browser. The comparison
        // of open calls at the end shows that point 0001 was not cleared.
        refusedMessage([](QWebSocket &s) { s.sendTextMessage(R"({"type":"clear","point":"0001"})"); },
                       int(QWebSocketProtocol::CloseCodePolicyViolated));
        break;
    case Refusal::BinaryMessage:
        // The same text sent as a text message is a valid ping, so it is the kind of frame that is
        // refused here.
        refusedMessage([](QWebSocket &s) { s.sendBinaryMessage(R"({"type":"ping"})"); },
                       int(QWebSocketProtocol::CloseCodeDatatypeNotSupported));
        break;
    case Refusal::DotDotPath:
        refusedRaw("GET /../../etc/passwd HTTP/1.1", 400);
        break;
    case Refusal::EncodedDotDotPath:
        refusedRaw("GET /%2e%2e/%2E%2E/etc/passwd HTTP/1.1", 400);
        break;
    case Refusal::EncodedSlashPath:
        // Here just the slash is encoded and the target is an asset that exists, so a 400 shows
        // that the path was refused for its form, not for a missing file.
        refusedRaw("GET /..%2fboard.js HTTP/1.1", 400);
        break;
    case Refusal::UnknownPath:
        refusedRaw("GET /web/board.html HTTP/1.1", 404);
        break;
    case Refusal::PutMethod:
        refusedRaw("PUT / HTTP/1.1\r\nContent-Length: 0", 405);
        break;
    }

    // Nothing else changed: the call, the passwords, the watcher's board and its session.
    QCOMPARE(stored(), storedBefore);
    QCOMPARE(m_station->boardModel().openCount(), 1);
    // The expiry rows lose exactly the watcher's session; the other rows must neither add nor end
    // one.
    QCOMPARE(m_board->sessionCount(), sessionsBefore - (expired ? 1 : 0));
    QCOMPARE(watcher.closed, expired);
    QCOMPARE(rowsOf(watcher.last("board")), QStringList{"0001|NA|open"});
    const QStringList after = activity();
    if (logged.isEmpty())
        QCOMPARE(after, activityBefore);
    else
        QCOMPARE(after, activityBefore + QStringList{logged});
}

// Follows one browser from the login page to the logout: sign in, load the page and its script,
// watch calls come and go, ping, sign out. The same cookie is used throughout and must stop
// working at the end.
void TestWebBoard::callsReachTheSocketAndLogoutEndsIt()
{
    startBoard();
    const Answer page = WebClient::request("GET", base().resolved(QUrl("/login")));
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains("<form"));
    verifySecurityHeaders(page);

    const Answer in = WebClient::login(base(), kPassword, {}, origin().toUtf8());
    QCOMPARE(in.status, 303);
    QCOMPARE(in.header("Location"), QByteArray("/"));
    const QByteArray cookie = in.header("Set-Cookie");
    // Over plain HTTP the cookie must not be marked Secure, since a browser would not send it back
    // on such a connection; servesHttpsAndWss() checks the opposite.
    QVERIFY2(cookie.contains("; HttpOnly") && cookie.contains("; SameSite=Strict") && !cookie.contains("Secure"),
             cookie.constData());
    // At six bits a character, 42 characters hold 252 bits, so 256 bits take 43.
    QCOMPARE(in.sessionToken().size(), 43); // 256 random bits
    const QByteArray token = in.sessionToken();
    // request() keeps no cookies between calls, so the session has to be passed along each time.
    const QList<QPair<QByteArray, QByteArray>> withCookie{{"Cookie", WebBoard::cookieName() + '=' + token}};
    const Answer board = WebClient::request("GET", base(), withCookie);
    QCOMPARE(board.status, 200);
    QVERIFY(board.body.contains("/board.js"));
    verifySecurityHeaders(board);
    QCOMPARE(WebClient::request("GET", base().resolved(QUrl("/board.js")), withCookie).status, 200);

    Socket socket(socketUrl(), token, origin());
    QTRY_VERIFY_WITH_TIMEOUT(!socket.last("board").isEmpty(), 10000);
    QCOMPARE(rowsOf(socket.last("board")), QStringList());
    // There is no wait here: the test relies on the database message having come by the time the
    // first board message has.
    QCOMPARE(socket.last("database").value("ok").toBool(), true);

    // An assist call, then a normal one, then the assist call's clear.
    QVERIFY(m_pty.write("NA0001\r"));
    // "NA0001" is read as code NA at point 0001; the carriage return ends the message.
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(socket.last("board")), QStringList{"0001|NA|open"}, 10000);
    const QJsonObject row = socket.last("board").value("rows").toArray().first().toObject();
    QCOMPARE(row.value("code").toString(), QStringLiteral("NA"));
    QVERIFY(row.value("name").toString().contains("0001"));
    QCOMPARE(socket.last("board").value("open").toInt(), 1);
    QVERIFY(m_pty.write("NN0002\r"));
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(socket.last("board")).size(), 2, 10000);
    QVERIFY(m_pty.write("NC0001\r"));
    // A clear does not remove the row. It keeps its code NA and changes to "cleared", so the board
    // still has two rows while its count of open calls goes back to 1.
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(socket.last("board")).contains("0001|NA|cleared"), 10000);
    QVERIFY(rowsOf(socket.last("board")).contains("0002|NN|open"));
    QCOMPARE(socket.last("board").value("open").toInt(), 1);

    // A ping is answered; the board's page sends nothing else.
    socket.socket().sendTextMessage(R"({"type":"ping"})");
    QTRY_VERIFY_WITH_TIMEOUT(!socket.last("pong").isEmpty(), 10000);

    const Answer out = WebClient::request("POST", base().resolved(QUrl("/logout")), withCookie);
    QCOMPARE(out.status, 303);
    QCOMPARE(out.header("Location"), QByteArray("/login"));
    QTRY_VERIFY_WITH_TIMEOUT(socket.closed, 10000);
    QCOMPARE(socket.closeCode, 4001);
    // The old cookie now leads to the login again, so the session ended on the server and not just
    // in the browser.
    QCOMPARE(WebClient::request("GET", base(), withCookie).status, 303);
    // Two lines and no more: the page requests, the socket and the redirect after the logout write
    // nothing to the log.
    QCOMPARE(activity(), (QStringList{"Web login from 127.0.0.1", "Web logout from 127.0.0.1"}));
}

// As after a blip of the ward's network: every device opens its socket at once.
void TestWebBoard::socketsOpenedTogetherAreAllKept()
{
    startBoard();
    const Answer in = WebClient::login(base(), kPassword);
    QCOMPARE(in.status, 303);
    constexpr int kSockets = 300;
    std::vector<std::unique_ptr<Socket>> sockets;
    // No events run inside this loop, so the handshakes are all still waiting when the test first
    // lets the event loop go on. All the sockets share one session.
    for (int i = 0; i < kSockets; ++i)
        sockets.push_back(std::make_unique<Socket>(socketUrl(), in.sessionToken(), origin()));
    const auto count = [&sockets](const std::function<bool(const Socket &)> &test) {
        return int(std::count_if(sockets.cbegin(), sockets.cend(), [&test](const auto &s) { return test(*s); }));
    };
    // Waits until each socket has come to some result, good or bad. Waiting for "opened" alone
    // would hide a refused one behind a timeout.
    QTRY_COMPARE_WITH_TIMEOUT(count([](const Socket &s) { return s.opened || s.closed || !s.error.isEmpty(); }),
                              kSockets, 60000);
    // Each hears the database state when it opens and at every heartbeat: two heartbeats later none was dropped.
    QTRY_COMPARE_WITH_TIMEOUT(count([](const Socket &s) {
                                  return std::count_if(s.messages.cbegin(), s.messages.cend(), [](const QJsonObject &m) {
                                             return m.value("type").toString() == "database";
                                         }) >= 3;
                              }),
                              kSockets, 30000);
    // A socket that failed or was dropped after it had opened would show here, even if it had
    // heard enough messages before.
    QCOMPARE(count([](const Socket &s) { return s.closed || !s.error.isEmpty(); }), 0);
    QCOMPARE(m_board->clientCount(), kSockets);
    QVERIFY(m_pty.write("NN0002\r"));
    QTRY_COMPARE_WITH_TIMEOUT(count([](const Socket &s) { return rowsOf(s.last("board")) == QStringList{"0002|NN|open"}; }),
                              kSockets, 10000);
}

// A device asleep, or gone out of reach without closing its connection, reads nothing: the board
// keeps no more than about one board waiting for it, and sends it the latest when it reads again.
void TestWebBoard::aClientThatStopsReadingGetsTheLatestBoardLater()
{
    startBoard();
    const Answer in = WebClient::login(base(), kPassword);
    QCOMPARE(in.status, 303);
    Socket watcher(socketUrl(), in.sessionToken(), origin());
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.last("board").isEmpty(), 10000);
    QTcpSocket sleeper;
    openSleeper(sleeper, in.sessionToken());
    QTRY_COMPARE_WITH_TIMEOUT(m_board->clientCount(), 2, 10000);

    // A hundred calls open, then one more opened and cleared again and again: boards of some 25 KB
    // each, until more than the system's socket buffers hold waits for the sleeper.
    QByteArray opens;
    // Sends "NN0001" to "NN0100", each with its carriage return. The leading zeros matter, since
    // the points have four digits.
    for (int i = 1; i <= 100; ++i)
        opens += "NN" + QByteArray::number(i).rightJustified(4, '0') + '\r';
    QVERIFY(m_pty.write(opens));
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(watcher.last("board")).size(), 100, 30000);
    // Waits until the watcher has the change, so each call here stands for a board that was really
    // sent out. Without the wait, several changes could end up in one message.
    const auto toggle = [&](bool open) {
        QVERIFY(m_pty.write(open ? "NN0999\r" : "NC0999\r"));
        QTRY_COMPARE_WITH_TIMEOUT(rowsOf(watcher.last("board")).contains("0999|NN|open"), open, 10000);
    };
    // How much the system's buffers take is not known beforehand, so the loop ends when the
    // backlog passes the limit. The 1000 rounds only keep it from running forever, and the check
    // after it tells the two endings apart.
    for (int i = 0; i < 1000 && m_board->largestBacklog() <= WebBoard::kBoardBacklog; ++i)
        toggle(i % 2 == 0);
    QVERIFY(m_board->largestBacklog() > WebBoard::kBoardBacklog);
    // Boards go on changing; the watcher sees each, the sleeper's backlog stays about one board.
    const qint64 boardBytes = QJsonDocument(watcher.last("board")).toJson(QJsonDocument::Compact).size();
    for (int i = 0; i < 20; ++i) {
        toggle(i % 2 == 0);
        // The limit may be passed by the board that crosses it, and the bound leaves room for a
        // second. With boards of 25,000 bytes that is 50,000 over the limit, while 20 boards
        // queued one after another would add 500,000.
        QVERIFY2(m_board->largestBacklog() <= WebBoard::kBoardBacklog + 2 * boardBytes,
                 qPrintable(QString::number(m_board->largestBacklog())));
    }
    QCOMPARE(m_board->clientCount(), 2);

    // It reads again: the last board it gets is the board of now.
    sleeper.setReadBufferSize(0);
    QByteArray stream;
    // Called again and again by the wait below. It adds the new bytes to the stream and looks
    // through the messages from the newest back, since older boards that were already in the
    // buffers arrive first.
    const auto lastBoard = [&] {
        stream += sleeper.readAll();
        const QList<QByteArray> messages = textMessages(stream);
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            const QJsonObject message = QJsonDocument::fromJson(*it).object();
            if (message.value("type") == "board")
                return rowsOf(message);
        }
        return QStringList();
    };
    QTRY_COMPARE_WITH_TIMEOUT(lastBoard(), rowsOf(watcher.last("board")), 30000);
}

// Its pings are answered, and the answers are not read either: past the last bound it is cut off.
void TestWebBoard::aClientThatPingsAndReadsNothingIsCutOff()
{
    startBoard();
    const Answer in = WebClient::login(base(), kPassword);
    QCOMPARE(in.status, 303);
    Socket watcher(socketUrl(), in.sessionToken(), origin());
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.last("board").isEmpty(), 10000);
    QTcpSocket sleeper;
    openSleeper(sleeper, in.sessionToken());
    QTRY_COMPARE_WITH_TIMEOUT(m_board->clientCount(), 2, 10000);
    const QStringList before = activity();

    // Masked with zeros, a client's frame carries its text as it is.
    const QByteArray ping = QByteArray("\x81\x8f\0\0\0\0", 6) + R"({"type":"ping"})";
    // A frame is 6 + 15 = 21 bytes, so a burst is 210,000 bytes and the loop below sends
    // 42,000,000 at most.
    const QByteArray burst = ping.repeated(10000);
    for (int i = 0; i < 200 && m_board->clientCount() == 2; ++i) {
        sleeper.write(burst);
        // Lets the event loop run until less than one burst is still unsent or the board has
        // closed the connection. Without it the data would only pile up in the test's own socket.
        QTRY_VERIFY_WITH_TIMEOUT(sleeper.bytesToWrite() < burst.size() || m_board->clientCount() < 2, 10000);
    }
    // The watcher alone is left. If the loop had ended after its 200 rounds with both still
    // connected, this would fail.
    QCOMPARE(m_board->clientCount(), 1);
    QCOMPARE(activity(), before + QStringList{"Web socket cut off, not reading: 127.0.0.1"});
    // The others go on.
    QVERIFY(m_pty.write("NN0003\r"));
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(watcher.last("board")), QStringList{"0003|NN|open"}, 10000);
    QVERIFY(!watcher.closed);
}

void TestWebBoard::openSleeper(QTcpSocket &socket, const QByteArray &token)
{
    socket.setReadBufferSize(1024); // once that is full, the socket takes nothing more from the system
    socket.connectToHost(QHostAddress::LocalHost, m_board->port());
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::ConnectedState, 10000);
    const QByteArray host = "127.0.0.1:" + QByteArray::number(m_board->port());
    socket.write("GET /ws HTTP/1.1\r\nHost: " + host +
                 "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: http://" + host +
                 "\r\nCookie: " + WebBoard::cookieName() + '=' + token + "\r\n\r\n");
}

// Five wrong tries lock the address for 60 seconds, the next five for 120. The clock moves one
// second past each end, so no real time is spent.
void TestWebBoard::loginLockoutGrows()
{
    startBoard();
    for (int i = 0; i < 5; ++i)
        QCOMPARE(WebClient::login(base(), "guess").status, 401);
    QCOMPARE(WebClient::login(base(), kPassword).header("Retry-After"), QByteArray("60"));
    m_webClock.advance(61 * 1000);
    // The next five wrong ones lock the address out for twice as long.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(WebClient::login(base(), "guess").status, 401);
    QCOMPARE(WebClient::login(base(), kPassword).header("Retry-After"), QByteArray("120"));
    m_webClock.advance(121 * 1000);
    // Once the second lockout has passed, the right password works again, so the address is not
    // shut out for good.
    QCOMPARE(WebClient::login(base(), kPassword).status, 303);
}

// Each row breaks one condition for a start, and reason is a part of the error text that must name
// the remedy or what is missing.
void TestWebBoard::refusesToStart_data()
{
    QTest::addColumn<bool>("passwordSet");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("insecure");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("reason");
    QTest::addRow("no board password") << false << "127.0.0.1" << false << QString() << "quorvelctl board-password";
    QTest::addRow("plain HTTP beyond loopback") << true << "0.0.0.0" << false << QString() << "--insecure";
    QTest::addRow("a certificate without its key") << true << "127.0.0.1" << false << "cert.pem" << "key file";
}

void TestWebBoard::refusesToStart()
{
    QFETCH(bool, passwordSet);
    QFETCH(QString, address);
    QFETCH(bool, insecure);
    QFETCH(QString, certificate);
    QFETCH(QString, reason);
    // init() has stored a password, so the row without one has to take it away again.
    if (!passwordSet)
        QVERIFY(m_conn->runText("UPDATE Settings SET BoardPasswordHash = NULL").ok());
    // Builds its own board, since startBoard() expects the start to succeed.
    WebBoard board(*m_station, m_webClock);
    WebBoard::Options options;
    options.address = QHostAddress(address);
    options.insecure = insecure;
    // The rows give a bare file name because the temporary folder exists only once init() has run.
    // The key file is left unset in all rows.
    options.certificateFile = certificate.isEmpty() ? QString() : m_home->filePath(certificate);
    const Status started = board.start(options);
    QVERIFY(!started);
    QVERIFY2(started.error.contains(reason), qPrintable(started.error));
    // After a refusal nothing may be left listening, neither a port nor a server object.
    QCOMPARE(board.port(), quint16(0));
    QVERIFY(board.servers().isEmpty());
}

void TestWebBoard::servesHttpsAndWss()
{
    const QString cert = m_home->filePath("cert.pem");
    const QString key = m_home->filePath("key.pem");
    QProcess openssl;
    // Makes a certificate that signs itself, with a key that needs no passphrase. The alternative
    // name must hold the IP address, since the client compares it with the host in the URL.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);
    WebBoard::Options options;
    options.certificateFile = cert;
    options.keyFile = key;
    startBoard(options);
    QVERIFY(m_board->tls());
    QVERIFY(m_board->url().startsWith("https://"));

    // The client trusts only this certificate.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // This replaces the list of authorities, so the handshake succeeds only if the board shows the
    // certificate made above.
    tls.setCaCertificates(QSslCertificate::fromPath(cert));
    const Answer in = WebClient::login(base(), kPassword, tls);
    QCOMPARE(in.status, 303);
    QVERIFY2(in.header("Set-Cookie").contains("; Secure"), in.header("Set-Cookie").constData());
    verifySecurityHeaders(in);

    // The same TLS settings are needed here, as the WebSocket makes a connection of its own.
    Socket socket(socketUrl(), in.sessionToken(), origin(), tls);
    QTRY_VERIFY_WITH_TIMEOUT(!socket.last("board").isEmpty(), 10000);
    QVERIFY(m_pty.write("NN0003\r"));
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(socket.last("board")), QStringList{"0003|NN|open"}, 10000);

    // Plain HTTP on the same port gets no board.
    const Answer plain = WebClient::request("GET", QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_board->port())));
    // The status may be an HTTP error or 0 for a connection that ends without an answer; either
    // one is accepted.
    QVERIFY(plain.status != 200);
}

// Runs the tests with a core application: sockets and timers need its event loop, but no display
// is needed.
QTEST_GUILESS_MAIN(TestWebBoard)
#include "tst_webboard.moc"
