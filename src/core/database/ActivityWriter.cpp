/*
 * Lets callers hand over rows under a mutex and go on at once, while one background thread takes
 * the rows out in turn and does the slow database work with the mutex released. m_mutex guards the
 * queue and m_writing. One wait condition wakes the thread when a row arrives, the other wakes
 * those waiting for the queue to drain. A row that cannot be written is logged at debug level and
 * dropped.
 */
#include "ActivityWriter.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QThread>

namespace {
Q_LOGGING_CATEGORY(lcAudit, "quorvel.audit", QtInfoMsg)
} // namespace

ActivityWriter &ActivityWriter::instance()
{
    static ActivityWriter *const writer = new ActivityWriter;
    return *writer;
}

ActivityWriter::ActivityWriter()
{
    m_thread = QThread::create([this] { run(); });
    m_thread->setObjectName(QStringLiteral("activity log"));
    m_thread->start();
}

void ActivityWriter::queue(DbConnectionPtr target, const QVariantList &values)
{
    const QMutexLocker lock(&m_mutex);
    m_lines.enqueue({std::move(target), values});
    m_queued.wakeOne();
}

bool ActivityWriter::waitUntilWritten(std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    QMutexLocker lock(&m_mutex);
    // A line leaves the queue before it is written, so an empty queue alone is not enough;
    // m_writing covers the one in hand.
    while (!m_lines.isEmpty() || m_writing) {
        if (!m_written.wait(&m_mutex, deadline))
            break;
    }
    return m_lines.isEmpty() && !m_writing;
}

void ActivityWriter::run()
{
    QMutexLocker lock(&m_mutex);
    for (;;) {
        while (m_lines.isEmpty())
            m_queued.wait(&m_mutex);
        Line line = m_lines.dequeue();
        m_writing = true;
        lock.unlock();
        write(line);
        lock.relock();
        m_writing = false;
        m_written.wakeAll();
    }
}

void ActivityWriter::write(Line &line)
{
    DbConnection &conn = *line.target;
    if (!conn.open()) {
        qCDebug(lcAudit) << "Activity not logged: no connection";
    } else if (const auto r = conn.run(Sql::Id::InsertActivity, line.values); !r.ok()) {
        qCDebug(lcAudit).noquote() << "Activity not logged:" << r.error;
    }
    // Closed and dropped here: a Qt SQL connection ends on the thread that used it.
    conn.close();
    line.target.reset();
}
