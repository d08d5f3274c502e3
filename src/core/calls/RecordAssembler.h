#pragma once

#include <QString>

#include <chrono>

// Joins a call record cut by the poll boundary: when a polled text ends inside
// a record, that tail is kept and put in front of the text that follows. A tail
// that nothing completes within the hold time is let go as it is.
class RecordAssembler
{
public:
    explicit RecordAssembler(std::chrono::milliseconds hold = std::chrono::seconds(2)) : m_hold{hold} {}

    // The text to hand to the queue now (possibly empty); nowMs is a monotonic clock in milliseconds.
    QString take(const QString &polled, qint64 nowMs);

    bool holding() const { return !m_tail.isEmpty(); }
    QString tail() const { return m_tail; }

private:
    std::chrono::milliseconds m_hold;
    QString m_tail;
    qint64 m_since{0};
};
