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
    void clear() { m_text.clear(); }
    const QString &text() const { return m_text; }
    qsizetype limit() const { return m_limit; }

private:
    qsizetype m_limit;
    QString m_text;
};
