#include "DebugLog.h"

void DebugLog::appendPoll(const QString &text, const QString &time)
{
    if (text.isEmpty())
        return;
    append(text + u' ' + time + QStringLiteral("\r\n"));
}

void DebugLog::append(const QString &text)
{
    m_text += text;
    if (m_text.size() > m_limit) {
        // Cut at a line start where there is one, so the log never begins mid-line.
        qsizetype cut = m_text.size() - m_limit;
        const qsizetype lineStart = m_text.indexOf(u'\n', cut);
        if (lineStart >= 0 && lineStart + 1 < m_text.size())
            cut = lineStart + 1;
        m_text.remove(0, cut);
        m_dropped += cut;
    }
}
