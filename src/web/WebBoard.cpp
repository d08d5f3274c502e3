/*
 * Serves a station's live board to browsers over HTTP and WebSocket. start() checks the password
 * hash and TLS files, then listens; handleRequest() answers logins, logouts and a fixed table of
 * pages, and lets a checked WebSocket request go on to its upgrade, after which accept() registers
 * the socket in m_clients. Model changes pass through schedulePush() and a short timer to push(),
 * which sends a whole snapshot, while reminders and the database state go straight to sendAll().
 * send() watches each client's unsent bytes: boards are held back through m_boardOwed first, and a
 * client too far behind is cut off.
 */
#include "WebBoard.h"

#include "BoardJson.h"
#include "admin/BoardPassword.h"
#include "database/modAudit.h"
#include "platform/Clock.h"
#include "station/BoardModel.h"
#include "station/Station.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

Q_LOGGING_CATEGORY(lcWeb, "quorvel.web")

using Http = QHttpServerResponder::StatusCode;

// Close codes the page understands: log in again, or a message it may not send.
constexpr auto kCloseLogin = QWebSocketProtocol::CloseCode(4001);

// One built-in page or script: the exact request path, the resource it is read from, its content
// type, and whether a valid session is needed to get it.
struct Asset
{
    const char *path;
    const char *resource;
    const char *mime;
    bool needsSession;
};

// The login page, its script and the style sheet need no session, because a browser must be able
// to load them before it has one. A GET for a path that is not in this table is answered 404.
constexpr Asset kAssets[] = {
    {"/", ":/web/board.html", "text/html; charset=utf-8", true},
    {"/board.js", ":/web/board.js", "text/javascript; charset=utf-8", true},
    {"/login", ":/web/login.html", "text/html; charset=utf-8", false},
    {"/login.js", ":/web/login.js", "text/javascript; charset=utf-8", false},
    {"/style.css", ":/web/style.css", "text/css; charset=utf-8", false},
};

QByteArray readResource(const char *name)
{
    QFile file(QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The headers of every answer: only the page's own resources, no sniffing, no referrer, no caching.
void addSecurityHeaders(QHttpServerResponse &response)
{
    response.setHeader(QByteArrayLiteral("Content-Security-Policy"),
                       QByteArrayLiteral("default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                                         "connect-src 'self'; form-action 'self'; base-uri 'none'; "
                                         "frame-ancestors 'none'"));
    response.setHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    response.setHeader(QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer"));
    response.setHeader(QByteArrayLiteral("X-Frame-Options"), QByteArrayLiteral("DENY"));
    response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
}

QHttpServerResponse textResponse(const QByteArray &text, Http status)
{
    return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"), text, status);
}

// A 303 makes the browser fetch the location with GET, even when it answers a POST, so reloading
// the page after a login does not send the password form again.
QHttpServerResponse seeOther(const QByteArray &location)
{
    QHttpServerResponse response(QByteArray(), QByteArray(), Http::SeeOther);
    response.setHeader(QByteArrayLiteral("Location"), location);
    return response;
}

// Returns the first cookie of that name, or an empty value when there is none. From "a=1;
// quorvel_session=abc" it gives "abc": the parts are trimmed because a space follows each
// semicolon, and comparing with the '=' included keeps a longer name with the same beginning from
// matching.
QByteArray cookieValue(const QByteArray &header, const QByteArray &name)
{
    for (const QByteArray &part : header.split(';')) {
        const QByteArray item = part.trimmed();
        if (item.startsWith(name + '='))
            return item.mid(name.size() + 1);
    }
    return {};
}

QString addressText(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : address.toString();
}

// A path the board serves is plain: no dot segments, no escapes, no backslashes.
bool plainPath(const QString &path)
{
    return path.startsWith(u'/') && !path.contains(QLatin1String("..")) && !path.contains(u'%') &&
           !path.contains(u'\\') && !path.contains(QLatin1String("//"));
}

// Every browser holds a socket, and a process may start with a soft limit of 1,024 open files
// (a systemd service does) while its hard limit allows far more: past the soft limit, browsers
// would wait unanswered and the station could open no file or connection of its own. Nothing in
// the process uses select(), which is what that soft limit protects.
void raiseOpenFileLimit()
{
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        // A failure is only logged: the board still starts, with the limit the process already
        // had.
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            qCWarning(lcWeb) << "the limit of open files could not be raised:" << qt_error_string(errno);
    }
#endif
}

} // namespace

// Only wires things up; nothing is served until start() has succeeded. The station and the clock
// are held by reference and must outlive the board, and the sessions and the limiter run on that
// same clock.
WebBoard::WebBoard(Station &station, const Clock &clock, QObject *parent)
    : QAbstractHttpServer{parent}, m_station{station}, m_clock{clock}, m_sessions{clock}, m_limiter{clock}
{
    m_pushSoon.setSingleShot(true);
    // A burst of model changes within 50 ms ends in a single snapshot.
    m_pushSoon.setInterval(50);
    connect(&m_pushSoon, &QTimer::timeout, this, &WebBoard::push);
    m_heartbeat.setInterval(2000);
    // The loop runs over a copy of the list because drop() erases from m_clients. Sockets are
    // dropped before the state is sent, so a client whose session has ended does not get that
    // message.
    connect(&m_heartbeat, &QTimer::timeout, this, [this] {
        // Sessions that ended meanwhile lose their sockets; the others hear that the link lives.
        for (const Client &client : std::vector<Client>(m_clients)) {
            if (!m_sessions.isValid(client.token))
                drop(client.socket, kCloseLogin, QStringLiteral("the session has ended"));
        }
        sendAll(BoardJson::database(m_databaseOk, m_station.statusText()));
    });

    BoardModel &model = m_station.boardModel();
    connect(&model, &QAbstractItemModel::modelReset, this, &WebBoard::schedulePush);
    connect(&model, &QAbstractItemModel::rowsInserted, this, &WebBoard::schedulePush);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, &WebBoard::schedulePush);
    connect(&model, &QAbstractItemModel::dataChanged, this, &WebBoard::schedulePush);
    connect(&model, &QAbstractItemModel::layoutChanged, this, &WebBoard::schedulePush);
    connect(&m_station, &Station::reminderDue, this, &WebBoard::remind);
    connect(&m_station, &Station::waitingChanged, this, &WebBoard::databaseChanged);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &WebBoard::acceptSockets);
}

WebBoard::~WebBoard()
{
    // A socket deleted tells its disconnection, whose handler edits m_clients: the list is taken first.
    const std::vector<Client> clients = std::exchange(m_clients, {});
    m_boardOwed.clear();
    for (const Client &client : clients) {
        client.socket->disconnect(this);
        delete client.socket;
    }
}

QString WebBoard::url() const
{
    QString host = m_address.toString();
    // An IPv6 address needs brackets in a URL, or its colons would run into the port's: ::1 with
    // port 8080 becomes [::1]:8080.
    if (m_address.protocol() == QAbstractSocket::IPv6Protocol)
        host = u'[' + host + u']';
    return QStringLiteral("%1://%2:%3").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), host).arg(m_port);
}

// Reads the hash on the calling thread and passes it to the other overload. A failed read is
// reported here, an empty hash there, as a password that is not set.
Status WebBoard::start(const Options &options)
{
    const DbConnectionPtr conn = m_station.Connection();
    if (!conn)
        return Status::failure(QStringLiteral("the web board needs the station's database, which is not connected"));
    const auto hash = BoardPassword::readHash(*conn);
    if (!hash)
        return Status::failure(QStringLiteral("the web board's password could not be read: ") + hash.error);
    return start(options, *hash);
}

Status WebBoard::start(const Options &options, const QString &passwordHash)
{
    if (passwordHash.isEmpty()) {
        return Status::failure(QStringLiteral("no web board password is set; set one with \"quorvelctl "
                                              "board-password\" or in the settings window before serving the board"));
    }
    m_passwordHash = passwordHash;

    // Either file name alone counts as a wish for TLS, so that giving just one ends in an error
    // instead of quietly falling back to plain HTTP.
    const bool wantsTls = !options.certificateFile.isEmpty() || !options.keyFile.isEmpty();
    if (wantsTls) {
        if (options.certificateFile.isEmpty() || options.keyFile.isEmpty())
            return Status::failure(QStringLiteral("HTTPS needs both a certificate file and its key file"));
        if (!QSslSocket::supportsSsl())
            return Status::failure(QStringLiteral("this system's Qt has no TLS support"));
        QFile certFile(options.certificateFile);
        if (!certFile.open(QIODevice::ReadOnly))
            return Status::failure(QStringLiteral("the certificate %1 cannot be read: %2")
                                       .arg(options.certificateFile, certFile.errorString()));
        const QSslCertificate certificate(certFile.readAll(), QSsl::Pem);
        if (certificate.isNull())
            return Status::failure(QStringLiteral("%1 holds no PEM certificate").arg(options.certificateFile));
        QFile keyFile(options.keyFile);
        if (!keyFile.open(QIODevice::ReadOnly))
            return Status::failure(
                QStringLiteral("the key %1 cannot be read: %2").arg(options.keyFile, keyFile.errorString()));
        const QByteArray keyData = keyFile.readAll();
        QSslKey key;
        // QSslKey must be told the algorithm, so each is tried until one parses. No passphrase is
        // passed, which is why an encrypted key ends in the error below.
        for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
            key = QSslKey(keyData, algorithm, QSsl::Pem, QSsl::PrivateKey);
            if (!key.isNull())
                break;
        }
        if (key.isNull())
            return Status::failure(QStringLiteral("%1 holds no unencrypted PEM private key").arg(options.keyFile));
        sslSetup(certificate, key);
        // Set before listening, because the scheme of the allowed origin, the cookie's Secure
        // attribute and url() all depend on it.
        m_tls = true;
    } else if (!options.address.isLoopback() && !options.insecure) {
        return Status::failure(QStringLiteral("plain HTTP is served only on a loopback address; give a certificate "
                                              "and key for %1, or --insecure to serve it unencrypted")
                                   .arg(options.address.toString()));
    }

    // The hours are widened before multiplying: 600 hours are 2,160,000,000 ms, more than a 32-bit
    // int can hold.
    m_sessions.setLifetimeMs(qint64(options.sessionHours) * 3600 * 1000);
    raiseOpenFileLimit();
    m_address = options.address;
    // With port 0 the system picks a free one and listen() returns it; a returned 0 means that
    // listening failed.
    m_port = listen(options.address, options.port);
    if (m_port == 0) {
        return Status::failure(
            QStringLiteral("cannot listen on %1 port %2").arg(options.address.toString()).arg(options.port));
    }
    m_heartbeat.start();
    // No client is connected yet, so this sends nothing; it records the current board in
    // m_lastBoard, against which later changes are compared.
    push();
    return Status::success();
}

// Returns true when the request has been answered here or may be upgraded to a WebSocket, false
// when missingHandler() must answer it. The order matters: upgrades come first, then the path
// check, and the session is looked up before the method decides what is done.
bool WebBoard::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const auto send = [&](QHttpServerResponse &&response) {
        addSecurityHeaders(response);
        response.write(makeResponder(request, socket));
    };
    // Qt 6.4 upgrades a WebSocket request that a handler took without answering it; one
    // refused here goes to missingHandler(), which answers it.
    if (isUpgrade(request)) {
        const QString refusal = socketRefusal(request);
        if (!refusal.isEmpty()) {
            log(QStringLiteral("Web socket refused, %1: %2").arg(refusal, addressText(request.remoteAddress())));
            return false;
        }
        return true;
    }
    // The path is taken still encoded, so an escaped form such as /%2e%2e/ keeps its percent signs
    // and plainPath() turns it down without anything being decoded.
    const QString path = request.url().path(QUrl::FullyEncoded);
    if (!plainPath(path)) {
        send(textResponse(QByteArrayLiteral("Bad path\n"), Http::BadRequest));
        return true;
    }
    const QByteArray token = cookieValue(request.value(QByteArrayLiteral("cookie")), cookieName());
    const bool signedIn = !token.isEmpty() && m_sessions.isValid(token);

    if (request.method() == QHttpServerRequest::Method::Post) {
        const QByteArray origin = request.value(QByteArrayLiteral("origin"));
        if (!origin.isEmpty() && !originAllowed(origin, request.value(QByteArrayLiteral("host")))) {
            log(QStringLiteral("Web request refused, bad origin: %1")
                    .arg(addressText(request.remoteAddress())));
            send(textResponse(QByteArrayLiteral("Foreign origin\n"), Http::Forbidden));
        } else if (path == u"/login") {
            login(request, socket);
        } else if (path == u"/logout") {
            // Without a valid session an empty token is passed: logout() then ends nothing, but
            // still clears the browser's cookie and sends it to the login page.
            logout(request, socket, signedIn ? token : QByteArray());
        } else {
            send(textResponse(QByteArrayLiteral("Not found\n"), Http::NotFound));
        }
        return true;
    }
    if (request.method() != QHttpServerRequest::Method::Get) {
        QHttpServerResponse response = textResponse(QByteArrayLiteral("Method not allowed\n"),
                                                    Http::MethodNotAllowed);
        response.setHeader(QByteArrayLiteral("Allow"), QByteArrayLiteral("GET, POST"));
        send(std::move(response));
        return true;
    }
    for (const Asset &asset : kAssets) {
        if (path != QLatin1String(asset.path))
            continue;
        // Only the page itself redirects to the login. The script gets a 401, since following a
        // redirect would hand the browser the login page's HTML where it expects JavaScript.
        if (asset.needsSession && !signedIn) {
            if (path == u"/")
                send(seeOther(QByteArrayLiteral("/login")));
            else
                send(textResponse(QByteArrayLiteral("Log in first\n"), Http::Unauthorized));
            return true;
        }
        send(QHttpServerResponse(QByteArray(asset.mime), readResource(asset.resource)));
        return true;
    }
    send(textResponse(QByteArrayLiteral("Not found\n"), Http::NotFound));
    return true;
}

void WebBoard::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    if (isUpgrade(request)) {
        // handleRequest() can only return false, not the reason, so the check is run again here to
        // choose between 401 and 403. The text compared must stay the same as the one
        // socketRefusal() returns; accept() relies on it too.
        const bool session = socketRefusal(request) == u"no session";
        QHttpServerResponse response =
            session ? textResponse(QByteArrayLiteral("Log in first\n"), Http::Unauthorized)
                    : textResponse(QByteArrayLiteral("Refused\n"), Http::Forbidden);
        addSecurityHeaders(response);
        response.write(makeResponder(request, socket));
        return;
    }
    QHttpServerResponse response = textResponse(QByteArrayLiteral("Not found\n"), Http::NotFound);
    addSecurityHeaders(response);
    response.write(makeResponder(request, socket));
}

void WebBoard::login(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const auto send = [&](QHttpServerResponse &&response) {
        addSecurityHeaders(response);
        response.write(makeResponder(request, socket));
    };
    const QHostAddress address = request.remoteAddress();
    const QString from = addressText(address);
    // Asked before the body is looked at, so during a lock-out even the right password is refused,
    // and such tries do not lengthen the lock.
    if (const qint64 wait = m_limiter.waitMs(address); wait > 0) {
        // Rounded up, so that a client that waits as told is not early: 1 ms left gives 1 second,
        // 59,001 ms gives 60.
        const qint64 seconds = (wait + 999) / 1000;
        log(QStringLiteral("Web login refused, too many tries: %1").arg(from));
        QHttpServerResponse response = textResponse(
            QStringLiteral("Too many attempts: try again in %1 seconds\n").arg(seconds).toUtf8(),
            Http::TooManyRequests);
        response.setHeader(QByteArrayLiteral("Retry-After"), QByteArray::number(seconds));
        send(std::move(response));
        return;
    }
    const QByteArray body = request.body();
    const QByteArray type = request.value(QByteArrayLiteral("content-type")).toLower();
    QString password;
    bool wellFormed = body.size() <= kMaxLoginBody && type.startsWith("application/x-www-form-urlencoded");
    if (wellFormed) {
        QByteArray form = body;
        // Form encoding writes a space as '+', which QUrlQuery leaves as it is. A plus sign that
        // was typed arrives as %2B and is not touched: "a+b%2Bc" becomes "a%20b%2Bc" and decodes
        // to "a b+c".
        form.replace('+', QByteArrayLiteral("%20"));
        const QUrlQuery query(QString::fromUtf8(form));
        const auto items = query.queryItems(QUrl::FullyDecoded);
        // Exactly one field, named password and not empty, is accepted. Anything else is
        // malformed, which is answered 400 and does not count as a wrong password with the
        // limiter.
        wellFormed = items.size() == 1 && items.first().first == u"password" && !items.first().second.isEmpty();
        if (wellFormed)
            password = items.first().second;
    }
    if (!wellFormed) {
        log(QStringLiteral("Web login refused, malformed: %1").arg(from));
        send(textResponse(QByteArrayLiteral("Malformed login\n"), Http::BadRequest));
        return;
    }
    if (!BoardPassword::matches(password, m_passwordHash)) {
        m_limiter.failed(address);
        log(QStringLiteral("Web login refused, wrong password: %1").arg(from));
        send(textResponse(QByteArrayLiteral("Wrong password\n"), Http::Unauthorized));
        return;
    }
    // Clears the address's failures and its lock-out count, so a later lock-out starts again at
    // the shortest time.
    m_limiter.succeeded(address);
    const QByteArray token = m_sessions.create();
    log(QStringLiteral("Web login from %1").arg(from));
    QHttpServerResponse response = seeOther(QByteArrayLiteral("/"));
    response.setHeader(QByteArrayLiteral("Set-Cookie"), sessionCookie(token, m_sessions.lifetimeMs() / 1000));
    send(std::move(response));
}

void WebBoard::logout(const QHttpServerRequest &request, QTcpSocket *socket, const QByteArray &token)
{
    if (!token.isEmpty()) {
        // The session ends before its sockets are dropped, so a page that reconnects at once is
        // already refused. One session may hold several sockets, for instance one per tab, and all
        // of them are closed; the copy is needed because drop() erases from m_clients.
        m_sessions.end(token);
        for (const Client &client : std::vector<Client>(m_clients)) {
            if (client.token == token)
                drop(client.socket, kCloseLogin, QStringLiteral("logged out"));
        }
        log(QStringLiteral("Web logout from %1").arg(addressText(request.remoteAddress())));
    }
    QHttpServerResponse response = seeOther(QByteArrayLiteral("/login"));
    // An empty value with Max-Age=0 makes the browser delete the cookie. Name and path must be
    // those used at login, or the old cookie would stay.
    response.setHeader(QByteArrayLiteral("Set-Cookie"), sessionCookie(QByteArray(), 0));
    addSecurityHeaders(response);
    response.write(makeResponder(request, socket));
}

// HttpOnly keeps the token out of reach of scripts, and SameSite=Strict keeps the browser from
// sending it with requests that other sites start. Secure is added only under TLS, because a
// browser may not keep or send such a cookie over plain HTTP.
QByteArray WebBoard::sessionCookie(const QByteArray &token, qint64 maxAgeSeconds) const
{
    QByteArray cookie = cookieName() + '=' + token + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                        QByteArray::number(maxAgeSeconds);
    if (m_tls)
        cookie += "; Secure";
    return cookie;
}

bool WebBoard::isUpgrade(const QHttpServerRequest &request)
{
    return request.value(QByteArrayLiteral("upgrade")).compare("websocket", Qt::CaseInsensitive) == 0;
}

QString WebBoard::socketRefusal(const QHttpServerRequest &request)
{
    return socketRefusal(request.url().path(QUrl::FullyEncoded), request.value(QByteArrayLiteral("origin")),
                         request.value(QByteArrayLiteral("host")), request.value(QByteArrayLiteral("cookie")));
}

// Takes the plain values so that one set of rules serves both the HTTP request before the upgrade
// and the socket's own request after it. The checks run in order and the first that fails gives
// the reason.
QString WebBoard::socketRefusal(const QString &path, const QByteArray &origin, const QByteArray &host,
                                const QByteArray &cookies)
{
    if (path != u"/ws")
        return QStringLiteral("bad path");
    if (!originAllowed(origin, host))
        return QStringLiteral("bad origin");
    const QByteArray token = cookieValue(cookies, cookieName());
    if (token.isEmpty() || !m_sessions.isValid(token))
        return QStringLiteral("no session");
    return {};
}

bool WebBoard::originAllowed(const QByteArray &origin, const QByteArray &host) const
{
    if (host.isEmpty())
        return false;
    const QByteArray expected = (m_tls ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://")) + host;
    return origin.compare(expected, Qt::CaseInsensitive) == 0;
}

void WebBoard::acceptSockets()
{
    // One signal may stand for several sockets, so the queue is emptied each time.
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        if (socket)
            accept(socket.release());
    }
}

void WebBoard::accept(QWebSocket *socket)
{
    // handleRequest() checked the handshake's request before the upgrade; the socket carries that
    // request, which is checked again here (its session may have ended meanwhile). Nothing is kept
    // between the two, so a burst of handshakes in flight at once is taken like a single one.
    const QNetworkRequest &request = socket->request();
    const QString refusal =
        socketRefusal(request.url().path(QUrl::FullyEncoded), socket->origin().toUtf8(),
                      request.rawHeader(QByteArrayLiteral("Host")), request.rawHeader(QByteArrayLiteral("Cookie")));
    if (!refusal.isEmpty()) {
        log(QStringLiteral("Web socket refused, %1: %2").arg(refusal, addressText(socket->peerAddress())));
        if (refusal == u"no session")
            socket->close(kCloseLogin, refusal);
        else
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, refusal);
        // The socket has no parent yet and is not in m_clients, so nothing else would delete it.
        // Deletion is left to the event loop, after the close has been started.
        socket->deleteLater();
        return;
    }
    const QByteArray token = cookieValue(request.rawHeader(QByteArrayLiteral("Cookie")), cookieName());
    // From here on the board owns the socket, which was released from its unique_ptr in
    // acceptSockets().
    socket->setParent(this);
    socket->setMaxAllowedIncomingFrameSize(kMaxSocketMessage);
    socket->setMaxAllowedIncomingMessageSize(kMaxSocketMessage);
    m_clients.push_back({socket, token});
    // Handles a connection the other side ended. When drop() closed the socket, its entry is
    // already gone, so the lookup finds nothing and the deletion is not asked for twice.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                     [socket](const Client &c) { return c.socket == socket; });
        if (it != m_clients.end()) {
            m_clients.erase(it);
            m_boardOwed.remove(socket);
            socket->deleteLater();
        }
    });
    // A client a board was held back from gets the latest once what waited has gone out.
    connect(socket, &QWebSocket::bytesWritten, this, [this, socket] {
        // The board is built anew here instead of being kept from the time it was held back, so
        // however many were skipped, the client gets one, and it is current. send() takes the
        // socket out of m_boardOwed as it queues it.
        if (m_boardOwed.contains(socket) && socket->bytesToWrite() <= kBoardBacklog)
            sendTo(socket, BoardJson::rows(m_station.boardModel()), true);
    });
    // The page sends nothing but an occasional ping; anything else ends its socket.
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &message) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8(), &error);
        // The message must be an object with the single key "type": {"type":"ping"} is answered,
        // while {"type":"ping","n":1} closes the socket.
        if (message.size() > kMaxSocketMessage || error.error != QJsonParseError::NoError || !doc.isObject() ||
            doc.object().size() != 1 || doc.object().value(QStringLiteral("type")).toString() != u"ping") {
            drop(socket, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("malformed message"));
            return;
        }
        sendTo(socket, QJsonObject{{QStringLiteral("type"), QStringLiteral("pong")}});
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &) {
        drop(socket, QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("binary message"));
    });
    // A new client gets the full state at once, since push() stays silent until the board changes.
    // The rows go to this socket alone and leave m_lastBoard as it is.
    sendTo(socket, BoardJson::database(m_databaseOk, m_station.statusText()));
    sendTo(socket, BoardJson::rows(m_station.boardModel()), true);
}

// Closes a socket with a code and reason the page can read. The entry is erased before close(), so
// the disconnected handler finds nothing to do, and a second call for the same socket returns
// early. Callers that loop over m_clients must use a copy.
void WebBoard::drop(QWebSocket *socket, int closeCode, const QString &reason)
{
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [socket](const Client &c) { return c.socket == socket; });
    if (it == m_clients.end())
        return;
    m_clients.erase(it);
    m_boardOwed.remove(socket);
    socket->close(QWebSocketProtocol::CloseCode(closeCode), reason);
    socket->deleteLater();
}

// Its close would wait behind what it does not read: the connection is dropped at once.
void WebBoard::cutOff(QWebSocket *socket)
{
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [socket](const Client &c) { return c.socket == socket; });
    if (it == m_clients.end())
        return;
    m_clients.erase(it);
    m_boardOwed.remove(socket);
    log(QStringLiteral("Web socket cut off, not reading: %1").arg(addressText(socket->peerAddress())));
    // The handlers are removed before abort(), which signals the disconnection at once and would
    // otherwise run them during this call.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

qint64 WebBoard::largestBacklog() const
{
    qint64 largest = 0;
    for (const Client &client : m_clients)
        largest = std::max(largest, client.socket->bytesToWrite());
    return largest;
}

void WebBoard::schedulePush()
{
    // A running timer is not restarted: with changes arriving faster than every 50 ms, restarting
    // it would put the snapshot off for as long as they kept coming.
    if (!m_pushSoon.isActive())
        m_pushSoon.start();
}

// Compares the board, without the parts that change with time alone, to the last one sent and
// stays silent when they are equal. The copy without them serves only for the comparison; clients
// get the full board, with its ages and summary.
void WebBoard::push()
{
    const QJsonObject board = BoardJson::rows(m_station.boardModel());
    // The ages change every second and the page runs them itself: a snapshot goes
    // out when anything else changed.
    QJsonObject unaged = board;
    QJsonArray rows = board.value(QStringLiteral("rows")).toArray();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QJsonObject r = rows.at(i).toObject();
        r.remove(QStringLiteral("seconds"));
        r.remove(QStringLiteral("duration"));
        rows.replace(i, r);
    }
    unaged.insert(QStringLiteral("rows"), rows);
    unaged.remove(QStringLiteral("summary"));
    // QJsonObject keeps its keys sorted, so equal boards give equal bytes and comparing the text
    // is enough.
    const QByteArray signature = QJsonDocument(unaged).toJson(QJsonDocument::Compact);
    if (signature == m_lastBoard)
        return;
    m_lastBoard = signature;
    sendAll(board, true);
}

// The limits look at what is already waiting, not at the new text. With 300 KiB waiting, a board
// is only noted in m_boardOwed while a reminder is still queued; with more than 8 MiB nothing is
// queued and false tells the caller to cut the client off. A held-back board returns true, because
// the client stays connected.
bool WebBoard::send(QWebSocket *socket, const QString &text, bool board)
{
    const qint64 waiting = socket->bytesToWrite();
    if (waiting > kMaxBacklog)
        return false;
    if (board) {
        if (waiting > kBoardBacklog) {
            m_boardOwed.insert(socket);
            return true;
        }
        m_boardOwed.remove(socket);
    }
    socket->sendTextMessage(text);
    return true;
}

void WebBoard::sendTo(QWebSocket *socket, const QJsonObject &message, bool board)
{
    if (!send(socket, QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)), board))
        cutOff(socket);
}

void WebBoard::sendAll(const QJsonObject &message, bool board)
{
    if (m_clients.empty())
        return;
    // The text is made once and shared by all clients.
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    // Clients that are too far behind are collected first and cut off after the loop, because
    // cutOff() erases from m_clients and would invalidate the iteration.
    std::vector<QWebSocket *> behind;
    for (const Client &client : m_clients) {
        if (!send(client.socket, text, board))
            behind.push_back(client.socket);
    }
    for (QWebSocket *socket : behind)
        cutOff(socket);
}

void WebBoard::remind(const BoardRow &row, const QString &sound)
{
    Q_UNUSED(sound)
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("reminder")},
                        {QStringLiteral("row"), BoardJson::row(m_station.boardModel(), row)}};
    // Sent as an ordinary message, not as a board: a reminder is not repeated by a later snapshot,
    // so it must not be skipped when the client is slow.
    sendAll(message);
}

void WebBoard::databaseChanged(bool waiting)
{
    // Kept as well as sent, because the heartbeat and each new socket report it again.
    m_databaseOk = !waiting;
    sendAll(BoardJson::database(m_databaseOk, m_station.statusText()));
}

// The activity log keeps 50 characters of a line: the reason comes first, the address last.
void WebBoard::log(const QString &text) const
{
    // noquote() keeps the line as written; otherwise a QString would be logged in quotes with its
    // special characters escaped.
    qCInfo(lcWeb).noquote() << text;
    modAudit::LogActivity(m_station.Connection().get(), text);
}
