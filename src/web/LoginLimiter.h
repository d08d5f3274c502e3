#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>

class Clock;

// Login attempts per client address: a few wrong passwords within a minute lock
// the address out for a while, and each further lock-out lasts twice as long
// as the one before. A right password clears the address's record.
class LoginLimiter
{
public:
    explicit LoginLimiter(const Clock &clock);

    static constexpr int kAttempts = 5;             // wrong passwords allowed ...
    static constexpr qint64 kWindowMs = 60 * 1000;  // ... within this time
    static constexpr qint64 kFirstLockMs = 60 * 1000;
    static constexpr qint64 kLongestLockMs = 3600 * 1000;

    // How long the address must still wait before it may try again (0: it may try now).
    qint64 waitMs(const QHostAddress &address) const;
    void failed(const QHostAddress &address);
    void succeeded(const QHostAddress &address);

private:
    struct Record
    {
        QList<qint64> failures; // monotonic times within the window
        qint64 lockedUntil{0};
        int lockouts{0};
        qint64 lastSeen{0};
    };
    void forgetOld(qint64 now);

    const Clock &m_clock;
    QHash<QString, Record> m_records;
};
