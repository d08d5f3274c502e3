/*
 * Turns call times, codes and display settings into the texts, colours and sizes of a call board.
 * The functions share no state and need no order: seconds from secondsBetween suit either duration
 * formatter, and the state from rowState picks the colour in rowColour.
 */
#include "CallBoard.h"

#include "database/DbConnection.h"

#include <algorithm>
#include <cmath>

namespace CallBoard {

QString FormatCallDuration(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    const qint64 hours = seconds / 3600;
    // From one hour on the seconds are dropped, not rounded: 3725 gives "1h:02".
    if (hours != 0) {
        const qint64 minutes = (seconds - hours * 3600) / 60;
        return QStringLiteral("%1h:%2").arg(hours).arg(minutes, 2, 10, QLatin1Char('0'));
    }
    const qint64 minutes = seconds / 60;
    const qint64 rest = seconds - minutes * 60;
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

QString formatWait(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const qint64 rest = seconds % 60;
    if (hours > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(rest, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

qint64 secondsBetween(const QDateTime &start, const QDateTime &end)
{
    // A missing time counts as no elapsed time, so callers can't tell it from a real zero.
    if (!start.isValid() || !end.isValid())
        return 0;
    return qMax<qint64>(0, start.secsTo(end));
}

RowState rowState(const QString &callCode, const QDateTime &callEnd)
{
    // A valid end equal to zeroDate() still means the call is open.
    if (callEnd.isValid() && callEnd != zeroDate())
        return RowState::Closed;
    return callCode == u"NA" ? RowState::OpenAssist : RowState::OpenNormal;
}

QColor rowColour(RowState state)
{
    switch (state) {
    case RowState::OpenAssist:
        return QColor(255, 0, 0);
    case RowState::Closed:
        return QColor(0, 255, 0);
    case RowState::OpenNormal:
        break;
    }
    return {};
}

QString timeFormat(bool use24HourClock)
{
    return use24HourClock ? QStringLiteral("HH:mm") : QStringLiteral("h:mm AP");
}

std::array<int, 3> columnWidths(int innerWidth, bool showInitiated, bool showDuration)
{
    // The first column can't be hidden, so the divisor is at least 1.
    const int shown = 3 - (showInitiated ? 0 : 1) - (showDuration ? 0 : 1);
    const int first = innerWidth / shown;
    const int second = showInitiated ? innerWidth / shown : 0;
    // Takes the division's remainder: 100 across three columns gives 33, 33 and 34.
    const int third = showDuration ? innerWidth - (first + second) : 0;
    return {first, second, third};
}

int fontPointSize(const QString &displayFontSize, int current)
{
    bool ok = false;
    const double value = displayFontSize.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return current;
    const int size = int(std::nearbyint(value));
    // The limits apply after rounding: "10.6" becomes 11 and is used, "10.4" becomes 10 and keeps
    // the current size.
    return size > 10 && size <= 200 ? size : current;
}

} // namespace CallBoard
