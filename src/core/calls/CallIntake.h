#pragma once

#include "calls/CallJournal.h"
#include "calls/RecordAssembler.h"
#include "calls/clsQueueItems.h"

#include <QObject>

class Clock;
class DebugLog;

// Everything between the serial poll and the queue that makes sure no call is
// lost: a record cut by the poll boundary is joined with the next poll; a text
// that cannot be written because the database is away goes to the journal and
// is written, in order and with its time of arrival, once the database works
// again; a database failure is reported once and polling goes on, a journal
// failure every time. While the journal cannot be rewritten, new texts go to the
// database directly. A record that the working database refuses is reported and
// skipped, so it cannot block the calls behind it.
class CallIntake : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    // A text (from the position given) was kept in the journal instead of the database.
    void journaled(const QString &text);
    // The journal failed; sent every time. With a text: that text could not be kept
    // (the database is away too, so it is in neither). Without: the journal cannot be
    // rewritten, so its texts are not replayed (nothing is written twice) until a
    // replayJournal() call finds it writable again.
    void journalFailed(const QString &text, const QString &error);
    // Journaled texts were written to the database.
    void replayed(int count);
    // Handling failed; sent once until a text is handled again.
    void failed(const QString &error);
    // The database works but refused one record (reported, not journaled).
    void refused(const QString &record, const QString &error);

public:
    CallIntake(clsQueueItems &queue, CallJournal &journal, QObject *parent = nullptr);
    ~CallIntake() override;
    Q_DISABLE_COPY_MOVE(CallIntake)

    void setDebugLog(DebugLog *log) { m_debugLog = log; }
    // The clock of arrival times (the computer's when none is set).
    void setClock(const Clock *clock) { m_clock = clock; }
    void setHoldTime(std::chrono::milliseconds hold) { m_assembler = RecordAssembler(hold); }

    // One poll's text, possibly empty; nowMs is a monotonic clock in milliseconds.
    void handlePolled(const QString &polled, qint64 nowMs);
    // Writes the journal to the database in order; the number written, or -1
    // when the database or the journal failed (what is left stays in the journal).
    int replayJournal();
    bool journalPending() const { return !m_journal.isEmpty(); }
    const RecordAssembler &assembler() const { return m_assembler; }

private:
    void keep(const CallJournal::Entry &entry);
    bool connectionLost() const;
    void skipRecord(const QString &text, const clsQueueItems::Result &result);
    void reportFailure(const QString &error);
    int stopReplay(int written);

    clsQueueItems &m_queue;
    CallJournal &m_journal;
    RecordAssembler m_assembler;
    DebugLog *m_debugLog{nullptr};
    const Clock *m_clock{nullptr};
    bool m_failureReported{false};
    bool m_replayStopped{false}; // the journal cannot be rewritten: no replay at each poll
};
