/*
 * Converts stored text into numbers and yes/no values, and reads and writes the station's own
 * settings section. The converters return an empty optional for text they do not accept and leave
 * the choice of a default to the caller, who then reports the bad text. Integers and yes/no values
 * both build on one strict number parser. The report function keeps the only changing state, a set
 * of what has been logged, behind a mutex.
 */
#include "QuorvelSettings.h"

#include "Product.h"
#include "SettingsStore.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <limits>

namespace {
Q_LOGGING_CATEGORY(lcSettings, "quorvel.settings")

QString settingsSection()
{
    return QStringLiteral("Settings");
}

// A plain decimal number: sign, digits with an optional fraction, optional
// exponent. Checked before QLocale so that "inf", "nan" or group separators
// never count as numbers.
std::optional<double> toNumber(const QString &text)
{
    // Accepts "5.", ".5" and "-1e3", but not "1,000", "0x10" or an empty text.
    static const QRegularExpression plainNumber(QStringLiteral(R"(^\s*[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?\s*$)"));
    if (!plainNumber.match(text).hasMatch())
        return std::nullopt;
    bool ok{false};
    // The C locale makes the point the decimal sign, whatever the language of the system.
    const double value = QLocale::c().toDouble(QStringView(text).trimmed(), &ok);
    // A text such as "1e999" fits the pattern but is too large for a double, and is refused here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

template <typename T> std::optional<T> toInteger(const QString &text)
{
    const auto number = toNumber(text);
    if (!number)
        return std::nullopt;
    // The default rounding mode rounds half to even, as the old conversion did.
    const double rounded = std::nearbyint(*number);
    // Checked after rounding and before the cast, since casting a double outside the target's
    // range is undefined. For qint16, 32767.4 rounds to 32767 and fits, while 32767.5 rounds to
    // 32768 and is refused.
    if (rounded < double(std::numeric_limits<T>::min()) || rounded > double(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(rounded);
}

// A hand-edited file can hold anything; keep the log line readable.
QString forLog(const QString &value)
{
    // Only the logged text is cut: 81 characters become the first 80 and three dots.
    constexpr qsizetype limit{80};
    return value.size() <= limit ? value : value.left(limit) + QStringLiteral("...");
}
} // namespace

QString GetQuorvelSetting(const SettingsStore &store, const QString &key, const QString &defaultValue)
{
    return store.value(settingsApplication(), settingsSection(), key, defaultValue);
}

bool GetQuorvelSettingBool(const SettingsStore &store, const QString &key, bool defaultValue)
{
    // The default is passed as text and converted back, so a missing key gives it without a log
    // line.
    const QString defaultText = defaultValue ? QStringLiteral("True") : QStringLiteral("False");
    const QString text = GetQuorvelSetting(store, key, defaultText);
    if (const auto value = settingToBool(text))
        return *value;
    reportBadSetting(settingsSection(), key, text, defaultText);
    return defaultValue;
}

bool SetQuorvelSetting(SettingsStore &store, const QString &key, const QString &value)
{
    return store.setValue(settingsApplication(), settingsSection(), key, value);
}

std::optional<qint32> settingToInt32(const QString &text)
{
    return toInteger<qint32>(text);
}

std::optional<double> settingToNumber(const QString &text)
{
    return toNumber(text);
}

std::optional<qint16> settingToInt16(const QString &text)
{
    return toInteger<qint16>(text);
}

std::optional<bool> settingToBool(const QString &text)
{
    const QStringView word = QStringView(text).trimmed();
    if (word.compare(u"True", Qt::CaseInsensitive) == 0)
        return true;
    if (word.compare(u"False", Qt::CaseInsensitive) == 0)
        return false;
    // The number is not rounded, so "0.4" and "-1" both mean yes, while "0.0" means no.
    if (const auto number = toNumber(text))
        return *number != 0.0;
    return std::nullopt;
}

void reportBadSetting(const QString &section, const QString &key, const QString &value, const QString &defaultUsed)
{
    // Shared by all callers and kept until the process ends; an entry is never removed, so the set
    // grows with each new bad value.
    static QMutex mutex;
    static QSet<QString> reported;
    const QString name = section + u'/' + key;
    {
        // Looking up and inserting under one lock lets just one of several threads log the same
        // value. The lock is released before the message is written.
        const QMutexLocker lock(&mutex);
        // The separator cannot occur in a key, so key and value never run together.
        const QString seen = name + u'\n' + value;
        if (reported.contains(seen))
            return;
        reported.insert(seen);
    }
    qCWarning(lcSettings).nospace() << "The setting " << name << " holds " << forLog(value)
                                    << ", which is not a valid value; using " << defaultUsed << " instead.";
}
