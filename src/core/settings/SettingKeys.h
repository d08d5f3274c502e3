#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <limits>
#include <optional>
#include <span>

// Every key of the settings store, in one table: where it lives (application,
// section, name), its type, its default and what it accepts. Nothing else in
// the program names a key.
enum class SettingKey {
    // "ZelcorQuorvel" / "Settings": the station's own settings.
    AutoRemoveCall,
    StatusRefreshTime,
    CalculateCallLength,
    Port,
    CommPortGlimra,
    AlertSound,
    NormalSound,
    FunctionalityMode,
    DisplayFontSize,
    ShowColumnInitiated,
    ShowColumnDuration,
    ColumnLocationText,
    ColumnInitiatedText,
    ColumnDurationText,
    Use24HourClock,
    HideHeaderBar,
    SqlLoginPassword,     // secret: never logged or shown
    InitialAdminPassword, // secret: never logged or shown
    // Reminders and escalation of calls left open (0: off).
    AssistReminderSeconds,
    NormalReminderSeconds,
    AssistOverdueSeconds,
    NormalOverdueSeconds,
    AssistEscalateSeconds,
    NormalEscalateSeconds,
    SilenceMinutes,
    AssistReminderSound, // a freedesktop sound name
    NormalReminderSound,
    // "ZelcorQuorvel" / "Serial": the line to the call controller.
    SerialDevice, // "Port<N>": the device of port N; its name takes the port number
    SerialSpeed,
    SerialDataBits,
    SerialParity,
    SerialStopBits,
    SerialFlowControl,
    // "ZelcorQuorvel" / "Window": the main window when it unloads.
    WindowWidth,
    WindowHeight,
    WindowState,
    QueueColumn1,
    QueueColumn2,
    QueueColumn3,
    // Product name / "Position Main Form" and "Remember".
    PositionWindowState,
    PositionTop,
    PositionLeft,
    PositionWidth,
    PositionHeight,
    FirstTimeToSystemTray,
    // "ZelcorQuorvel" / "WebBoard": the board served to browsers.
    WebBoardSessionHours, // how long a login lasts
    WebBoardCertificate,  // the PEM certificate file for HTTPS (with the key: TLS on)
    WebBoardKey,          // its PEM private key file
    WebBoardEnabled,      // the desktop station serves the board (the relay is told by --http)
    WebBoardAddress,      // the IP address it listens on
    WebBoardPort,         // and the port
    WebBoardInsecure,     // plain HTTP allowed on an address other than loopback
};

namespace SettingKeys {

// The longest interval setting, in seconds: a day. The station's timers count
// milliseconds in 32 bits, which hold about 24 days.
inline constexpr qint32 kMaxIntervalSeconds = 86400;
static_assert(qint64(kMaxIntervalSeconds) * 1000 <= std::numeric_limits<int>::max());

enum class Type { Int16, Int32, Bool, Text, Choice };
enum class Application { Station, Product };

struct Info
{
    SettingKey key;
    Application application;
    const char16_t *section;
    const char16_t *name; // "%1" is replaced by the argument (the port number)
    Type type;
    const char16_t *defaultText; // as stored; a missing key reads as this text
    qint32 minimum{std::numeric_limits<qint32>::min()};
    qint32 maximum{std::numeric_limits<qint32>::max()};
    const char16_t *choices{nullptr}; // "|"-separated, in their written case; the first is the default
    bool secret{false};
};

// The table, one row per key in the order of the enum.
std::span<const Info> table();
const Info &info(SettingKey key);

// The application name of the INI file: "ZelcorQuorvel" or the product name.
QString applicationName(Application application);
QString section(SettingKey key);
// The key's name in its section; arg fills "%1" (the port of SerialDevice).
QString name(SettingKey key, int arg = 0);
QString defaultText(SettingKey key);
QStringList choices(SettingKey key);

// The stored text converted to the key's type and checked; nothing when it does
// not convert or is out of range. Numbers and yes/no read as they always have
// (see QuorvelSettings.h); a choice is matched without case and returned as the
// table writes it.
std::optional<QVariant> convert(SettingKey key, const QString &text);
// The value as it is stored: numbers in decimal, yes/no as "1"/"0", text as is.
QString toStored(SettingKey key, const QVariant &value);

} // namespace SettingKeys
