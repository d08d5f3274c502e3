#pragma once

#include <QByteArray>
#include <QHash>

class Clock;

// The web board's logins: random tokens, each valid until its expiry on the
// station's monotonic clock. Only the tokens handed out here are accepted.
class WebSessions
{
public:
    explicit WebSessions(const Clock &clock);

    void setLifetimeMs(qint64 ms) { m_lifetimeMs = ms; }
    qint64 lifetimeMs() const { return m_lifetimeMs; }

    // A new session's token: 32 bytes of the system's random generator, Base64url.
    QByteArray create();
    // Whether token names a session that has not expired (an expired one is forgotten).
    bool isValid(const QByteArray &token);
    // Ends a session; false when there was none.
    bool end(const QByteArray &token);
    int count() const { return int(m_expiry.size()); }

    // The most sessions kept: the oldest ones make room for a new one.
    static constexpr int kMaxSessions = 1000;

private:
    void dropExpired();

    const Clock &m_clock;
    qint64 m_lifetimeMs{12LL * 3600 * 1000};
    QHash<QByteArray, qint64> m_expiry; // token -> monotonic expiry
};
