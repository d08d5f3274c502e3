#pragma once

#include <QDateTime>

#include <optional>

// The difference between the database server's clock and this station's.
// Live calls store the server's time; a call written late stores its arrival
// time (station clock) moved onto the server's clock, so both kinds of row
// agree even when the server and the station keep different time zones.
class ServerClock
{
public:
    // Notes a time just read from the server and the station's time at that moment.
    void noteServerTime(const QDateTime &serverNow, const QDateTime &stationNow);
    // Forgets the difference, as after a change of server.
    void forget() { m_offsetMs.reset(); }
    bool isKnown() const { return m_offsetMs.has_value(); }
    // Server wall clock minus station time, in milliseconds (0 while unknown).
    qint64 offsetMs() const { return m_offsetMs.value_or(0); }

    // The server's wall clock at the station time given; invalid while the difference is unknown.
    // The result carries the wall clock in UTC form so that no station time-zone rule (a daylight
    // saving gap) moves it on its way to the database.
    QDateTime toServerTime(const QDateTime &stationTime) const;

private:
    std::optional<qint64> m_offsetMs;
};
