#include "ServerClock.h"

namespace {
// The server answers a wall clock without a zone: its digits, read as if they were UTC.
qint64 wallClockMs(const QDateTime &serverTime)
{
    return QDateTime(serverTime.date(), serverTime.time(), Qt::UTC).toMSecsSinceEpoch();
}
} // namespace

void ServerClock::noteServerTime(const QDateTime &serverNow, const QDateTime &stationNow)
{
    if (!serverNow.isValid() || !stationNow.isValid())
        return;
    // The station's side is an instant, so a daylight saving change at the station between
    // noting and converting does not shift the result.
    const qint64 offset = wallClockMs(serverNow) - stationNow.toMSecsSinceEpoch();
    // The built-in database tells its time in whole seconds, cut, not rounded: a
    // difference of less than that is the engine's precision, not the clocks'.
    constexpr qint64 precisionMs = 1500;
    m_offsetMs = qAbs(offset) < precisionMs ? 0 : offset;
}

QDateTime ServerClock::toServerTime(const QDateTime &stationTime) const
{
    if (!m_offsetMs || !stationTime.isValid())
        return {};
    return QDateTime::fromMSecsSinceEpoch(stationTime.toMSecsSinceEpoch() + *m_offsetMs, Qt::UTC);
}
