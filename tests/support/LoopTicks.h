#pragma once

#include <QTimer>

// Counts the turns of this thread's event loop: a timer that fires whenever the
// thread is free for it. A window whose work runs elsewhere keeps it counting.
class LoopTicks
{
public:
    LoopTicks()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { ++m_count; });
        m_timer.start();
    }
    int count() const { return m_count; }
    void stop() { m_timer.stop(); }

private:
    QTimer m_timer;
    int m_count{0};
};
