#include "DbJobQueue.h"

#include <QThread>

// Lives on the queue's thread and owns the connection there.
class DbJobWorker : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void answered(const std::function<void()> &answer);

public:
    DbJobWorker() = default;
    Q_DISABLE_COPY_MOVE(DbJobWorker)

    void setConnection(DbConnectionPtr conn)
    {
        // The old one is closed here, on the thread that opened it.
        m_conn = std::move(conn);
    }

    void runJob(const DbJobQueue::Job &job)
    {
        if (m_conn && !m_conn->isOpen())
            m_conn->open();
        Q_EMIT answered(job(m_conn));
    }

    void finish()
    {
        m_conn.reset();
        thread()->quit();
    }

private:
    DbConnectionPtr m_conn;
};

DbJobQueue::DbJobQueue(QObject *parent) : QObject(parent)
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("DbJobQueue"));
    m_worker = new DbJobWorker;
    m_worker->moveToThread(m_thread);
    // Both go once the thread has run every job, which may be after the queue is gone.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    connect(m_worker, &DbJobWorker::answered, this, &DbJobQueue::answer);
    m_thread->start();
}

DbJobQueue::~DbJobQueue()
{
    // After the jobs given so far; their answers find no queue and are dropped.
    QMetaObject::invokeMethod(m_worker, &DbJobWorker::finish, Qt::QueuedConnection);
}

void DbJobQueue::setConnection(const DbConnectionPtr &conn, int statementMs)
{
    DbConnectionPtr sibling = conn ? conn->makeSibling(statementMs) : nullptr;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, sibling = std::move(sibling)]() mutable { worker->setConnection(std::move(sibling)); },
        Qt::QueuedConnection);
}

void DbJobQueue::post(Job job)
{
    if (m_pending++ == 0)
        Q_EMIT busyChanged(true);
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, job = std::move(job)] { worker->runJob(job); }, Qt::QueuedConnection);
}

void DbJobQueue::answer(const std::function<void()> &answer)
{
    answer();
    if (--m_pending == 0)
        Q_EMIT busyChanged(false);
}

#include "DbJobQueue.moc"
