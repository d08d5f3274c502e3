#pragma once

#include <QString>

// The debug log of what arrived on the serial line. It keeps only the newest
// text up to its limit, so a station running for months does not grow without end.
class DebugLog
{
public:
    explicit DebugLog(qsizetype limit = 1024 * 1024) : m_limit{limit} {}

    // Appends "text, a blank, the time, CR LF" for a poll that read something.
    void appendPoll(const QString &text, const QString &time);
    void append(const QString &text);
    void clear()
    {
        m_dropped += m_text.size();
        m_text.clear();
    }
    const QString &text() const { return m_text; }
    // How many characters have left the front of the log so far; a view that
    // shows the log redraws it whole when this changes, else appends the tail.
    qint64 dropped() const { return m_dropped; }
    qsizetype limit() const { return m_limit; }

private:
    qsizetype m_limit;
    QString m_text;
    qint64 m_dropped{0};
};
