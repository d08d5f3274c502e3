/*
 * Holds the table that describes the stored settings, and the functions that answer from it. A row
 * gives a key's application, section, name, type and default text, and where needed its limits or
 * its list of choices. Lookup uses the enum value as the row's index, so enum and table must keep
 * the same order. The convert function turns stored text into a typed value and toStored does the
 * reverse; both choose by the row's type. Neither logs nor picks a default, which is left to the
 * callers.
 */
#include "SettingKeys.h"

#include "Product.h"
#include "QuorvelSettings.h"

#include <array>

namespace SettingKeys {
namespace {

using enum Type;
// Short names for the two applications, so that a table row stays readable.
constexpr auto Station = Application::Station;
constexpr auto ProductApp = Application::Product;
// The full 32-bit range serves as "no limit". Rows that need a later field, such as the choices,
// have to fill in the limits before it and use these two.
constexpr qint32 kMin = std::numeric_limits<qint32>::min();
constexpr qint32 kMax = std::numeric_limits<qint32>::max();

// The built-in secrets are not written here: their defaults come from Product.h.
const std::array kTable{
    // Intervals in seconds, multiplied to milliseconds for the timers: bounded so that they fit.
    Info{SettingKey::AutoRemoveCall, Station, u"Settings", u"AutoRemoveCall", Int32, u"1", 0, kMaxIntervalSeconds},
    Info{SettingKey::StatusRefreshTime, Station, u"Settings", u"StatusRefreshTime", Int32, u"2", 0,
         kMaxIntervalSeconds},
    Info{SettingKey::CalculateCallLength, Station, u"Settings", u"CalculateCallLength", Int32, u"1", 0,
         kMaxIntervalSeconds},
    Info{SettingKey::Port, Station, u"Settings", u"Port", Int16, u"1"},
    Info{SettingKey::CommPortGlimra, Station, u"Settings", u"CommPortGlimra", Int16, u"0"},
    Info{SettingKey::AlertSound, Station, u"Settings", u"AlertSound", Bool, u"True"},
    Info{SettingKey::NormalSound, Station, u"Settings", u"NormalSound", Bool, u"False"},
    Info{SettingKey::FunctionalityMode, Station, u"Settings", u"FunctionalityMode", Int32, u"0"},
    Info{SettingKey::DisplayFontSize, Station, u"Settings", u"DisplayFontSize", Text, u""},
    Info{SettingKey::ShowColumnInitiated, Station, u"Settings", u"ShowColumnInitiated", Bool, u"True"},
    Info{SettingKey::ShowColumnDuration, Station, u"Settings", u"ShowColumnDuration", Bool, u"True"},
    Info{SettingKey::ColumnLocationText, Station, u"Settings", u"ColumnLocationText", Text, u"Location"},
    Info{SettingKey::ColumnInitiatedText, Station, u"Settings", u"ColumnInitiatedText", Text, u"Initiated"},
    Info{SettingKey::ColumnDurationText, Station, u"Settings", u"ColumnDurationText", Text, u"Duration"},
    Info{SettingKey::Use24HourClock, Station, u"Settings", u"Use24HourClock", Bool, u"False"},
    Info{SettingKey::HideHeaderBar, Station, u"Settings", u"HideHeaderBar", Bool, u"False"},
    Info{SettingKey::SqlLoginPassword, Station, u"Settings", u"SqlLoginPassword", Text, nullptr, kMin, kMax, nullptr,
         true},
    Info{SettingKey::InitialAdminPassword, Station, u"Settings", u"InitialAdminPassword", Text, nullptr, kMin, kMax,
         nullptr, true},
    Info{SettingKey::AssistReminderSeconds, Station, u"Settings", u"AssistReminderSeconds", Int32, u"10", 0,
         kMaxIntervalSeconds},
    Info{SettingKey::NormalReminderSeconds, Station, u"Settings", u"NormalReminderSeconds", Int32, u"60", 0,
         kMaxIntervalSeconds},
    Info{SettingKey::AssistOverdueSeconds, Station, u"Settings", u"AssistOverdueSeconds", Int32, u"120", 0,
         kMaxIntervalSeconds},
    Info{SettingKey::NormalOverdueSeconds, Station, u"Settings", u"NormalOverdueSeconds", Int32, u"300", 0,
         kMaxIntervalSeconds},
    Info{SettingKey::AssistEscalateSeconds, Station, u"Settings", u"AssistEscalateSeconds", Int32, u"0", 0,
         kMaxIntervalSeconds},
    Info{SettingKey::NormalEscalateSeconds, Station, u"Settings", u"NormalEscalateSeconds", Int32, u"0", 0,
         kMaxIntervalSeconds},
    Info{SettingKey::SilenceMinutes, Station, u"Settings", u"SilenceMinutes", Int32, u"2", 0, 1440},
    Info{SettingKey::AssistReminderSound, Station, u"Settings", u"AssistReminderSound", Text, u"alarm-clock-elapsed"},
    Info{SettingKey::NormalReminderSound, Station, u"Settings", u"NormalReminderSound", Text, u"bell"},
    Info{SettingKey::SerialDevice, Station, u"Serial", u"Port%1", Text, u""},
    Info{SettingKey::SerialSpeed, Station, u"Serial", u"Speed", Int32, u"4800", 1},
    Info{SettingKey::SerialDataBits, Station, u"Serial", u"DataBits", Int32, u"8", 5, 8},
    Info{SettingKey::SerialParity, Station, u"Serial", u"Parity", Choice, u"None", kMin, kMax,
         u"None|Even|Odd|Mark|Space"},
    Info{SettingKey::SerialStopBits, Station, u"Serial", u"StopBits", Choice, u"1", kMin, kMax, u"1|1.5|2"},
    Info{SettingKey::SerialFlowControl, Station, u"Serial", u"FlowControl", Choice, u"None", kMin, kMax,
         u"None|Hardware|Software"},
    Info{SettingKey::WindowWidth, Station, u"Window", u"Width", Int32, u"9500"},
    Info{SettingKey::WindowHeight, Station, u"Window", u"Height", Int32, u"7000"},
    Info{SettingKey::WindowState, Station, u"Window", u"State", Int32, u"0", 0, 2},
    Info{SettingKey::QueueColumn1, Station, u"Window", u"QueueColumn1", Int32, u""},
    Info{SettingKey::QueueColumn2, Station, u"Window", u"QueueColumn2", Int32, u""},
    Info{SettingKey::QueueColumn3, Station, u"Window", u"QueueColumn3", Int32, u""},
    Info{SettingKey::PositionWindowState, ProductApp, u"Position Main Form", u"WindowState", Int32, u"0", 0, 2},
    Info{SettingKey::PositionTop, ProductApp, u"Position Main Form", u"Top", Int32, u""},
    Info{SettingKey::PositionLeft, ProductApp, u"Position Main Form", u"Left", Int32, u""},
    Info{SettingKey::PositionWidth, ProductApp, u"Position Main Form", u"Width", Int32, u""},
    Info{SettingKey::PositionHeight, ProductApp, u"Position Main Form", u"Height", Int32, u""},
    Info{SettingKey::FirstTimeToSystemTray, ProductApp, u"Remember", u"FirstTimeToSystemTray", Bool, u"True"},
    Info{SettingKey::WebBoardSessionHours, Station, u"WebBoard", u"SessionHours", Int32, u"12", 1, 24 * 30},
    Info{SettingKey::WebBoardCertificate, Station, u"WebBoard", u"CertificateFile", Text, u""},
    Info{SettingKey::WebBoardKey, Station, u"WebBoard", u"KeyFile", Text, u""},
    Info{SettingKey::WebBoardEnabled, Station, u"WebBoard", u"Enabled", Bool, u"False"},
    Info{SettingKey::WebBoardAddress, Station, u"WebBoard", u"Address", Text, u"127.0.0.1"},
    Info{SettingKey::WebBoardPort, Station, u"WebBoard", u"Port", Int32, u"8080", 1, 65535},
    Info{SettingKey::WebBoardInsecure, Station, u"WebBoard", u"AllowUnencrypted", Bool, u"False"},
};

// Rows without a default or a list of choices hold a null pointer, which becomes a null QString.
QString fromUtf16(const char16_t *text)
{
    return text ? QString::fromUtf16(text) : QString();
}

} // namespace

// The view points into the constant table, which lives as long as the program, so callers may keep
// it.
std::span<const Info> table()
{
    return kTable;
}

// Takes the row directly by index, without a search. A new key must go to the same position in the
// enum and in the table. The assertion catches a mismatch in debug builds only; in a release build
// a shifted table would quietly return another key's row.
const Info &info(SettingKey key)
{
    const auto index = static_cast<std::size_t>(key);
    Q_ASSERT(index < kTable.size() && kTable[index].key == key);
    return kTable[index];
}

// The station's settings and the window position entries are stored under different application
// names; this maps a row's application to the right one.
QString applicationName(Application application)
{
    return application == Application::Station ? settingsApplication() : productName();
}

QString section(SettingKey key)
{
    return fromUtf16(info(key).section);
}

QString name(SettingKey key, int arg)
{
    const QString text = fromUtf16(info(key).name);
    // Looks for the placeholder first, because arg() on a text without one prints a Qt warning.
    // "Port%1" with 3 gives "Port3"; a name such as "Speed" is returned as it is.
    return text.contains(u"%1") ? text.arg(arg) : text;
}

QString defaultText(SettingKey key)
{
    // The two password rows have a null default in the table, so they must be answered here before
    // the general case reads the row. A further secret would need its own case as well.
    switch (key) {
    case SettingKey::SqlLoginPassword:
        return builtInSqlLoginPassword();
    case SettingKey::InitialAdminPassword:
        return builtInInitialAdminPassword();
    default:
        return fromUtf16(info(key).defaultText);
    }
}

QStringList choices(SettingKey key)
{
    const char16_t *list = info(key).choices;
    // A null list has to be handled apart, since splitting an empty text gives one empty entry
    // instead of none. "1|1.5|2" gives three choices.
    return list ? QString::fromUtf16(list).split(u'|') : QStringList();
}

// An empty result means that the text is not valid for this key. Whether to log that and use the
// default is up to the caller, which also runs the default text through here.
std::optional<QVariant> convert(SettingKey key, const QString &text)
{
    const Info &row = info(key);
    // Both limits are valid values: the data bits accept 5 and 8 but not 9. A 16-bit value widens
    // to 32 bits without loss before the comparison.
    auto inRange = [&row](qint32 v) { return v >= row.minimum && v <= row.maximum; };
    switch (row.type) {
    case Type::Int16:
        // The 16-bit conversion sets a limit of its own: a port of "70000" is refused even though
        // its row names no range.
        if (const auto v = settingToInt16(text); v && inRange(*v))
            return QVariant::fromValue<qint16>(*v);
        return std::nullopt;
    case Type::Int32:
        // The text is rounded before the range is checked. For the session hours, from 1 to 720,
        // "1.5" becomes 2 and is accepted, while "0.5" becomes 0 and is refused.
        if (const auto v = settingToInt32(text); v && inRange(*v))
            return QVariant::fromValue<qint32>(*v);
        return std::nullopt;
    case Type::Bool:
        if (const auto v = settingToBool(text))
            return QVariant(*v);
        return std::nullopt;
    case Type::Choice: {
        const QString trimmed = text.trimmed();
        // Returns the spelling of the list, not that of the file, so " even " gives "Even". The
        // comparison is by text and not by value: stop bits of "1.0" do not match "1".
        for (const QString &choice : choices(key)) {
            if (trimmed.compare(choice, Qt::CaseInsensitive) == 0)
                return QVariant(choice);
        }
        return std::nullopt;
    }
    case Type::Text:
        // Text is passed on unchanged, blanks included, and cannot fail; callers that want it
        // trimmed do so themselves.
        return QVariant(text);
    }
    // Not reached for the types handled above, which each return; it gives the function a result
    // for a value outside the enum.
    return std::nullopt;
}

// Writes the form that convert reads back. Limits and choices are not checked, so a value outside
// them is stored as given and refused on the next read.
QString toStored(SettingKey key, const QVariant &value)
{
    switch (info(key).type) {
    case Type::Int16:
    case Type::Int32:
        // A value that cannot be turned into a number is stored as "0", because toInt() returns 0
        // for it.
        return QString::number(value.toInt());
    case Type::Bool:
        // Stored as a digit, although the defaults in the table are words; settingToBool
        // understands both, so "1" and "True" read the same.
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Type::Choice:
    case Type::Text:
        return value.toString();
    }
    return value.toString();
}

} // namespace SettingKeys
