/*
 * Gives tests three ways to reach a web server: whole HTTP exchanges, a request head sent byte for
 * byte, and a WebSocket that records what it hears. login() builds a form and sends it through
 * request(); the token that sessionToken() cuts from the answer can then be handed to Socket,
 * which sends it back as the cookie. The waits run the thread's event loop, so a server in the
 * same thread can answer meanwhile. Socket has no wait of its own: its fields change while the
 * caller lets events run.
 */
#include "WebClient.h"

#include "WebBoard.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>

namespace WebClient {

QByteArray Answer::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

QByteArray Answer::sessionToken() const
{
    const QByteArray cookie = header("Set-Cookie");
    const QByteArray prefix = WebBoard::cookieName() + '=';
    // A cookie of another name counts as no session. Otherwise the value runs up to the first
    // attribute: with a prefix of 8 bytes and the first ';' at 51, mid() takes 51 - 8 = 43 bytes.
    if (!cookie.startsWith(prefix))
        return {};
    return cookie.mid(prefix.size(), cookie.indexOf(';') - prefix.size());
}

Answer request(const QByteArray &method, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
               const QByteArray &body, const QSslConfiguration &tls, int timeoutMs)
{
    QNetworkAccessManager manager;
    manager.setCookieJar(nullptr);
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!tls.isNull())
        req.setSslConfiguration(tls);
    for (const auto &h : headers)
        req.setRawHeader(h.first, h.second);
    // The manager is the reply's parent. Declared after it, the reply is deleted first and so is
    // not deleted a second time by its parent.
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(req, method, body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // A reply that has already finished would not signal again, and the wait would then last the
    // full timeout.
    if (!reply->isFinished())
        finished.wait(timeoutMs);
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    for (const auto &pair : reply->rawHeaderPairs())
        answer.headers.append(pair);
    return answer;
}

Answer raw(quint16 port, const QByteArray &requestHead)
{
    // The server may run in this very thread: every wait lets its events run.
    QTcpSocket socket;
    QSignalSpy connected(&socket, &QTcpSocket::connected);
    socket.connectToHost(QHostAddress::LocalHost, port);
    Answer answer;
    if (!connected.wait(5000))
        return answer;
    socket.write(requestHead);
    QByteArray data;
    QSignalSpy ready(&socket, &QTcpSocket::readyRead);
    // The five seconds hold for each arrival, not for the whole answer. The head is parsed again
    // with every new piece until the body is complete, which is why the headers are cleared below.
    while (ready.wait(5000)) {
        data += socket.readAll();
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0)
            continue;
        const QList<QByteArray> lines = data.left(end).split('\n');
        // "HTTP/1.1 404 Not Found" split at its spaces gives 404; value() yields an empty array
        // for a missing part, so a broken status line gives 0.
        answer.status = lines.value(0).split(' ').value(1).toInt();
        answer.headers.clear();
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            const QByteArray name = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            answer.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        if (data.size() - end - 4 >= length) {
            answer.body = data.mid(end + 4, length);
            break;
        }
    }
    return answer;
}

Answer login(const QUrl &base, const QByteArray &password, const QSslConfiguration &tls, const QByteArray &origin)
{
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/x-www-form-urlencoded"}};
    if (!origin.isEmpty())
        headers.append({"Origin", origin});
    // Encoding keeps a space, '&' or '=' inside the one field: "a&b" goes out as password=a%26b.
    return request("POST", base.resolved(QUrl("/login")), headers,
                   "password=" + QUrl::toPercentEncoding(QString::fromUtf8(password)), tls);
}

Socket::Socket(const QUrl &url, const QByteArray &token, const QString &origin, const QSslConfiguration &tls)
    : m_socket{origin}
{
    // The handlers are connected before open(), so no signal of the handshake is missed.
    connect(&m_socket, &QWebSocket::connected, this, [this] { opened = true; });
    connect(&m_socket, &QWebSocket::disconnected, this, [this] {
        closed = true;
        closeCode = int(m_socket.closeCode());
    });
    connect(&m_socket, &QWebSocket::textMessageReceived, this,
            [this](const QString &text) { messages.append(QJsonDocument::fromJson(text.toUtf8()).object()); });
    connect(&m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) { error += m_socket.errorString() + u'\n'; });
    if (!tls.isNull())
        m_socket.setSslConfiguration(tls);
    QNetworkRequest req(url);
    if (!token.isEmpty())
        req.setRawHeader("Cookie", WebBoard::cookieName() + '=' + token);
    m_socket.open(req);
}

QJsonObject Socket::last(const QString &type) const
{
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (messages[i].value("type").toString() == type)
            return messages[i];
    }
    return {};
}

} // namespace WebClient
