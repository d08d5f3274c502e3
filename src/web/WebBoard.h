#pragma once

#include "LoginLimiter.h"
#include "WebSessions.h"
#include "platform/Result.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QJsonObject>
#include <QSet>
#include <QTimer>

#include <memory>
#include <vector>

class Clock;
class QWebSocket;
class Station;
struct BoardRow;

// The live board for browsers: one page (built into the program), a WebSocket
// that pushes the board model's rows, reminders and the station's database
// state, and a login in front of both. Read-only: no request changes a call, a
// call point or a setting.
//
// A WebSocket request is checked (path, Origin, session) before Qt's server
// upgrades it; one that fails is answered 401 or 403 and never becomes a socket.
class WebBoard : public QAbstractHttpServer
{
    Q_OBJECT

public:
    struct Options
    {
        QHostAddress address{QHostAddress::LocalHost};
        quint16 port{0};         // 0: any free port (see port())
        QString certificateFile; // PEM; with keyFile: HTTPS and WSS
        QString keyFile;
        bool insecure{false};    // plain HTTP on an address other than loopback
        int sessionHours{12};
    };

    WebBoard(Station &station, const Clock &clock, QObject *parent = nullptr);
    ~WebBoard() override;
    Q_DISABLE_COPY_MOVE(WebBoard)

    // Reads the board password's hash and listens. Fails with the reason when no
    // board password is set, the certificate or key cannot be read, plain HTTP
    // is asked for an address other than loopback without insecure, or the
    // address cannot be listened on.
    Status start(const Options &options);
    // The same with the password's hash read beforehand (by a job of the caller's:
    // the desktop station reads no database on its window's thread).
    Status start(const Options &options, const QString &passwordHash);
    quint16 port() const { return m_port; }
    bool tls() const { return m_tls; }
    // "http://127.0.0.1:8080"; the origin pages and sockets must come from is this, with the Host they asked.
    QString url() const;

    int sessionCount() const { return m_sessions.count(); }
    int clientCount() const { return int(m_clients.size()); }

    // Bounds on what a client may send.
    static constexpr qsizetype kMaxLoginBody = 1024;
    static constexpr qsizetype kMaxSocketMessage = 1024;
    // Bounds on what may wait to be sent to one client. Past the first, a board is not queued
    // behind the others: each board is whole, so the client gets the latest once it has drained.
    // Past the second the client is cut off: a device asleep or out of reach that never closed.
    static constexpr qint64 kBoardBacklog = 256 * 1024;
    static constexpr qint64 kMaxBacklog = 8 * 1024 * 1024;
    // The most bytes waiting to be sent to any one client.
    qint64 largestBacklog() const;
    static QByteArray cookieName() { return QByteArrayLiteral("quorvel_session"); }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Client
    {
        QWebSocket *socket{nullptr};
        QByteArray token;
    };

    void login(const QHttpServerRequest &request, QTcpSocket *socket);
    void logout(const QHttpServerRequest &request, QTcpSocket *socket, const QByteArray &token);
    void acceptSockets();
    void accept(QWebSocket *socket);
    void drop(QWebSocket *socket, int closeCode, const QString &reason);
    void schedulePush();
    void push();
    // Queues text for the socket within the bounds above; false when the client is past the last.
    bool send(QWebSocket *socket, const QString &text, bool board);
    void sendTo(QWebSocket *socket, const QJsonObject &message, bool board = false);
    void sendAll(const QJsonObject &message, bool board = false);
    void cutOff(QWebSocket *socket);
    void remind(const BoardRow &row, const QString &sound);
    void databaseChanged(bool waiting);
    bool originAllowed(const QByteArray &origin, const QByteArray &host) const;
    static bool isUpgrade(const QHttpServerRequest &request);
    // Why a WebSocket request is refused (empty: it may be upgraded).
    QString socketRefusal(const QHttpServerRequest &request);
    QString socketRefusal(const QString &path, const QByteArray &origin, const QByteArray &host,
                          const QByteArray &cookies);
    QByteArray sessionCookie(const QByteArray &token, qint64 maxAgeSeconds) const;
    void log(const QString &text) const;

    Station &m_station;
    const Clock &m_clock;
    WebSessions m_sessions;
    LoginLimiter m_limiter;
    QString m_passwordHash;
    quint16 m_port{0};
    bool m_tls{false};
    QHostAddress m_address;
    std::vector<Client> m_clients;
    QSet<QWebSocket *> m_boardOwed; // clients a board was held back from until they drain
    QTimer m_pushSoon;  // coalesces the model's changes into one snapshot
    QTimer m_heartbeat; // tells the pages the link is alive while nothing changes
    QByteArray m_lastBoard;
    bool m_databaseOk{true};
};
