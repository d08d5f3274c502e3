#pragma once

#include "DbConnection.h"

#include <QMutex>
#include <QQueue>
#include <QVariantList>
#include <QWaitCondition>

#include <chrono>

class QThread;

// Writes the activity log's lines on a thread of its own, one after the other in the
// order they came, each over a connection of its own to its caller's database: no
// caller waits for a lock, a stalled server or a connection time-out.
class ActivityWriter
{
public:
    // The process's one writer, started with its first line. It is never destroyed: a
    // line still waiting on a database that does not answer must not hold up the end
    // of the process, which ends the thread with it.
    static ActivityWriter &instance();
    Q_DISABLE_COPY_MOVE(ActivityWriter)

    // Queues an insert of the activity row over target, a closed connection that the
    // writer opens, uses and closes on its own thread.
    void queue(DbConnectionPtr target, const QVariantList &values);
    // Waits up to limit for every line queued so far to be written or given up; true
    // when none is left.
    bool waitUntilWritten(std::chrono::milliseconds limit);

private:
    struct Line
    {
        DbConnectionPtr target;
        QVariantList values;
    };

    ActivityWriter();
    ~ActivityWriter() = default;
    void run();
    static void write(Line &line);

    QMutex m_mutex;
    QWaitCondition m_queued;
    QWaitCondition m_written;
    QQueue<Line> m_lines;
    bool m_writing{false};
    QThread *m_thread{nullptr};
};
