/*
 * Runs a worker object on its own thread that holds one database connection and turns what it sees
 * there into signals, which reach the owner's thread as queued calls. One timer drives the worker:
 * without a connection a tick tries to open one, with one it reads the SQLite counter or probes
 * the server. Starting and stopping from outside only posts a call to the worker's event loop, so
 * both return before anything has happened.
 */
#include "ChangeWatcher.h"

#include "DbConnection.h"
#include "DbTimeouts.h"

#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QTimer>

namespace {
Q_LOGGING_CATEGORY(lcWatcher, "quorvel.database.watcher", QtInfoMsg)
} // namespace

// Lives on the watcher's thread and owns the connection there: Qt's SQL
// connections belong to the thread that opened them.
class ChangeWatcherWorker : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void changed();
    void watchingChanged(bool watching);

public:
    ChangeWatcherWorker() = default;
    Q_DISABLE_COPY_MOVE(ChangeWatcherWorker)

    void start(const QString &connectionString, const std::optional<QString> &password)
    {
        stop();
        m_connectionString = connectionString;
        m_password = password;
        // Makes the first successful open of this database count as a start, not as the end of an
        // outage, so it reports no change.
        m_everOpened = false;
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &ChangeWatcherWorker::tick);
        tick();
    }

    void stop()
    {
        delete m_timer;
        m_timer = nullptr;
        if (m_conn) {
            m_conn.reset();
            Q_EMIT watchingChanged(false);
        }
    }

private:
    void tick()
    {
        if (!m_conn) {
            open();
            return;
        }
        if (m_conn->engine() == Engine::Sqlite)
            readCounter();
        else
            probe();
    }

    void open()
    {
        auto conn = std::make_unique<DbConnection>();
        conn->setConnectionString(m_connectionString);
        if (m_password)
            conn->setPassword(*m_password);
        if (!conn->open()) {
            qCDebug(lcWatcher).noquote() << "Cannot watch for changes yet:" << conn->lastError();
            m_timer->start(DbTimeouts::kWatcherReopenMs);
            return;
        }
        const Engine engine = conn->engine();
        if (engine == Engine::SqlServer) {
            // Nothing to listen to: the station's periodic rebuild covers SQL Server.
            m_timer->stop();
            // m_conn stays empty and conn closes on return. With the timer stopped, nothing more
            // happens until the next start().
            return;
        }
        if (engine == Engine::PostgreSql) {
            QSqlDriver *driver = conn->database().driver();
            const QString channel = Sql::text(engine, Sql::Id::ListenCallsChanged);
            // The subscription belongs to this server session, so each new connection has to
            // subscribe again before it is kept.
            if (!driver->subscribeToNotification(channel)) {
                qCWarning(lcWatcher).noquote() << "Cannot listen for call changes:" << driver->lastError().text();
                m_timer->start(DbTimeouts::kWatcherReopenMs);
                return;
            }
            connect(driver, &QSqlDriver::notification, this, [this] { Q_EMIT changed(); });
            m_timer->start(DbTimeouts::kWatcherProbeMs);
        } else {
            m_timer->start(DbTimeouts::kChangePollMs);
        }
        m_conn = std::move(conn);
        // A count is comparable only within one connection. After this reset the next reading sets
        // a new baseline.
        m_counter.reset();
        if (engine == Engine::Sqlite)
            readCounter();
        Q_EMIT watchingChanged(true);
        // Changes made while the connection was away were not announced.
        if (m_everOpened)
            Q_EMIT changed();
        m_everOpened = true;
    }

    void readCounter()
    {
        auto r = m_conn->run(Sql::Id::DataVersion);
        if (!r.ok() || !r.query.next()) {
            lost(r.error);
            return;
        }
        const qint64 counter = r.query.value(0).toLongLong();
        r.query.finish();
        // The counter moves only for commits of other connections: this one never writes.
        const bool moved = m_counter && *m_counter != counter;
        m_counter = counter;
        // With no baseline, a reading of 7 reports nothing; a later 9 reports one change, however
        // many commits lie between.
        if (moved)
            Q_EMIT changed();
    }

    void probe()
    {
        // The answer itself is not used: the statement only shows whether the link still works, as
        // a listening connection may otherwise stay silent after a loss.
        auto r = m_conn->run(Sql::Id::ServerTime);
        if (!r.ok())
            lost(r.error);
    }

    void lost(const QString &why)
    {
        qCDebug(lcWatcher).noquote() << "Change watcher connection lost:" << why;
        m_conn.reset();
        Q_EMIT watchingChanged(false);
        // Restarting the timer replaces the polling or probing interval, and the next tick finds
        // no connection and calls open().
        m_timer->start(DbTimeouts::kWatcherReopenMs);
    }

    QString m_connectionString;
    std::optional<QString> m_password;
    std::unique_ptr<DbConnection> m_conn;
    std::optional<qint64> m_counter;
    QTimer *m_timer{nullptr};
    bool m_everOpened{false};
};

ChangeWatcher::ChangeWatcher(QObject *parent) : QObject(parent)
{
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("ChangeWatcher"));
    m_worker = new ChangeWatcherWorker;
    m_worker->moveToThread(m_thread);
    // The deferred delete runs on the worker's thread as it ends, so the timer and the connection
    // go where they were used.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &ChangeWatcherWorker::changed, this, &ChangeWatcher::changed);
    // With this as context the lambda runs on the owner's thread, which is where m_watching is
    // written.
    connect(m_worker, &ChangeWatcherWorker::watchingChanged, this, [this](bool watching) {
        m_watching = watching;
        Q_EMIT watchingChanged(watching);
    });
    m_thread->start();
}

ChangeWatcher::~ChangeWatcher()
{
    stop();
    m_thread->quit();
    // A QThread must not be destroyed while it runs, and m_thread is a child of this object. An
    // attempt to connect that is under way is waited for here.
    m_thread->wait();
}

void ChangeWatcher::start(const QString &connectionString, const std::optional<QString> &password)
{
    // The lambda holds copies, since the caller's strings may be gone when it runs.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, connectionString, password] {
        worker->start(connectionString, password);
    });
}

void ChangeWatcher::stop()
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->stop(); });
}

#include "ChangeWatcher.moc"
