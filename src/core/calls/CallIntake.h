#pragma once

#include "calls/CallJournal.h"
#include "calls/CallRecords.h"
#include "calls/JournalWriter.h"
#include "calls/RecordAssembler.h"
#include "calls/clsQueueItems.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class Clock;
class DebugLog;

// Everything between the serial line and the queue that makes sure no call is
// lost or silenced:
// - a record cut by the read boundary is joined with the next read;
// - each record is announced when it ARRIVES (recordArrived, the queue's CallIn
//   and sound), whatever the database does; storing it later alerts nothing;
// - each text is written ahead to the journal (synced) before any database work
//   and leaves it once its records are committed; any database failure keeps it
//   and it is tried again with back-off (a timer of its own), later texts
//   waiting behind it so the order is kept;
// - a record that a database taking writes refuses kRejectAfter times in a row
//   (so the fault is in the record, not the server) goes to the rejected file
//   and `refused` says so: nothing is dropped silently;
// - a text the journal cannot take is reported every time (journalFailed) and
//   kept in memory, stored and retried like the others.
//
// Records are written by a writer: by default the queue on this thread, at
// once; in the station the database thread, which answers later. One record is
// given at a time and the next only after its answer, so the order holds and
// the journal is marked between them.
//
// The journal is written the same way: by default on this thread, at once; in the
// station by a JournalWriter on a thread of its own, which answers later, so a sync
// that waits behind other writes to the disk never holds up the line. Its requests
// reach the file in the order asked. A text's records go to the database writer only
// once its entry is answered (durable, or refused: then it is kept in memory and
// stored all the same), and only once every mark, clear and rejected line asked
// before is answered, so the journal never lags behind what the database holds.
// What an earlier run left is read (takeUp) on this thread, before any request.
//
// A crash writes no call twice: an entry's progress is marked in the journal
// before a second record of the same call point in it is stored, so a replay
// repeats at most one record per point, and a repeated record is ignored by the
// queue (an open for a point already open, a clear with nothing open). An entry
// left by an earlier run has its progress marked before it is replayed. Where the
// journal cannot be written (a full disk), nothing waits for it: the calls are
// stored all the same (a crash before it works again could store one twice, which
// is better than storing none), and the journal is emptied once all are stored.
class CallIntake : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    // A record (NN, NA or NC) came from the line; sent once, when it arrived.
    void recordArrived(const QString &callCode, const QString &pointCode, const QDateTime &arrival);
    // That record is committed to the database (or rejected: see refused).
    void recordStored(const QString &callCode, const QString &pointCode, const QDateTime &arrival);
    // A text could not be stored at once and waits in the journal.
    void journaled(const QString &text);
    // The journal failed. With a text (sent for each): that text could not be made
    // durable (it is kept in memory and still stored). Without (sent once until the
    // journal takes a write again): progress cannot be marked; storing goes on.
    void journalFailed(const QString &text, const QString &error);
    // Texts that waited were written to the database.
    void replayed(int count);
    // Storing failed; sent once until a text is stored again.
    void failed(const QString &error);
    // Each failed attempt to store the first waiting record, with the reason.
    void attemptFailed(const QString &error);
    // The working database refused one record again and again; it is in the rejected file.
    void refused(const QString &record, const QString &error);

public:
    static constexpr int kRejectAfter = 3;

    struct PendingRecord
    {
        QString callCode;
        QString pointCode;
        QDateTime arrival;
        bool operator==(const PendingRecord &) const = default;
    };

    // What became of one record given to the writer.
    struct WriteAnswer
    {
        bool ok{true};
        QString error;                   // why the record was not written
        bool databaseTakesWrites{false}; // after a failure: the database takes other writes (the record is at fault)
        QString stateError;              // after a failure: why the database takes no writes
    };
    // Writes one record; an invalid arrival time: a live record, stored with the
    // server's time. Answered by writeFinished(), at once or later.
    using Writer = std::function<void(const CallRecords::Record &record, const QDateTime &arrival)>;

    CallIntake(clsQueueItems &queue, CallJournal &journal, QObject *parent = nullptr);
    ~CallIntake() override;
    Q_DISABLE_COPY_MOVE(CallIntake)

    void setDebugLog(DebugLog *log) { m_debugLog = log; }
    // The clock of arrival times (the computer's when none is set).
    void setClock(const Clock *clock) { m_clock = clock; }
    void setHoldTime(std::chrono::milliseconds hold) { m_assembler = RecordAssembler(hold); }
    // The back-off between attempts: the first delay, doubled up to the cap.
    void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds cap);
    // Where records are written from now on (none: the queue, at once).
    void setWriter(Writer writer);
    // The answer to the record last given to the writer.
    void writeFinished(const CallIntake::WriteAnswer &answer);
    // A record was given to the writer and its answer has not come yet.
    bool writing() const { return m_writing; }
    // Where the journal is written (none: on this thread, at once); set before the first
    // text, while nothing is asked of the journal. The writer must outlive this object or
    // be set to none before it goes.
    void setJournalWriter(JournalWriter *writer);
    // The answer to a request of the journal's writer.
    void journalAnswered(const JournalWriter::Answer &answer);
    // A request to the journal was asked and its answer has not come yet.
    bool journalWriting() const { return m_journalAnswered < m_journalAsked; }

    // One read's text, possibly empty; nowMs is a monotonic clock in milliseconds.
    void handlePolled(const QString &polled, qint64 nowMs);
    // Before the station ends: what the line left unfinished is handed on (a whole
    // record but for its separator is journaled and stored) or dropped and logged.
    void flushHeld();
    // A whole text as if read from the line, complete as it is (the window's test keys).
    void handleText(const QString &text);
    // Takes in what the journal holds from an earlier run (once) and tries to store
    // everything waiting now; the number of waiting texts written, or -1 when some
    // are left (they are tried again by the retry timer).
    int replayJournal();
    bool journalPending() const;
    // Some text is waiting to be stored, or being stored.
    bool holdsTexts() const { return !m_pending.isEmpty(); }
    // The records that arrived and are not committed yet, oldest first.
    QList<PendingRecord> pendingRecords() const;
    // Those of them that are not in the journal either (it could not take them): kept in memory only.
    // A text whose journal write is not answered yet is not among them.
    QList<PendingRecord> recordsInMemoryOnly() const;
    bool retryScheduled() const { return m_retry.isActive(); }
    const RecordAssembler &assembler() const { return m_assembler; }

private:
    void accept(const QString &text, const QDateTime &arrival);
    void keepTail();
    struct Pending
    {
        CallJournal::Entry entry;
        QList<CallRecords::Record> records;
        bool durable{false};     // in the journal
        quint64 ticket{0};       // its entry's journal request, not answered yet (0: none)
        bool earlier{false};     // left by an earlier run: its progress is marked before it is replayed
        bool live{false};        // tried at once on arrival: stored with the server's time
        bool waited{false};      // said to wait (journaled)
        int attempts{0};         // refusals of its next record while the database took writes
        QStringList window;      // points stored since its last progress mark
        qsizetype markAsked{-1}; // the progress last asked to be marked (-1: none yet)
    };

    enum class Step { Done, Stalled, Waiting };

    void loadEarlier(qint64 nowMs);
    int drain();
    Step storeHead(Pending &p);
    void writeAtOnce(const CallRecords::Record &record, const QDateTime &arrival);
    void mark(Pending &p, qsizetype from);
    void finishHead();
    bool awaitingJournal(const Pending &p) const;
    quint64 askJournal(JournalWriter::Request request);
    Pending *pendingEntry(qint64 seq);
    void scheduleRetry();
    void reportFailure(const QString &error);
    void reportJournalFailure(const QString &error);

    clsQueueItems &m_queue;
    CallJournal &m_journal;
    RecordAssembler m_assembler;
    DebugLog *m_debugLog{nullptr};
    const Clock *m_clock{nullptr};
    QList<Pending> m_pending;
    Writer m_writer;
    JournalWriter *m_journalWriter{nullptr};
    QMetaObject::Connection m_journalConnection;
    std::optional<QString> m_stagedTail; // the tail for the next entry's frame
    quint64 m_journalAsked{0};           // the last journal request's ticket
    quint64 m_journalAnswered{0};        // the last one answered (answers come in order)
    quint64 m_journalBarrier{0}; // the last mark, clear or rejected line: answered before the next record is written
    std::optional<WriteAnswer> m_answer; // the answer for the head's next record, not handled yet
    QTimer m_retry;
    std::chrono::milliseconds m_firstDelay{500};
    std::chrono::milliseconds m_delayCap{4000};
    std::chrono::milliseconds m_delay{500};
    bool m_loaded{false};
    bool m_draining{false};
    bool m_writing{false};
    bool m_failureReported{false};
    bool m_journalFailureReported{false};
    int m_replayedCount{0};
};
