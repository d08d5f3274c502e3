#include "AppSettings.h"

#include "Product.h"
#include "QuorvelSettings.h"
#include "SettingsStore.h"

#include <QStringList>

#include <algorithm>
#include <optional>

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kSerial = QStringLiteral("Serial");
const QString kWindow = QStringLiteral("Window");

// Reads key and converts it; a stored text that does not convert, or whose
// value accept() refuses, gives the default and is logged once. The default
// goes to the store as text, so a missing key converts like a stored one.
template <typename T, typename Accept>
T readNumber(const SettingsStore &store, const QString &section, const QString &key, T defaultValue,
             std::optional<T> (*convert)(const QString &), Accept accept)
{
    const QString defaultText = QString::number(defaultValue);
    const QString text = store.value(settingsApplication(), section, key, defaultText);
    if (const auto value = convert(text); value && accept(*value))
        return *value;
    reportBadSetting(section, key, text, defaultText);
    return defaultValue;
}

constexpr auto anyValue = [](auto) { return true; };

qint32 readInt32(const SettingsStore &store, const QString &section, const QString &key, qint32 defaultValue)
{
    return readNumber<qint32>(store, section, key, defaultValue, &settingToInt32, anyValue);
}

qint16 readInt16(const SettingsStore &store, const QString &key, qint16 defaultValue)
{
    return readNumber<qint16>(store, kSettings, key, defaultValue, &settingToInt16, anyValue);
}

template <typename Accept>
qint32 readInt32Where(const SettingsStore &store, const QString &section, const QString &key, qint32 defaultValue,
                      Accept accept)
{
    return readNumber<qint32>(store, section, key, defaultValue, &settingToInt32, accept);
}

// One of choices in any case, returned as written in choices; choices[0] is the default.
QString readChoice(const SettingsStore &store, const QString &key, const QStringList &choices)
{
    const QString text = store.value(settingsApplication(), kSerial, key, choices.first());
    const QString trimmed = text.trimmed();
    for (const QString &choice : choices) {
        if (trimmed.compare(choice, Qt::CaseInsensitive) == 0)
            return choice;
    }
    reportBadSetting(kSerial, key, text, choices.first());
    return choices.first();
}

} // namespace

QString PopulateDefaultSettings(AppSettings &settings, const SettingsStore &store)
{
    // The order of the reads is the order the settings have always been read in.
    settings.AutoRemoveCall = readInt32(store, kSettings, QStringLiteral("AutoRemoveCall"), 1);
    settings.StatusRefreshTime = readInt32(store, kSettings, QStringLiteral("StatusRefreshTime"), 2);
    settings.CalculateCallLength = readInt32(store, kSettings, QStringLiteral("CalculateCallLength"), 1);
    settings.Port = readInt16(store, QStringLiteral("Port"), 1);
    settings.AlertSound = GetQuorvelSettingBool(store, QStringLiteral("AlertSound"), true);
    settings.NormalSound = GetQuorvelSettingBool(store, QStringLiteral("NormalSound"), false);
    settings.CommPortGlimra = readInt16(store, QStringLiteral("CommPortGlimra"), 0);
    settings.FunctionalityMode = readInt32(store, kSettings, QStringLiteral("FunctionalityMode"), 0);
    settings.DisplayFontSize = GetQuorvelSetting(store, QStringLiteral("DisplayFontSize"), QString());
    settings.ShowColumnInitiated = GetQuorvelSettingBool(store, QStringLiteral("ShowColumnInitiated"), true);
    settings.ShowColumnDuration = GetQuorvelSettingBool(store, QStringLiteral("ShowColumnDuration"), true);
    settings.ColumnLocationText =
        GetQuorvelSetting(store, QStringLiteral("ColumnLocationText"), QStringLiteral("Location"));
    settings.ColumnInitiatedText =
        GetQuorvelSetting(store, QStringLiteral("ColumnInitiatedText"), QStringLiteral("Initiated"));
    settings.ColumnDurationText =
        GetQuorvelSetting(store, QStringLiteral("ColumnDurationText"), QStringLiteral("Duration"));
    settings.Use24HourClock = GetQuorvelSettingBool(store, QStringLiteral("Use24HourClock"), false);
    settings.HideHeaderBar = GetQuorvelSettingBool(store, QStringLiteral("HideHeaderBar"), false);

    return settings.Use24HourClock ? QStringLiteral("HH:mm") : QStringLiteral("h:mm AP");
}

SerialSettings ReadSerialSettings(const SettingsStore &store, int port)
{
    SerialSettings serial;
    if (port > 0) {
        const QString named = store.value(settingsApplication(), kSerial, QStringLiteral("Port%1").arg(port)).trimmed();
        serial.device = named.isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(port - 1) : named;
    }
    serial.speed =
        readInt32Where(store, kSerial, QStringLiteral("Speed"), serial.speed, [](qint32 v) { return v > 0; });
    serial.dataBits = readInt32Where(store, kSerial, QStringLiteral("DataBits"), serial.dataBits,
                                     [](qint32 v) { return v >= 5 && v <= 8; });
    serial.parity = readChoice(store, QStringLiteral("Parity"),
                               {QStringLiteral("None"), QStringLiteral("Even"), QStringLiteral("Odd"),
                                QStringLiteral("Mark"), QStringLiteral("Space")});
    serial.stopBits = readChoice(store, QStringLiteral("StopBits"),
                                 {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")});
    serial.flowControl = readChoice(store, QStringLiteral("FlowControl"),
                                    {QStringLiteral("None"), QStringLiteral("Hardware"), QStringLiteral("Software")});
    return serial;
}

WindowSettings ReadWindowSettings(const SettingsStore &store)
{
    // The smallest size at which the window's controls still fit.
    constexpr qint32 minimumWidth{7525};
    constexpr qint32 minimumHeight{5595};

    WindowSettings window;
    window.width = std::max(readInt32(store, kWindow, QStringLiteral("Width"), window.width), minimumWidth);
    window.height = std::max(readInt32(store, kWindow, QStringLiteral("Height"), window.height), minimumHeight);
    window.state = readInt32Where(store, kWindow, QStringLiteral("State"), window.state,
                                  [](qint32 v) { return v >= 0 && v <= 2; });
    // A station that starts minimised would go unseen.
    if (window.state == 1)
        window.state = 0;
    return window;
}

bool WriteWindowSettings(SettingsStore &store, const WindowSettings &window,
                         const std::array<qint32, 3> &queueColumnWidths)
{
    const QString app = settingsApplication();
    bool ok = store.setValue(app, kWindow, QStringLiteral("Width"), QString::number(window.width));
    ok = store.setValue(app, kWindow, QStringLiteral("Height"), QString::number(window.height)) && ok;
    ok = store.setValue(app, kWindow, QStringLiteral("State"), QString::number(window.state)) && ok;
    for (std::size_t i = 0; i < queueColumnWidths.size(); ++i) {
        ok = store.setValue(app, kWindow, QStringLiteral("QueueColumn%1").arg(i + 1),
                            QString::number(queueColumnWidths[i])) &&
             ok;
    }
    return ok;
}

QString SqlLoginPassword(const SettingsStore &store)
{
    return GetQuorvelSetting(store, QStringLiteral("SqlLoginPassword"), builtInSqlLoginPassword());
}

QString InitialAdminPassword(const SettingsStore &store)
{
    return GetQuorvelSetting(store, QStringLiteral("InitialAdminPassword"), builtInInitialAdminPassword());
}
