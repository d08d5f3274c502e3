#pragma once

#include "settings/AppSettings.h"
#include "station/BoardModel.h"

#include <QList>
#include <QSet>
#include <QString>

// When an open call is brought back to mind, decided from the board's rows and a
// monotonic clock, so that every view (the window, the relay) follows the same rules:
//
// - Reminders: an open call whose call type has a reminder interval, and which has
//   been open that long, is due a reminder. The station sounds one reminder per
//   interval however many calls are due, with the sound of the most urgent (overdue,
//   then assist, then the longest open), never a burst; the shortest interval among
//   the calls due sets the pace, and an arrival's sound counts as the last sound.
// - Overdue: an overdue call (BoardRow::overdue) is reminded at half its interval
//   with the assist sound, and told once (Overdue); passing its escalation time is
//   told once too (Escalated).
// - Silence: the calls open at silence() are not reminded until the silence ends; a
//   call that arrives during it is reminded as usual.
class ReminderSchedule
{
public:
    struct Event
    {
        enum class Kind { Reminder, Overdue, Escalated };
        Kind kind{Kind::Reminder};
        BoardRow row;
        QString sound; // a reminder's sound name
    };

    void setSettings(const ReminderSettings &settings) { m_settings = settings; }
    const ReminderSettings &settings() const { return m_settings; }
    // True when any reminder, overdue or escalation time is set (the schedule has work).
    bool active() const;

    // A sound was played for an arrival at nowMs: the next reminder counts from it.
    void soundPlayed(qint64 nowMs) { m_lastSoundMs = nowMs; }
    // The events due at nowMs, in the rows' order, overdue and escalation first.
    QList<Event> tick(const QList<BoardRow> &rows, qint64 nowMs);

    // Silences the reminders of the calls open in rows for SilenceMinutes. False when
    // the silence is off (0 minutes) or no call is open.
    bool silence(const QList<BoardRow> &rows, qint64 nowMs);
    bool silenced(qint64 nowMs) const { return !m_silenced.isEmpty() && nowMs < m_silenceEndsMs; }
    qint64 silenceEndsMs() const { return m_silenceEndsMs; }
    // A silence ran out at nowMs: true once, then the silence is forgotten.
    bool silenceEnded(qint64 nowMs);

    // A row's reminder interval in seconds (0: none) and its sound.
    qint64 interval(const BoardRow &row) const;
    QString sound(const BoardRow &row) const;

private:
    ReminderSettings m_settings;
    qint64 m_lastSoundMs{-1}; // -1: none yet
    QSet<QString> m_overdue;   // the points whose overdue call was told
    QSet<QString> m_escalated; // the points whose escalation was told
    QSet<QString> m_silenced;  // the points silenced
    qint64 m_silenceEndsMs{0};
};
