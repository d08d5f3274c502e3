#pragma once

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <algorithm>

// The longest the calling thread's event loop went without returning to wait for
// events: from each wake-up to the next moment it is about to block. Time spent
// waiting for events counts for nothing.
class LoopWatch
{
public:
    LoopWatch()
    {
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
        m_awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [this] {
            if (!m_running.isValid())
                m_running.start();
        });
        m_block = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [this] {
            if (m_running.isValid())
                m_longestMs = std::max(m_longestMs, double(m_running.nsecsElapsed()) / 1e6);
            m_running.invalidate();
        });
    }
    ~LoopWatch()
    {
        QObject::disconnect(m_awake);
        QObject::disconnect(m_block);
    }
    Q_DISABLE_COPY_MOVE(LoopWatch)

    // Starts a new measure; the iteration under way counts from now.
    void reset()
    {
        m_longestMs = 0;
        m_running.start();
    }
    // The longest iteration so far, including the one under way.
    double longestMs() const
    {
        return std::max(m_longestMs, m_running.isValid() ? double(m_running.nsecsElapsed()) / 1e6 : 0.0);
    }

private:
    QMetaObject::Connection m_awake;
    QMetaObject::Connection m_block;
    QElapsedTimer m_running;
    double m_longestMs{0};
};
