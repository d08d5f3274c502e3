#include "modFunctions.h"

#include <cmath>

namespace modFunctions {

QString FormatCallLength(qint64 seconds)
{
    const qint64 minutes = seconds / 60; // towards zero
    const qint64 rest = seconds % 60;
    return QString::number(minutes) + u':' + (rest < 0 ? QStringLiteral("-") : QString()) +
           QStringLiteral("%1").arg(std::llabs(rest), 2, 10, QLatin1Char('0'));
}

qint64 roundHalfEven(double value)
{
    const double down = std::floor(value);
    const double fraction = value - down;
    if (fraction > 0.5)
        return qint64(down) + 1;
    if (fraction < 0.5)
        return qint64(down);
    return std::fmod(down, 2.0) == 0 ? qint64(down) : qint64(down) + 1;
}

qint64 callSeconds(const QDateTime &start, const QDateTime &end)
{
    auto whole = [](const QDateTime &dt) {
        QDateTime t = dt;
        t.setTime(QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
        return t;
    };
    return whole(start).secsTo(whole(end));
}

} // namespace modFunctions
