/*
 * Turns the aged board rows into events: one when a point becomes overdue or escalated, and a
 * repeated reminder for the most urgent call due. It has no clock of its own and relies on the
 * caller's time and on the flags already set in the rows. Between ticks it remembers the points
 * already told, the last sound and the silenced points.
 */
#include "ReminderSchedule.h"

#include <algorithm>
#include <optional>

bool ReminderSchedule::active() const
{
    const ReminderSettings &s = m_settings;
    return s.assistReminder > 0 || s.normalReminder > 0 || s.assistOverdue > 0 || s.normalOverdue > 0 ||
           s.assistEscalate > 0 || s.normalEscalate > 0;
}

qint64 ReminderSchedule::interval(const BoardRow &row) const
{
    const qint64 base = row.assist() ? m_settings.assistReminder : m_settings.normalReminder;
    if (base <= 0)
        return 0;
    // Overdue calls remind twice as often: 60 becomes 30. An interval of 1 would halve to 0, which
    // means off, so it stays at 1.
    return row.overdue ? std::max<qint64>(1, base / 2) : base;
}

QString ReminderSchedule::sound(const BoardRow &row) const
{
    return row.assist() || row.overdue ? m_settings.assistSound : m_settings.normalSound;
}

namespace {

// Overdue first, then assist, then the longest open.
bool moreUrgent(const BoardRow &a, const BoardRow &b)
{
    if (a.overdue != b.overdue)
        return a.overdue;
    if (a.assist() != b.assist())
        return a.assist();
    // On equal ages neither is more urgent, so tick() keeps the earlier row.
    return a.seconds > b.seconds;
}

} // namespace

QList<ReminderSchedule::Event> ReminderSchedule::tick(const QList<BoardRow> &rows, qint64 nowMs)
{
    QList<Event> events;
    const bool quiet = silenced(nowMs);
    QSet<QString> overdueNow;
    QSet<QString> escalatedNow;
    const BoardRow *urgent = nullptr;
    std::optional<qint64> pace; // the shortest interval among the calls due, in seconds
    for (const BoardRow &row : rows) {
        if (!row.open())
            continue;
        if (row.overdue) {
            overdueNow.insert(row.pointCode);
            if (!m_overdue.contains(row.pointCode))
                events << Event{Event::Kind::Overdue, row, {}};
        }
        if (row.escalated) {
            escalatedNow.insert(row.pointCode);
            if (!m_escalated.contains(row.pointCode))
                events << Event{Event::Kind::Escalated, row, {}};
        }
        const qint64 every = interval(row);
        // A call is first due after one full interval. Silence holds back only reminders: the
        // events above are already added.
        if (every <= 0 || row.seconds < every || (quiet && m_silenced.contains(row.pointCode)))
            continue;
        pace = pace ? std::min(*pace, every) : every;
        if (!urgent || moreUrgent(row, *urgent))
            urgent = &row;
    }
    // A point whose call ended (or is no longer overdue) is told again next time.
    m_overdue = std::move(overdueNow);
    m_escalated = std::move(escalatedNow);
    // The shortest interval sets the pace even if another call is named: with a normal call at 30
    // and an assist at 60, the assist sounds every 30 seconds.
    if (urgent && (m_lastSoundMs < 0 || nowMs - m_lastSoundMs >= *pace * 1000)) {
        events << Event{Event::Kind::Reminder, *urgent, sound(*urgent)};
        m_lastSoundMs = nowMs;
    }
    return events;
}

bool ReminderSchedule::silence(const QList<BoardRow> &rows, qint64 nowMs)
{
    if (m_settings.silenceMinutes <= 0)
        return false;
    QSet<QString> open;
    for (const BoardRow &row : rows) {
        if (row.open())
            open.insert(row.pointCode);
    }
    if (open.isEmpty())
        return false;
    // Points that open later still sound. Silencing again replaces the list and restarts the time.
    m_silenced = std::move(open);
    m_silenceEndsMs = nowMs + qint64(m_settings.silenceMinutes) * 60 * 1000;
    return true;
}

bool ReminderSchedule::silenceEnded(qint64 nowMs)
{
    if (m_silenced.isEmpty() || nowMs < m_silenceEndsMs)
        return false;
    // Emptying the list makes the end reported once per silence.
    m_silenced.clear();
    return true;
}
