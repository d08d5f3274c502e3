#include "DatabaseWorker.h"

#include "database/StatementGuard.h"

#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

namespace {
Q_LOGGING_CATEGORY(lcWorker, "quorvel.station.database")
} // namespace

// Lives on the worker's thread with everything it owns (the connection, the queue
// that writes records, the loaded lists).
class DatabaseWorkerCore : public QObject
{
    Q_OBJECT

public:
    DatabaseWorkerCore(DatabaseWorker *front, const Clock &clock) : m_front{front}, m_queue{this}
    {
        m_queue.setClock(&clock);
        // Its list is read only right after a reload, to make the board's copy.
        m_queue.setUpdatesLoadedList(false);
        connect(&m_queue, &clsQueueItems::recordHandled, this,
                [this](const QString &code, const QString &point, int transId, clsQueueItems::Outcome outcome) {
                    tell([=](DatabaseWorker *front) { Q_EMIT front->recordHandled(code, point, transId, outcome); });
                    if (outcome == clsQueueItems::Outcome::Opened || outcome == clsQueueItems::Outcome::Cleared)
                        notifySoon();
                });
    }
    Q_DISABLE_COPY_MOVE(DatabaseWorkerCore)

    void open(DbConnectionPtr connection, int autoRemove)
    {
        m_conn = std::move(connection);
        m_lost = false;
        if (!m_conn->open()) {
            lose(m_conn->lastError());
            return;
        }
        if (!m_queue.Init(m_conn, autoRemove)) {
            if (!m_conn->isOpen()) {
                lose(m_queue.lastError());
                return;
            }
            qCWarning(lcWorker).noquote() << "Loading the call lists failed:" << m_queue.lastError();
        }
        m_pointNames.clear();
        clsCallPoints &points = m_queue.callPoints();
        for (int i = 0; i < points.Count(); ++i) {
            const QString number = points.numberAt(i);
            if (!m_pointNames.contains(number)) // the first row of a number names it, as the look-up finds it
                m_pointNames.insert(number, points.displayNameAt(i));
        }
        const int process = StatementGuard::serverProcessOf(m_conn->database());
        tell([process, server = m_conn->server()](DatabaseWorker *front) { Q_EMIT front->connected(process, server); });
    }

    void write(const CallRecords::Record &record, const QDateTime &arrival)
    {
        CallIntake::WriteAnswer answer;
        if (!usable()) {
            answer.ok = false;
            answer.error = answer.stateError = QStringLiteral("No database connection");
        } else {
            const auto result = m_queue.storeRecord(record, arrival);
            answer.ok = result.ok;
            answer.error = result.error;
            if (!result.ok && m_conn->lastStatementFault() != DbConnection::StatementFault::Refused) {
                // The database's state (a lock, a full disk, a read-only server), not the record:
                // a probe that changes nothing could still pass, so it is not asked.
                answer.stateError = result.error;
            } else if (!result.ok) {
                answer.databaseTakesWrites = m_queue.databaseWritable(&answer.stateError);
            }
        }
        tell([answer](DatabaseWorker *front) { Q_EMIT front->written(answer); });
        if (!answer.ok)
            loseIfClosed(answer.error);
    }

    void refresh(int autoRemove)
    {
        if (!usable()) {
            tell([](DatabaseWorker *front) { Q_EMIT front->boardFailed(QStringLiteral("No database connection")); });
            loseIfClosed(QStringLiteral("The database connection is closed"));
            return;
        }
        m_queue.setTimeout(autoRemove);
        if (!m_queue.LoadFromDatabase()) {
            const QString error = m_queue.lastError();
            tell([error](DatabaseWorker *front) { Q_EMIT front->boardFailed(error); });
            loseIfClosed(error);
            return;
        }
        BoardSnapshot board;
        board.pointNames = m_pointNames;
        board.calls.reserve(m_queue.Count());
        // The query's own window keeps cleared calls shown for their few seconds.
        for (int i = 0; i < m_queue.Count(); ++i) {
            const clsCallTransaction &row = m_queue.Items(i);
            board.calls.append({row.id(), row.CallPointCode(), row.CallPointDisplay(), row.CallCode(), row.CallStart(),
                                row.CallEnd(), row.ServerDateTime()});
        }
        tell([board = std::move(board)](DatabaseWorker *front) { Q_EMIT front->boardLoaded(board); });
    }

private:
    bool usable() const { return !m_lost && m_conn && m_conn->isOpen(); }

    // Runs on the owner's thread; dropped if the front is gone by then.
    template <typename Fn> void tell(Fn &&fn)
    {
        QMetaObject::invokeMethod(m_front, [front = m_front, fn = std::forward<Fn>(fn)] { fn(front); });
    }

    // Whatever closed the connection (a statement past its time-out, a failed load while
    // it opened), the station hears of it once and reconnects.
    void loseIfClosed(const QString &error)
    {
        if (m_conn && !m_conn->isOpen())
            lose(error);
    }

    void lose(const QString &error)
    {
        if (m_lost)
            return;
        m_lost = true;
        qCInfo(lcWorker).noquote() << "The call path's database connection is lost:" << error;
        tell([error](DatabaseWorker *front) { Q_EMIT front->connectionLost(error); });
    }

    // Other stations hear of a stored change at once, once per burst of records.
    void notifySoon()
    {
        if (m_notifyQueued)
            return;
        m_notifyQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_notifyQueued = false;
            if (usable())
                m_conn->notifyCallsChanged();
        });
    }

    DatabaseWorker *m_front;
    DbConnectionPtr m_conn;
    clsQueueItems m_queue;
    QHash<QString, QString> m_pointNames;
    bool m_lost{true};
    bool m_notifyQueued{false};
};

DatabaseWorker::DatabaseWorker(const Clock &clock, QObject *parent) : QObject(parent)
{
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("StationDatabase"));
    m_core = new DatabaseWorkerCore(this, clock);
    m_core->moveToThread(m_thread);
    // Deleted on its own thread, where its connection was opened.
    connect(m_thread, &QThread::finished, m_core, &QObject::deleteLater);
    m_thread->start();
}

DatabaseWorker::~DatabaseWorker()
{
    // Behind everything asked before: the records of a stop are written first.
    QMetaObject::invokeMethod(m_core, [thread = m_thread] { thread->quit(); });
    m_thread->wait();
}

void DatabaseWorker::open(DbConnectionPtr connection, int autoRemove)
{
    QMetaObject::invokeMethod(m_core, [core = m_core, connection = std::move(connection), autoRemove] {
        core->open(connection, autoRemove);
    });
}

void DatabaseWorker::write(const CallRecords::Record &record, const QDateTime &arrival)
{
    QMetaObject::invokeMethod(m_core, [core = m_core, record, arrival] { core->write(record, arrival); });
}

void DatabaseWorker::refresh(int autoRemove)
{
    QMetaObject::invokeMethod(m_core, [core = m_core, autoRemove] { core->refresh(autoRemove); });
}

#include "DatabaseWorker.moc"
