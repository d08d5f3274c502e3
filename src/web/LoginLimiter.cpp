/*
 * Counts wrong passwords per client address and tells how long that address must wait, measured on
 * the monotonic clock. The caller asks waitMs() before it checks a password, then reports the
 * outcome through failed() or succeeded(), which change or remove the record kept under the
 * address's text.
 */
#include "LoginLimiter.h"

#include "platform/Clock.h"

#include <algorithm>

namespace {

// IPv4 clients of a dual-stack socket come as ::ffff:a.b.c.d: one record either way.
QString keyOf(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

LoginLimiter::LoginLimiter(const Clock &clock) : m_clock{clock} {}

qint64 LoginLimiter::waitMs(const QHostAddress &address) const
{
    const auto it = m_records.constFind(keyOf(address));
    if (it == m_records.cend())
        return 0;
    return std::max<qint64>(0, it->lockedUntil - m_clock.monotonicMs());
}

void LoginLimiter::failed(const QHostAddress &address)
{
    const qint64 now = m_clock.monotonicMs();
    forgetOld(now);
    Record &r = m_records[keyOf(address)];
    r.lastSeen = now;
    r.failures.removeIf([now](qint64 t) { return now - t >= kWindowMs; });
    r.failures.append(now);
    if (r.failures.size() >= kAttempts) {
        // The lock doubles with each earlier lock-out: 60 s for the first, 120 s for the second,
        // 1,920 s for the sixth, and 3,600 s from the seventh on. Capping the shift at 10 keeps it
        // from overflowing.
        const qint64 lock = std::min(kLongestLockMs, kFirstLockMs << std::min(r.lockouts, 10));
        r.lockedUntil = now + lock;
        ++r.lockouts;
        r.failures.clear();
    }
}

void LoginLimiter::succeeded(const QHostAddress &address)
{
    m_records.remove(keyOf(address));
}

void LoginLimiter::forgetOld(qint64 now)
{
    // Addresses quiet for longer than the longest lock-out start afresh.
    if (m_records.size() < 4096)
        return;
    m_records.removeIf([now](const auto &entry) {
        return now - entry.value().lastSeen > kLongestLockMs && now >= entry.value().lockedUntil;
    });
}
