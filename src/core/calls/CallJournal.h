#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// The durable journal of call texts that could not be written because the
// database was away. Each text is on disk (flushed and synced) before the poll
// that read it returns, and is written to the database, in order and with its
// time of arrival, once a connection works again; a journal left by a crash is
// replayed at the next start.
//
// One line per text: the arrival time "yyyy-MM-ddTHH:mm:ss.zzz", a tab, the
// position of its first record still to write, a tab, and the text
// percent-encoded as UTF-8, so any character from the line survives.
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

    // <data>/quorvel/journal, where <data> follows XDG_DATA_HOME.
    static QString defaultPath();
    QString path() const { return m_path; }

    // False (and logged) when the text could not be made durable.
    bool append(const Entry &entry);
    // The entries in order; a damaged line is skipped and logged.
    QList<Entry> entries() const;
    bool isEmpty() const;
    // Replaces the journal by the entries still to be written (none: removes it).
    bool replaceWith(const QList<Entry> &remaining);

private:
    QString m_path;
};
