#pragma once

#include "calls/CallIntake.h"
#include "settings/AppSettings.h"
#include "station/DatabaseWorker.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QStringList>

#include <functional>

// One row of the live board: a call from the database, or a record that arrived
// and is not on the database's list yet.
struct BoardRow
{
    enum class Origin {
        Loaded,  // read from the database's list of open and lately closed calls
        Stored,  // stored since the last reload, its row not read yet
        NotStored // arrived, not in the database yet (the server is away or busy)
    };

    QString key; // "k<id>" for a loaded call, "stored" or "pending" otherwise
    Origin origin{Origin::Loaded};
    QString pointCode;
    QString name;     // the call point's name (its code when it has none)
    QString callCode; // "NA" assist, "NN" normal
    QDateTime start;
    QDateTime end;               // when it closed; invalid while open
    QDateTime serverTime;        // a loaded call: the server's time of the load
    qint64 startMs{0};           // start and the load's time, in milliseconds since the epoch,
    qint64 serverMs{0};          // so that the ages of thousands of rows are plain arithmetic
    bool cleared{false};         // closed, or its clear arrived
    bool clearNotStored{false};  // its clear arrived and is not stored yet
    qint64 seconds{0};           // how long it has been (was) open, at the last tick
    qint64 shownSeconds{0};      // the duration the board shows
    bool overdue{false};         // open past its call type's overdue time
    bool escalated{false};       // open past its call type's escalation time

    bool open() const { return !cleared; }
    bool assist() const { return callCode == u"NA"; }
};

// What the board is built from: the station's copy of the database's list and
// the records it has not seen there yet.
struct BoardSource
{
    QList<OpenCall> calls;                               // as last read
    QList<CallIntake::PendingRecord> storedNotShown;     // stored since that read
    QList<CallIntake::PendingRecord> pending;            // not stored yet
    std::function<QString(const QString &)> nameOf;      // a call point's name
};

// The live board's rules, for every view of it (the window's list, the relay, a
// web page): which calls it shows and how, their running durations, and which are
// overdue. Three columns: location, start time, duration.
//
// A loaded call's duration runs by the server's time of the load plus the lag the
// station gives (nothing while reloads work, the time since the last load during an
// outage); a record not on the list yet runs by this computer's clock from its
// arrival. A clear not stored yet marks the open row ("NOT STORED", italics, the
// cleared colour); an open record for a point that has an open row is not shown twice.
class BoardModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Location, Initiated, Duration, ColumnCount };
    enum Role {
        KeyRole = Qt::UserRole, // BoardRow::key
        PointCodeRole,
        CallCodeRole,
        OverdueRole,   // bool
        NotStoredRole, // bool: the row's open or clear record is not stored yet
        SecondsRole,   // qint64: how long the call has been open
    };

    explicit BoardModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The columns' captions and the start time's format ("HH:mm" or "h:mm AP").
    void setHeaders(const QStringList &captions);
    void setTimeFormat(const QString &format);
    // The overdue and escalation times by call type (0: never).
    void setReminderSettings(const ReminderSettings &settings);

    // Builds the rows anew; lagMs and now as for tick().
    void rebuild(const BoardSource &source, qint64 lagMs, const QDateTime &now);
    // Brings every open row's age and overdue state up to now: lagMs is added to a
    // loaded call's server time, now is this computer's time. The shown durations
    // do not change (showDurations() does that); rows that became overdue or stopped
    // being so change at once.
    void tick(qint64 lagMs, const QDateTime &now);
    // The shown durations take the ages of the last tick.
    void showDurations();
    // The overdue rows are drawn inverted while on is true (a view blinks them).
    void setBlinkOn(bool on);
    bool blinkOn() const { return m_blinkOn; }

    const QList<BoardRow> &rows() const { return m_rows; }
    int openCount() const;
    int overdueCount() const;
    // The longest wait among the overdue rows, in seconds (0: none).
    qint64 longestOverdue() const;
    // "2 calls overdue, longest 6:12"; empty when none is overdue.
    QString overdueSummary() const;

    // The seconds after which a row's call is overdue, and escalated (0: never).
    qint64 overdueAfter(const BoardRow &row) const;
    qint64 escalateAfter(const BoardRow &row) const;

    // A row's duration column text ("NOT STORED" for a record not stored yet).
    QString durationText(const BoardRow &row) const;
    static QString notStoredText() { return QStringLiteral("NOT STORED"); }
    static QString overdueWord() { return QStringLiteral("OVERDUE"); }

private:
    void updateAges(qint64 lagMs, const QDateTime &now, bool keepCleared);
    bool updateStates(bool tell = true);

    QList<BoardRow> m_rows;
    QStringList m_headers;
    QString m_timeFormat;
    ReminderSettings m_reminders;
    bool m_blinkOn{true};
};
