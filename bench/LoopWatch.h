#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

// The longest the calling thread's event loop was held up: a timer due every
// millisecond notes the longest gap between two of its ticks. A loop that runs
// freely ticks every millisecond or so; one busy for 600 ms shows a gap of 600 ms.
class LoopWatch
{
public:
    LoopWatch()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, &m_tick, [this] {
            const double gap = double(m_since.nsecsElapsed()) / 1e6;
            if (gap > m_longestMs) {
                m_longestMs = gap;
                m_longestEndedMs = double(m_phase.nsecsElapsed()) / 1e6;
            }
            m_since.start();
        });
        reset();
        m_tick.start();
    }
    Q_DISABLE_COPY_MOVE(LoopWatch)

    // Starts a new measure from now.
    void reset()
    {
        m_longestMs = 0;
        m_longestEndedMs = 0;
        m_since.start();
        m_phase.start();
    }
    // The longest gap so far, including the one under way.
    double longestMs() const { return std::max(m_longestMs, double(m_since.nsecsElapsed()) / 1e6); }
    // When the longest gap ended, in ms from the last reset().
    double longestEndedMs() const { return m_longestEndedMs; }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    QElapsedTimer m_phase;
    double m_longestMs{0};
    double m_longestEndedMs{0};
};
