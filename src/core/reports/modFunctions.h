#pragma once

#include <QDateTime>
#include <QString>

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

} // namespace modFunctions
