#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>
#include <QWebSocket>

#include <memory>

// The web board's clients for tests: one HTTP exchange at a time, answered in
// full, and a WebSocket that keeps every message it received.
namespace WebClient {

struct Answer
{
    int status{0};
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray &name) const;
    // The session token a Set-Cookie header gave, or empty.
    QByteArray sessionToken() const;
};

// Sends one request with QNetworkAccessManager (redirects are not followed, no cookie jar)
// and waits up to timeoutMs for the answer (status 0 without one).
Answer request(const QByteArray &method, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers = {},
               const QByteArray &body = {}, const QSslConfiguration &tls = {}, int timeoutMs = 15000);
// Sends one request line as it is written, over a plain socket: for paths no URL class would keep.
Answer raw(quint16 port, const QByteArray &requestHead);
// Logs in with password; the answer carries the session's cookie when it succeeded.
Answer login(const QUrl &base, const QByteArray &password, const QSslConfiguration &tls = {},
             const QByteArray &origin = {});

class Socket : public QObject
{
    Q_OBJECT

public:
    // Connects to the board's socket under base (ws:// or wss://) with this cookie and Origin.
    Socket(const QUrl &url, const QByteArray &token, const QString &origin, const QSslConfiguration &tls = {});
    QWebSocket &socket() { return m_socket; }
    QList<QJsonObject> messages;
    bool opened{false};
    bool closed{false};
    int closeCode{0};
    QString error; // why the socket failed (a refused handshake names the HTTP status)
    // The last message of this type, or an empty object.
    QJsonObject last(const QString &type) const;

private:
    QWebSocket m_socket;
};

} // namespace WebClient
