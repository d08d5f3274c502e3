#pragma once

#include <QDateTime>
#include <QElapsedTimer>

// The station's own time: the wall clock of arrival times and time-outs, and a
// monotonic clock for intervals. Tests give a clock they move by hand.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds from an arbitrary start; never goes back.
    virtual qint64 monotonicMs() const = 0;

    // The computer's clocks.
    static const Clock &system();
};

class SystemClock final : public Clock
{
public:
    SystemClock() { m_elapsed.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override { return m_elapsed.elapsed(); }

private:
    QElapsedTimer m_elapsed;
};

inline const Clock &Clock::system()
{
    static const SystemClock clock;
    return clock;
}
