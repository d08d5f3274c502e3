#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

class QLockFile;

// The durable journal of call texts that could not be written because the
// database was away. Each text is on disk (flushed and synced) before the poll
// that read it returns, and is written to the database, in order and with its
// time of arrival, once a connection works again; a journal left by a crash is
// replayed at the next start.
//
// One line per text: the arrival time "yyyy-MM-ddTHH:mm:ss.zzz", a tab, the
// position of its first record still to write, a tab, and the text
// percent-encoded as UTF-8, so any character from the line survives.
//
// One station per journal: the first use takes a lock file beside it ("journal.lock").
// A journal that another running station holds is left alone: it reads as empty
// and nothing is written to it. The journal and a folder made for it are
// readable by their owner only.
class CallJournal
{
public:
    struct Entry
    {
        QDateTime arrival;
        QString text;
        qsizetype from{0}; // records before this position were written already
        bool operator==(const Entry &) const = default;
    };

    explicit CallJournal(QString path = defaultPath());
    ~CallJournal();
    Q_DISABLE_COPY_MOVE(CallJournal)

    // <data>/quorvel/journal, where <data> follows XDG_DATA_HOME.
    static QString defaultPath();
    QString path() const { return m_path; }

    // Takes the journal for this station alone. False (logged once, the reason in
    // error) when another station holds it or the lock cannot be made; the journal
    // is then not used by this object. A lock left by a process that ended is taken
    // over. Every other function calls it first, so a caller need not; the answer
    // of the first attempt stands for the object's life.
    bool lock(QString *error = nullptr) const;
    bool isLocked() const { return m_lockState == LockState::Held; }

    // False (and logged) when the text could not be made durable.
    bool append(const Entry &entry);
    // The entries in order; a damaged line is skipped and logged.
    QList<Entry> entries() const;
    bool isEmpty() const;
    // Replaces the journal by the entries still to be written (none: removes it).
    // False when the journal could not be rewritten: it is then unchanged.
    bool replaceWith(const QList<Entry> &remaining);
    // Why the last append, replaceWith or lock failed.
    QString errorString() const { return m_error; }

private:
    enum class LockState { NotTried, Held, Refused };

    QString m_path;
    mutable std::unique_ptr<QLockFile> m_lock;
    mutable LockState m_lockState{LockState::NotTried};
    mutable QString m_error;
};
