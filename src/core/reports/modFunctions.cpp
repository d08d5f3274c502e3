/*
 * Does the date and length arithmetic behind the report columns. Values from a data source go
 * through stampOf, which reduces them to a calendar day and a second of that day; splitting,
 * printing and subtracting then work on those two numbers.
 */
#include "modFunctions.h"

#include <cmath>
#include <optional>

namespace modFunctions {

QString FormatCallLength(qint64 seconds)
{
    const qint64 minutes = seconds / 60; // towards zero
    // The remainder carries the sign of the input, so the sign is printed with the seconds: -65
    // gives -1 and -5, printed as -1:-05, and -5 gives 0:-05.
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
    // Only an exact half gets here. For -2.5 the floor is -3, whose remainder is not 0, so the
    // result is the even -2.
    return std::fmod(down, 2.0) == 0 ? qint64(down) : qint64(down) + 1;
}

namespace {

struct Stamp
{
    QDate date;
    int seconds{0}; // of the day
};

// Accepts plain digits only and gives -1 for anything else, a sign or blank included. The caller
// makes sure the range lies inside the text.
int digits(QStringView text, qsizetype from, qsizetype count)
{
    int n = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c - u'0');
    }
    return n;
}

std::optional<Stamp> stampOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return Stamp{dt.date(), dt.time().msecsSinceStartOfDay() / 1000};
    }
    const QString text = value.toString();
    // The length is tested first so that the indexed reads stay inside the text. Position 10 is
    // not tested, so a blank or a T may part date and time; what follows the seconds is ignored.
    if (text.size() < 19 || text[4] != u'-' || text[7] != u'-' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    const int h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    const QDate date(y, mo, d);
    if (!date.isValid() || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return std::nullopt;
    return Stamp{date, h * 3600 + mi * 60 + s};
}

} // namespace

bool splitDateTime(const QVariant &value, QDate &day, int &second)
{
    const auto stamp = stampOf(value);
    if (!stamp)
        return false;
    day = stamp->date;
    second = stamp->seconds;
    return true;
}

QString generalDateTime(const QVariant &value)
{
    const auto stamp = stampOf(value);
    if (!stamp)
        return {};
    const int s = stamp->seconds;
    return stamp->date.toString(QStringLiteral("dd/MM/yyyy ")) +
           QStringLiteral("%1:%2:%3")
               .arg(s / 3600, 2, 10, QLatin1Char('0'))
               .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
               .arg(s % 60, 2, 10, QLatin1Char('0'));
}

qint64 callSeconds(const QVariant &start, const QVariant &end)
{
    const auto a = stampOf(start);
    const auto b = stampOf(end);
    if (!a || !b)
        return 0;
    // From 23:59:50 to 00:00:10 the next day: 1 * 86400 + (10 - 86390) = 20.
    return a->date.daysTo(b->date) * 86400 + (b->seconds - a->seconds);
}

qint64 callSeconds(const QDateTime &start, const QDateTime &end)
{
    // Both ends are cut to whole seconds before subtracting: 10:00:00.900 to 10:00:01.100 counts
    // as 1, although only 0.2 seconds passed.
    auto whole = [](const QDateTime &dt) {
        QDateTime t = dt;
        t.setTime(QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
        return t;
    };
    return whole(start).secsTo(whole(end));
}

} // namespace modFunctions
