#pragma once

#include "callpoints/clsCallPoints.h"
#include "calls/CallRecords.h"
#include "calls/clsCallTransactions.h"
#include "calls/clsQueueItem.h"
#include "database/DbConnection.h"
#include "database/ServerClock.h"

#include <QObject>

struct AppSettings;
class Clock;
class SoundPlayer;

// The active-call queue: turns the text from the call controller into
// CallTransactions rows. It plays the call sound, opens a row for a new call,
// closes the point's open row when the clear record arrives, and keeps the
// open-call list that the board draws from.
class clsQueueItems : public QObject
{
    Q_OBJECT

public:
    // What became of one record, for the relay's log and the tests.
    enum class Outcome { Opened, AlreadyOpen, Cleared, NothingToClear, Ignored };
    Q_ENUM(Outcome)

Q_SIGNALS:
    // Once per handled text of at least 6 characters, before any record.
    void CallIn(const QString &CallPoint);
    // After each record whose call code is exactly "NN", "NA" or "NC".
    void Changed();
    void recordHandled(const QString &callCode, const QString &callPointCode, int transId,
                       clsQueueItems::Outcome outcome);

public:
    explicit clsQueueItems(QObject *parent = nullptr);
    ~clsQueueItems() override;
    Q_DISABLE_COPY_MOVE(clsQueueItems)

    // The sound settings are read from here at each call; without settings no sound plays.
    void setSettings(const AppSettings *settings) { m_settings = settings; }
    void setSoundPlayer(SoundPlayer *player) { m_sounds = player; }
    // The station's clock (the computer's when none is set).
    void setClock(const Clock *clock) { m_clock = clock; }
    // Seconds a cleared call stays in the open-call list.
    void setTimeout(int Timeout) { m_timeout = Timeout; }
    // Whether a clear also updates the loaded open-call list (its end and the timed-out
    // rows) at once. A queue whose list is only read right after a reload turns it off:
    // the scan over every loaded row at each clear is what a burst of records cannot pay.
    void setUpdatesLoadedList(bool on) { m_updatesLoadedList = on; }

    // Keeps the connection and Timeout and loads the call point list and the
    // open-call list. False (with lastError) when a load fails.
    bool Init(DbConnectionPtr conn, int Timeout);
    DbConnectionPtr connection() const { return m_conn; }

    struct Result
    {
        bool ok{true};
        qsizetype failedAt{-1}; // where in the text the record that failed begins
        QString error;
    };
    // Handles every record of a received text. A database failure stops at the
    // failing record: the result says where, so the rest can be kept.
    // With a valid arrival time (a journaled text written late) that time is
    // stored as CallStart and CallEnd instead of the server's, no sound plays,
    // and records that begin before `from` were handled already.
    Result ProcessCallPoint(const QString &CallPoint, const QDateTime &arrival = {}, qsizetype from = 0);

    // The alert for a text as it arrives, apart from its storing: CallIn for a
    // text of at least 6 characters and the sound of each NN/NA record in it.
    void announce(const QString &CallPoint, const QList<CallRecords::Record> &records);
    // Stores one record without any alert; `arrival` as for ProcessCallPoint.
    Result storeRecord(const CallRecords::Record &record, const QDateTime &arrival = {});
    // A record stored by another queue (the station's database thread), told to this
    // queue's listeners as storeRecord tells its own: recordHandled, and Changed for a call.
    void noteHandled(const QString &callCode, const QString &callPointCode, int transId, Outcome outcome);
    // Whether the database takes writes now (a write that changes nothing);
    // false with the reason when it is locked, read-only or away.
    bool databaseWritable(QString *error);

    // Reloads the open-call list; false (with lastError) when the query fails.
    bool LoadFromDatabase();
    int Count() const;
    clsCallTransaction &Items(int index);
    int IndexOf(const QString &CallPoint);
    int IndexOfID(int transId);
    // Closes one row that is still open; the end time is the server's (or the given arrival time).
    bool CloseTransaction(int TransactionID, const QDateTime &CallEnd);
    // Drops closed calls whose end lies more than Timeout seconds back from the loaded list.
    void ScanTimeout();

    QString lastError() const { return m_lastError; }
    clsCallPoints &callPoints() { return m_callPoints; }
    clsCallTransactions &openCalls() { return m_openCalls; }

private:
    int OpenCallTransaction(const clsQueueItem &item, const QDateTime &arrival, QString *error);
    QDateTime GetServerTime(QString *error);
    // An arrival time on the server's clock (read once when the difference is not known yet).
    QDateTime storedArrivalTime(const QDateTime &arrival, QString *error);
    bool clearCall(const QString &pointCode, const QDateTime &arrival, int *closedId, QString *error);
    void playSound(const QString &alias);
    QDateTime now() const;

    DbConnectionPtr m_conn;
    int m_timeout{1};
    bool m_updatesLoadedList{true};
    int m_callPointWidth{-1};
    clsCallPoints m_callPoints;
    clsCallTransactions m_openCalls;
    const AppSettings *m_settings{nullptr};
    SoundPlayer *m_sounds{nullptr};
    const Clock *m_clock{nullptr};
    ServerClock m_serverClock;
    QString m_lastError;
};
