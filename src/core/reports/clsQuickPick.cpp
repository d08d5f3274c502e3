/*
 * Turns the current row of a quick pick list into a reporting period and gives typed access to
 * that row's columns. Getters go back to the row set on each call, so moving the row set changes
 * what the same object answers. The two Generate methods combine the row's code, value and times
 * of day with the bound clock. Init has to come first: until then getters give their defaults and
 * setters give false.
 */
#include "clsQuickPick.h"

#include "database/DbConnection.h"
#include "database/RowSet.h"
#include "platform/Clock.h"

#include <QTimeZone>

namespace {

// An invalid time, such as that of a null date-time, becomes midnight, so callers can combine the
// result with a date without a further check.
QTime wholeSeconds(const QTime &time)
{
    return time.isValid() ? QTime(time.hour(), time.minute(), time.second()) : QTime(0, 0);
}

// Wall-clock arithmetic, as a clock on the wall reads: "two hours ago" at
// 03:30 on the night the clocks go forward is 01:30, not 00:30.
QDateTime hoursBefore(const QDateTime &now, int hours)
{
    // The local reading is relabelled as UTC, which has no clock changes, so the subtraction moves
    // the wall reading by exactly that many hours: 01:30 less 3 is 22:30 the day before.
    const QDateTime wall = QDateTime(now.date(), wholeSeconds(now.time()), QTimeZone::utc())
                               .addSecs(-qint64(hours) * 3600);
    // Date and time are put back together as local time, dropping the UTC label that served only
    // the arithmetic.
    return QDateTime(wall.date(), wall.time());
}

} // namespace

void clsQuickPick::Init(RowSet *ParentRecordset, const Clock *clock)
{
    m_rows = ParentRecordset;
    m_clock = clock;
}

QDateTime clsQuickPick::now() const
{
    return m_clock ? m_clock->now() : Clock::system().now();
}

int clsQuickPick::id() const
{
    return m_rows && m_rows->hasCurrent() ? m_rows->value(u"QuickPickID").toInt() : 0;
}

int clsQuickPick::Value() const
{
    return m_rows && m_rows->hasCurrent() ? m_rows->value(u"QuickPickValue").toInt() : 0;
}

int clsQuickPick::Code() const
{
    return m_rows && m_rows->hasCurrent() ? m_rows->value(u"QuickPickCode").toInt() : 0;
}

QString clsQuickPick::Description() const
{
    return m_rows && m_rows->hasCurrent() ? m_rows->value(u"QuickPickDescription").toString() : QString();
}

bool clsQuickPick::Enabled() const
{
    return m_rows && m_rows->hasCurrent() && m_rows->value(u"QuickPickEnabled").toInt() != 0;
}

bool clsQuickPick::BuiltIn() const
{
    return m_rows && m_rows->hasCurrent() && m_rows->value(u"QuickPickBuiltIn").toInt() != 0;
}

QDateTime clsQuickPick::timeOfDay(QStringView column) const
{
    if (!m_rows || !m_rows->hasCurrent())
        return zeroDate();
    const QDateTime stored = DbConnection::toDateTime(m_rows->value(column));
    return QDateTime(zeroDate().date(), wholeSeconds(stored.time()));
}

QDateTime clsQuickPick::TimeFrom() const
{
    return timeOfDay(u"QuickPickTimeFrom");
}

QDateTime clsQuickPick::TimeTo() const
{
    return timeOfDay(u"QuickPickTimeTo");
}

bool clsQuickPick::setId(int id)
{
    return m_rows && m_rows->setValue(u"QuickPickID", id);
}

bool clsQuickPick::setValue(int value)
{
    return m_rows && m_rows->setValue(u"QuickPickValue", value);
}

bool clsQuickPick::setCode(int code)
{
    return m_rows && m_rows->setValue(u"QuickPickCode", code);
}

bool clsQuickPick::setDescription(const QString &description)
{
    return m_rows && m_rows->setValue(u"QuickPickDescription", description);
}

bool clsQuickPick::setEnabled(bool enabled)
{
    return m_rows && m_rows->setValue(u"QuickPickEnabled", enabled ? 1 : 0);
}

bool clsQuickPick::setTimeFrom(const QDateTime &time)
{
    return m_rows && m_rows->setValue(u"QuickPickTimeFrom", time);
}

bool clsQuickPick::setTimeTo(const QDateTime &time)
{
    return m_rows && m_rows->setValue(u"QuickPickTimeTo", time);
}

QDateTime clsQuickPick::GenerateDateTimeFrom() const
{
    const QDateTime clock = now();
    const QDate today = clock.date();
    switch (Code()) {
    case 0:
        // Value plays no part here. Code() also reads 0 when there is no current row, so that case
        // ends up here too.
        return QDateTime(QDate(today.year(), today.month(), 1), TimeFrom().time());
    case 1:
        // Value 7 on 15 May gives 8 May; Value 0 gives today.
        return QDateTime(today.addDays(-Value()), TimeFrom().time());
    case 2:
        // TimeFrom is not used: the period starts at the clock's own time of day.
        return hoursBefore(clock, Value());
    default:
        return zeroDate();
    }
}

QDateTime clsQuickPick::GenerateDateTimeTo()
{
    const int code = Code();
    if (code < 0 || code > 2)
        return zeroDate();
    // Noon in this column has always meant "to the end of the day".
    if (TimeTo().time() == QTime(12, 0))
        setTimeTo(QDateTime(zeroDate().date(), QTime(23, 59, 59)));
    // TimeTo is read again after the possible write above, so noon comes out as 23:59:59; later
    // calls find that time in the row and write nothing.
    return QDateTime(now().date(), TimeTo().time());
}
