#include "RecordAssembler.h"

#include "CallRecords.h"

#include <utility>

QString RecordAssembler::take(const QString &polled, qint64 nowMs)
{
    if (polled.isEmpty()) {
        if (m_tail.isEmpty() || nowMs - m_since < m_hold.count())
            return {};
        // Nothing completed it in time: hand it on as it stands.
        return std::exchange(m_tail, QString());
    }
    const bool wasHolding = !m_tail.isEmpty();
    const QString text = std::exchange(m_tail, QString()) + polled;
    const qsizetype cut = CallRecords::unfinishedTail(text);
    if (cut < 0)
        return text;
    // A tail still unfinished since an earlier poll keeps its first time, so a
    // trickle of characters cannot hold it forever.
    const qint64 since = (wasHolding && cut == 0) ? m_since : nowMs;
    if (nowMs - since >= m_hold.count())
        return text;
    m_since = since;
    m_tail = text.mid(cut);
    return text.left(cut);
}
