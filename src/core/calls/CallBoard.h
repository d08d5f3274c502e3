#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

#include <array>

// The rules of the live call board that need no window: duration texts,
// row colours, the start-time format and the column arithmetic.
namespace CallBoard {

// "mm:ss" below an hour (minutes unbounded below 60), "Hh:mm" from one hour on.
QString FormatCallDuration(qint64 seconds);

// A wait as people say it: "0:30", "6:12", "1:02:03" (no leading zero).
QString formatWait(qint64 seconds);

// The whole seconds from start to end (never negative).
qint64 secondsBetween(const QDateTime &start, const QDateTime &end);

enum class RowState { OpenAssist, OpenNormal, Closed };
RowState rowState(const QString &callCode, const QDateTime &callEnd);
// Red for an open assist call, green for a closed call; an invalid colour
// (the list's own text colour) for an open normal call.
QColor rowColour(RowState state);

// The start time's format: "HH:mm" on the 24-hour clock, else "h:mm AP".
QString timeFormat(bool use24HourClock);

// The three column widths for the window's inner width: equal shares for the
// shown columns, the last one taking what is left; a hidden column is 0 wide.
std::array<int, 3> columnWidths(int innerWidth, bool showInitiated, bool showDuration);

// The board's point size for DisplayFontSize: a number above 10 sets it; anything
// else keeps the current size.
int fontPointSize(const QString &displayFontSize, int current);

} // namespace CallBoard
