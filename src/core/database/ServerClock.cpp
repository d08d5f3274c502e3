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
    m_offsetMs = wallClockMs(serverNow) - stationNow.toMSecsSinceEpoch();
}

QDateTime ServerClock::toServerTime(const QDateTime &stationTime) const
{
    if (!m_offsetMs || !stationTime.isValid())
        return {};
    return QDateTime::fromMSecsSinceEpoch(stationTime.toMSecsSinceEpoch() + *m_offsetMs, Qt::UTC);
}
