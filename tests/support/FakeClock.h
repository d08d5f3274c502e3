#pragma once

#include "platform/Clock.h"

#include <QMutex>
#include <QMutexLocker>

// A clock that moves only when the test moves it. Read from the station's
// database thread too, so it is guarded.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))) : m_now{std::move(start)} {}
    QDateTime now() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_now;
    }
    qint64 monotonicMs() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_monotonic;
    }
    void advance(qint64 ms)
    {
        QMutexLocker lock(&m_mutex);
        m_now = m_now.addMSecs(ms);
        m_monotonic += ms;
    }

private:
    mutable QMutex m_mutex;
    QDateTime m_now;
    qint64 m_monotonic{0};
};
