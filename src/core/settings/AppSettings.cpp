/*
 * Turns the stored text of the settings into typed records and writes the window's values back.
 * Reads go through readSetting, which finds the key's place in the key table, fetches the text,
 * converts it and falls back to the default. The functions below it then only unpack the converted
 * values into their records. Writes go through writeSetting, which uses the same table for place
 * and stored form, so a value is read back from where it was written.
 */
#include "AppSettings.h"

#include "QuorvelSettings.h"
#include "SettingsStore.h"

#include <algorithm>

using SettingKeys::applicationName;

// A missing key gives the default silently, while a bad text is reported first: a window state of
// "7" lies outside 0 to 2, so it is logged and read as 0. The argument fills the number into names
// such as "Port%1"; other names ignore it.
QVariant readSetting(const SettingsStore &store, SettingKey key, int arg)
{
    const SettingKeys::Info &info = SettingKeys::info(key);
    const QString app = applicationName(info.application);
    const QString section = SettingKeys::section(key);
    const QString name = SettingKeys::name(key, arg);
    const QString defaultText = SettingKeys::defaultText(key);
    // The default goes through the same conversion as a stored text. An empty default of a number,
    // as for the queue columns, does not convert and gives an invalid QVariant, whose toInt() is
    // 0.
    const auto fallback = [&]() -> QVariant {
        if (const auto value = SettingKeys::convert(key, defaultText))
            return *value;
        return {};
    };
    const QString missing = QStringLiteral("\n"); // no stored text can be a lone line feed
    // Asks with the marker instead of the default text, because otherwise a missing key could not
    // be told from a stored text equal to the default.
    const QString text = store.value(app, section, name, missing);
    if (text == missing)
        return fallback();
    if (const auto value = SettingKeys::convert(key, text))
        return *value;
    // A secret never reaches the log; its type is text, which always converts.
    reportBadSetting(section, name, text, defaultText);
    return fallback();
}

QString boardTimeFormat(bool use24HourClock)
{
    // Five past three in the afternoon shows as "15:05" or as "3:05 PM"; the single h leaves out a
    // leading zero.
    return use24HourClock ? QStringLiteral("HH:mm") : QStringLiteral("h:mm AP");
}

QString PopulateDefaultSettings(AppSettings &settings, const SettingsStore &store)
{
    // The order of the reads is the order the settings have always been read in.
    auto read = [&store](SettingKey key) { return readSetting(store, key); };
    settings.AutoRemoveCall = read(SettingKey::AutoRemoveCall).toInt();
    settings.StatusRefreshTime = read(SettingKey::StatusRefreshTime).toInt();
    settings.CalculateCallLength = read(SettingKey::CalculateCallLength).toInt();
    // The key table converts the port as a 16-bit number, so the value already fits and the cast
    // loses nothing. The same holds for the second port below.
    settings.Port = qint16(read(SettingKey::Port).toInt());
    settings.AlertSound = read(SettingKey::AlertSound).toBool();
    settings.NormalSound = read(SettingKey::NormalSound).toBool();
    settings.CommPortGlimra = qint16(read(SettingKey::CommPortGlimra).toInt());
    settings.FunctionalityMode = read(SettingKey::FunctionalityMode).toInt();
    settings.DisplayFontSize = read(SettingKey::DisplayFontSize).toString();
    settings.ShowColumnInitiated = read(SettingKey::ShowColumnInitiated).toBool();
    settings.ShowColumnDuration = read(SettingKey::ShowColumnDuration).toBool();
    settings.ColumnLocationText = read(SettingKey::ColumnLocationText).toString();
    settings.ColumnInitiatedText = read(SettingKey::ColumnInitiatedText).toString();
    settings.ColumnDurationText = read(SettingKey::ColumnDurationText).toString();
    settings.Use24HourClock = read(SettingKey::Use24HourClock).toBool();
    settings.HideHeaderBar = read(SettingKey::HideHeaderBar).toBool();
    // Hands over the same reader, so the reminder keys get the same conversion, defaults and
    // logging as the fields above.
    settings.Reminders = readReminderSettings(read);
    return boardTimeFormat(settings.Use24HourClock);
}

SerialSettings ReadSerialSettings(const SettingsStore &store, int port)
{
    SerialSettings serial;
    if (port > 0) {
        // The port number becomes part of the key, so port 3 looks up "Port3". After trimming, a
        // name of blanks counts as unset, and port 3 then opens /dev/ttyS2.
        const QString named = readSetting(store, SettingKey::SerialDevice, port).toString().trimmed();
        serial.device = named.isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(port - 1) : named;
    }
    serial.speed = readSetting(store, SettingKey::SerialSpeed).toInt();
    serial.dataBits = readSetting(store, SettingKey::SerialDataBits).toInt();
    // Parity, stop bits and flow control come back in the table's own spelling, so a stored "even"
    // arrives as "Even" and the caller can compare exactly.
    serial.parity = readSetting(store, SettingKey::SerialParity).toString();
    serial.stopBits = readSetting(store, SettingKey::SerialStopBits).toString();
    serial.flowControl = readSetting(store, SettingKey::SerialFlowControl).toString();
    return serial;
}

WindowSettings ReadWindowSettings(const SettingsStore &store)
{
    // The smallest size at which the window's controls still fit.
    constexpr qint32 minimumWidth{7525};
    constexpr qint32 minimumHeight{5595};

    WindowSettings window;
    // A stored width of 6000 is raised to 7525, and a negative one likewise; larger values pass
    // unchanged. std::max needs both arguments to have one type, hence the qint32 constants.
    window.width = std::max(readSetting(store, SettingKey::WindowWidth).toInt(), minimumWidth);
    window.height = std::max(readSetting(store, SettingKey::WindowHeight).toInt(), minimumHeight);
    window.state = readSetting(store, SettingKey::WindowState).toInt();
    // A station that starts minimised would go unseen.
    if (window.state == 1)
        window.state = 0;
    return window;
}

// The value is not checked against the key's range here; that happens when it is read again.
bool writeSetting(SettingsStore &store, SettingKey key, const QVariant &value, int arg)
{
    const SettingKeys::Info &info = SettingKeys::info(key);
    return store.setValue(applicationName(info.application), SettingKeys::section(key), SettingKeys::name(key, arg),
                          SettingKeys::toStored(key, value));
}

bool WriteWindowSettings(SettingsStore &store, const WindowSettings &window,
                         const std::array<qint32, 3> &queueColumnWidths)
{
    bool ok = writeSetting(store, SettingKey::WindowWidth, window.width);
    // The write stands to the left of &&, so it is carried out even when an earlier one failed,
    // and one failure keeps the result false.
    ok = writeSetting(store, SettingKey::WindowHeight, window.height) && ok;
    ok = writeSetting(store, SettingKey::WindowState, window.state) && ok;
    // In the order of the widths: entry i of the array goes to key i, so this list must have as
    // many keys as the array has widths.
    const SettingKey columns[] = {SettingKey::QueueColumn1, SettingKey::QueueColumn2, SettingKey::QueueColumn3};
    for (std::size_t i = 0; i < queueColumnWidths.size(); ++i)
        ok = writeSetting(store, columns[i], queueColumnWidths[i]) && ok;
    return ok;
}

// Like any text setting this converts whatever is stored, so the built-in default is used just
// when the key is missing.
QString SqlLoginPassword(const SettingsStore &store)
{
    return readSetting(store, SettingKey::SqlLoginPassword).toString();
}

QString InitialAdminPassword(const SettingsStore &store)
{
    return readSetting(store, SettingKey::InitialAdminPassword).toString();
}
