#pragma once

#include <QString>

#include <chrono>

// Joins a call record cut by the poll boundary: when a polled text ends inside
// a record, that tail is kept and put in front of the text that follows. The
// tail is only ever the start of a record, so it is never longer than one; a
// tail that nothing completes within the hold time is dropped, unless it is a
// whole record but for its separator, which is handed on. The join, the drop and
// the hand-on are logged with the tail's text.
class RecordAssembler
{
public:
    explicit RecordAssembler(std::chrono::milliseconds hold = std::chrono::seconds(2)) : m_hold{hold} {}

    // The text to hand to the queue now (possibly empty); nowMs is a monotonic clock in milliseconds.
    // Costs the length of the held tail and the polled text, however long that is.
    QString take(const QString &polled, qint64 nowMs);

    // Hands on what is held now, at once: a tail as long as a record without its
    // separator goes on (the queue takes such a text as one record), a shorter one
    // is dropped and logged. For a station that is about to end.
    QString takeHeld();

    bool holding() const { return !m_tail.isEmpty(); }
    QString tail() const { return m_tail; }
    // Characters dropped so far: every character taken is either handed on, held or dropped.
    qint64 dropped() const { return m_dropped; }

private:
    // Drops a tail nothing completed, or hands on one that is a whole record but for its separator.
    QString expire(const QString &text, qint64 heldMs);
    void drop(const QString &text, qint64 heldMs);

    std::chrono::milliseconds m_hold;
    QString m_tail;
    qint64 m_since{0};
    qint64 m_dropped{0};
};
