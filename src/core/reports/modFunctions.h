#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace modFunctions {

// A call's length for reports: whole minutes, unbounded, ":" and two-digit
// seconds. 0 gives 0:00, 125 gives 2:05, 3725 gives 62:05.
QString FormatCallLength(qint64 seconds);

// Rounds to the nearest whole number, a half to the even neighbour (90.5 gives
// 90, 91.5 gives 92), as the reports' totals and averages round.
qint64 roundHalfEven(double value);

// The whole seconds from start to end as the database counts them: second
// boundaries crossed, so fractions of a second on either end do not count.
qint64 callSeconds(const QDateTime &start, const QDateTime &end);
// The same for two date-times as a data source gives them (a QDateTime, or the
// stored text "yyyy-MM-dd HH:mm:ss[.zzz]"). Counted on the calendar, as the
// database counts them, without the local time zone: a report of a hundred
// thousand calls must not ask the zone for every one of them.
qint64 callSeconds(const QVariant &start, const QVariant &end);

// The calendar day and the second of that day of a date-time as a data source
// gives it (see callSeconds); false, the two left as they were, for a value that
// is no date-time.
bool splitDateTime(const QVariant &value, QDate &day, int &second);

// A date-time as the reports print it when no format is given: day first,
// 24-hour clock ("15/05/2024 14:37:20"); empty for a value that is no date-time.
QString generalDateTime(const QVariant &value);

} // namespace modFunctions
