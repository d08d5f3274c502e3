#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QThread;
class ChangeWatcherWorker;

// Tells a station at once when another station changed the calls, so its board
// is rebuilt without waiting for the next periodic rebuild. On PostgreSQL it
// listens for the notice DbConnection::notifyCallsChanged() sends; on the
// built-in database it reads the file's change counter a few times a second; on
// SQL Server it watches nothing and the periodic rebuild does the work.
//
// The watcher holds its own connection on a thread of its own, so a slow or
// lost server never holds up its owner; it reopens the connection after an
// outage and then reports a change, since notices may have been missed.
class ChangeWatcher : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    // Something may have changed: rebuild from the database.
    void changed();
    // The watcher's connection opened (true) or was lost (false).
    void watchingChanged(bool watching);

public:
    explicit ChangeWatcher(QObject *parent = nullptr);
    ~ChangeWatcher() override;
    Q_DISABLE_COPY_MOVE(ChangeWatcher)

    // Starts watching the database the connection string names (a password given
    // apart replaces the string's); a second call watches the new database instead.
    void start(const QString &connectionString, const std::optional<QString> &password = std::nullopt);
    void stop();
    bool isWatching() const { return m_watching; }

private:
    QThread *m_thread{nullptr};
    ChangeWatcherWorker *m_worker{nullptr};
    bool m_watching{false};
};
