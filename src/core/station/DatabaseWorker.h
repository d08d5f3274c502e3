#pragma once

#include "calls/CallIntake.h"
#include "calls/CallRecords.h"
#include "calls/clsQueueItems.h"
#include "database/DbConnection.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class Clock;
class QThread;
class DatabaseWorkerCore;

// One row of the board as the database held it at a load.
struct OpenCall
{
    int id{0};
    QString pointCode;
    QString display; // the point's name when the call was stored
    QString callCode;
    QDateTime start;
    QDateTime end;        // the zero date while the call is open
    QDateTime serverTime; // the server's time at the load
};

// What the board draws: a copy of the open calls and the call points' names.
struct BoardSnapshot
{
    QList<OpenCall> calls;
    QHash<QString, QString> pointNames; // call point code -> display name
};

// The station's call path on a thread of its own: it owns the connection that
// stores the records and loads the open-call list, so a server that stops
// answering holds up this thread and never the window's. A Qt SQL connection
// belongs to the thread that opened it: the connection is opened there and never
// touched from elsewhere. Everything here is asked for by queued calls and
// answered by signals on the owner's thread, in the order asked.
//
// A statement that leaves the connection closed (an error on a lost connection, a
// time-out) makes it lost: connectionLost is sent once, every later request is
// answered at once as failed, until open() is asked again.
class DatabaseWorker : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    // The connection opened and the call point list was read; serverProcess is the
    // PostgreSQL process serving it (-1 on the other engines), server the server it is
    // on (DbConnection::server()).
    void connected(int serverProcess, const QString &server);
    // The connection could not be opened, or a statement left it closed.
    void connectionLost(const QString &error);
    // The answer to write(), one for each, in order.
    void written(const CallIntake::WriteAnswer &answer);
    // What a write did (sent before its answer).
    void recordHandled(const QString &callCode, const QString &callPointCode, int transId,
                       clsQueueItems::Outcome outcome);
    // The answer to refresh(): the open calls, or nothing when they could not be read.
    void boardLoaded(const BoardSnapshot &board);
    void boardFailed(const QString &error);

public:
    explicit DatabaseWorker(const Clock &clock, QObject *parent = nullptr);
    // Lets the thread finish what it was asked (the last records of a stop) and ends it.
    ~DatabaseWorker() override;
    Q_DISABLE_COPY_MOVE(DatabaseWorker)

    // Takes over the connection (not opened yet: opened on the worker's thread) and
    // reads the call points; autoRemove is the seconds a cleared call stays on the board.
    void open(DbConnectionPtr connection, int autoRemove);
    // Stores one record (an invalid arrival: a live call, stored with the server's time).
    void write(const CallRecords::Record &record, const QDateTime &arrival);
    // Reloads the open calls.
    void refresh(int autoRemove);

private:
    QThread *m_thread{nullptr};
    DatabaseWorkerCore *m_core{nullptr};
};
