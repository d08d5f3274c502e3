#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

class QLockFile;

// The durable write-ahead journal of call texts: every text read from the line
// is on disk (flushed and synced) before any database work, and its progress
// is marked as its records are committed, so a text is written to the database
// once, in order and with its time of arrival, even after a crash.
//
// Append-only, one frame per line: "QJ1 <length> <crc32> <payload>". The payload
// is either an entry, "E<tab>seq<tab>arrival<tab>from<tab>text" (arrival as
// "yyyy-MM-ddTHH:mm:ss.zzz+hh:mm", local time with its offset from UTC, read
// as local time where the offset is missing as earlier versions wrote it; the
// text percent-encoded as UTF-8 so any character from the line survives), or a
// progress mark, "D<tab>seq<tab>from": the records of entry seq that begin
// before `from` are written. A frame whose length or
// checksum does not match (a write torn by a crash or a full disk) is skipped
// with a warning and the frames after it still read. Lines of the older format
// ("arrival<tab>from<tab>text") are read too, numbered -1, -2, ... in order.
//
// Records that the database refuses for their own content go to a file beside
// it, "<journal>.rejected": one line per record with the time, the arrival,
// the record percent-encoded and the reason.
//
// One station per journal: the first use takes a lock file beside it ("journal.lock").
// A journal that another running station holds is left alone: it reads as empty
// and nothing is written to it. The journal, its rejected file and a folder made
// for them are readable by their owner only.
//
// One thread at a time writes it: in the station, the JournalWriter's.
class CallJournal
{
public:
    struct Entry
    {
        QDateTime arrival;
        QString text;
        qsizetype from{0}; // records before this position were written already
        qint64 seq{0};     // the entry's number in the journal (0: not in it)
        bool operator==(const Entry &) const = default;
    };

    explicit CallJournal(QString path = defaultPath());
    ~CallJournal();
    Q_DISABLE_COPY_MOVE(CallJournal)

    // <data>/quorvel/journal, where <data> follows XDG_DATA_HOME.
    static QString defaultPath();
    QString path() const { return m_path; }
    QString rejectedPath() const { return m_path + QStringLiteral(".rejected"); }

    // Takes the journal for this station alone. False (logged once, the reason in
    // error) when another station holds it or the lock cannot be made; the journal
    // is then not used by this object. A lock left by a process that ended is taken
    // over. Every other function calls it first, so a caller need not; the answer
    // of the first attempt stands for the object's life.
    bool lock(QString *error = nullptr) const;
    bool isLocked() const { return m_lockState == LockState::Held; }

    // Appends a new entry (its seq is given here, into *seq). False (and logged)
    // when it could not be made durable; nothing of it is then left in the file.
    bool append(const Entry &entry, qint64 *seq = nullptr);
    // Marks durably that the records of entry seq before `from` are written
    // (from at the text's end: the entry is done). False when it cannot be written.
    bool markProgress(qint64 seq, qsizetype from);
    // The entries not yet done, in order, with their progress.
    QList<Entry> entries() const;
    // The same, read once by the run that takes the journal up, with the start of a
    // record that the run before held unfinished (empty when none); the journal
    // keeps that start from now on as this run's held tail.
    QList<Entry> takeUp(QString *tail);
    bool isEmpty() const;
    // Empties the journal once nothing in it waits (its file is removed, or cut
    // to nothing, and synced). False when it cannot be: it is then unchanged.
    bool clear();
    // Replaces the journal by the entries given, numbered anew (none: removes it).
    // False when the journal could not be rewritten: it is then unchanged.
    bool replaceWith(const QList<Entry> &remaining);
    // Keeps durably the start of a record read from the line and not completed yet
    // (empty: none is held), so a station killed before the next read completes it
    // finds it again. Written after the read's text is appended: a tail followed
    // by an entry is void, since that entry holds it.
    bool keepTail(const QString &tail);
    // The tail to write with the next entry, in the same frame, so that the text of a
    // read and the start of a record it leaves held are kept in one write.
    void stageTail(const QString &tail)
    {
        m_staged = tail;
        m_hasStaged = true;
    }
    // The tail a station that ended left held (empty when none).
    QString heldTail() const;
    // Adds a refused record to the rejected file; false when it cannot be written.
    bool reject(const QDateTime &arrival, const QString &record, const QString &reason);
    // Why the last append, markProgress, clear, replaceWith, reject or lock failed.
    QString errorString() const { return m_error; }

private:
    enum class LockState { NotTried, Held, Refused };

    bool appendBytes(const QString &path, const QByteArray &bytes, const QString &what);
    QList<Entry> read(qint64 *lastSeq, QString *tail = nullptr) const;
    bool appendTail();

    QString m_path;
    mutable std::unique_ptr<QLockFile> m_lock;
    mutable LockState m_lockState{LockState::NotTried};
    mutable QString m_error;
    qint64 m_nextSeq{0}; // 0: not known yet
    QString m_tail;      // the tail kept last
    QString m_staged;    // the tail for the next entry
    bool m_hasStaged{false};
};
