#pragma once

#include "calls/CallJournal.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

class QThread;

// The call journal's disk work (writes and syncs) on a thread of its own, so a
// sync that waits behind other writes to the disk (a backup, a large report)
// never holds up the thread that reads the line. Each request is asked by a
// queued call and answered by answered(), on the owner's thread, in the order
// asked: the journal's frames reach the file in that order too.
//
// The writer owns the journal's writes from its first request on; the journal's
// lock and a first read (CallJournal::takeUp) are done before it, on the owner's
// thread. Reads of the file (entries, isEmpty) stay safe from any thread: a frame
// being written reads as torn and is skipped.
class JournalWriter : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        enum class Kind {
            Append,   // a new entry, with the tail staged for its frame
            Mark,     // the entry's progress (CallJournal::markProgress)
            KeepTail, // the held start of a record (CallJournal::keepTail)
            Finish,   // the entry is done: the journal emptied (clear), or its progress marked where it cannot be
            Reject,   // a refused record to the rejected file
        };
        Kind kind{Kind::Append};
        quint64 ticket{0};           // the asker's number for it, given back with the answer
        CallJournal::Entry entry;    // Append: the entry; Mark, Finish: its seq and progress (from)
        std::optional<QString> tail; // Append: a tail for the same frame (none: not staged); KeepTail: the tail
        bool clear{false};           // Finish: empty the journal, nothing else waiting in it
        QDateTime arrival;           // Reject: when the record arrived
        QString record;              // Reject: the record
        QString reason;              // Reject: why the database refused it
    };

    struct Answer
    {
        Request request;    // as asked; for an Append, entry.seq is the number the entry was given
        bool ok{false};     // done and durable
        QString error;      // why not (the journal's errorString)
        bool locked{false}; // the journal is this station's (a journal held elsewhere is said at its lock)
    };

Q_SIGNALS:
    // The answer to one request, on the owner's thread, in the order asked.
    void answered(const JournalWriter::Answer &answer);

public:
    explicit JournalWriter(CallJournal &journal, QObject *parent = nullptr);
    // Does everything asked before (nothing queued is lost), then ends the thread.
    ~JournalWriter() override;
    Q_DISABLE_COPY_MOVE(JournalWriter)

    // Queues one request behind those asked before.
    void request(const Request &request);

    // Does one request on the calling thread (a journal without a writer of its own).
    static Answer perform(CallJournal &journal, const Request &request);

private:
    CallJournal &m_journal;
    QThread *m_thread{nullptr};
    QObject *m_context{nullptr}; // lives on m_thread: the requests run in its thread's event loop
};
