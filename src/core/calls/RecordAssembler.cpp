#include "RecordAssembler.h"

#include "CallRecords.h"

#include <QLoggingCategory>

#include <utility>

namespace {
// Joins are everyday work (a record read in two pieces), so they are debug lines,
// shown with QT_LOGGING_RULES="quorvel.intake.records.debug=true"; drops always show.
Q_LOGGING_CATEGORY(lcRecords, "quorvel.intake.records", QtInfoMsg)
} // namespace

QString RecordAssembler::take(const QString &polled, qint64 nowMs)
{
    if (polled.isEmpty()) {
        if (m_tail.isEmpty() || nowMs - m_since < m_hold.count())
            return {};
        return expire(std::exchange(m_tail, QString()), nowMs - m_since);
    }
    const QString held = std::exchange(m_tail, QString());
    if (!held.isEmpty())
        qCDebug(lcRecords).noquote() << "Joined the held start of a record" << CallRecords::printable(held)
                                     << "with the text read after it";
    const QString text = held + polled;
    const qsizetype cut = CallRecords::unfinishedTail(text);
    if (cut < 0)
        return text;
    Q_ASSERT(text.size() - cut < CallRecords::kRecordLength);
    // A tail still unfinished since an earlier poll keeps its first time, so a
    // trickle of characters cannot hold it forever.
    const qint64 since = (!held.isEmpty() && cut == 0) ? m_since : nowMs;
    if (nowMs - since >= m_hold.count()) {
        // Only the whole text can be that old, and it is shorter than any record.
        return expire(text, nowMs - since);
    }
    m_since = since;
    m_tail = text.mid(cut);
    return text.left(cut);
}

QString RecordAssembler::takeHeld()
{
    return m_tail.isEmpty() ? QString() : expire(std::exchange(m_tail, QString()), 0);
}

QString RecordAssembler::expire(const QString &text, qint64 heldMs)
{
    // Six characters are a code and a point: the queue handles such a text as one record.
    constexpr qsizetype wholeButSeparator = CallRecords::kRecordLength - 1;
    if (text.size() >= wholeButSeparator) {
        qCWarning(lcRecords).noquote() << "Handed on a call record without its separator after" << heldMs
                                       << "ms:" << CallRecords::printable(text);
        return text;
    }
    drop(text, heldMs);
    return {};
}

void RecordAssembler::drop(const QString &text, qint64 heldMs)
{
    m_dropped += text.size();
    // Shorter than a record, so the queue could make nothing of it either; said
    // aloud because it may be the start of a call that the line lost.
    qCWarning(lcRecords).noquote() << "Dropped an unfinished call record that nothing completed in" << heldMs
                                   << "ms:" << CallRecords::printable(text);
}
