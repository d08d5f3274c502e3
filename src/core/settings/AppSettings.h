#pragma once

#include "SettingKeys.h"

#include <QString>
#include <QVariant>

#include <array>

class SettingsStore;

// How a call left open is brought back to mind: reminders, the overdue mark and a
// second step that raises the window. Seconds (minutes for the silence); 0 is off.
struct ReminderSettings
{
    qint32 assistReminder{10};
    qint32 normalReminder{60};
    qint32 assistOverdue{120};
    qint32 normalOverdue{300};
    qint32 assistEscalate{0};
    qint32 normalEscalate{0};
    qint32 silenceMinutes{2};
    QString assistSound{QStringLiteral("alarm-clock-elapsed")};
    QString normalSound{QStringLiteral("bell")};
    bool operator==(const ReminderSettings &) const = default;
};

// The station's settings in memory, one record for the whole program, kept by
// the settings layer (Settings). Run-time state (administrator mode, a wait's
// cancel) is the station's, not a setting.
struct AppSettings
{
    qint32 AutoRemoveCall{1};      // seconds a cleared call stays in the queue
    qint32 StatusRefreshTime{2};   // seconds a status message stays
    qint32 CalculateCallLength{1}; // seconds between updates of the board's durations
    qint16 Port{1};                // serial port of the call controller; 0 means none
    qint16 CommPortGlimra{0};      // second, output port; kept, not used
    bool AlertSound{true};
    bool NormalSound{false};
    qint32 FunctionalityMode{0}; // 0 full, 1 relay, 2 executive
    QString AdminPassword;       // from the database's Settings table
    QString BackupPath;          // from the database's Settings table
    QString DisplayFontSize;     // text: its user ignores a value that is not a number
    bool ShowColumnInitiated{true};
    bool ShowColumnDuration{true};
    QString ColumnLocationText{QStringLiteral("Location")};
    QString ColumnInitiatedText{QStringLiteral("Initiated")};
    QString ColumnDurationText{QStringLiteral("Duration")};
    bool Use24HourClock{false};
    bool HideHeaderBar{false};
    QString AdminPasswordHash; // from the database: the administrator password's hash
    ReminderSettings Reminders;
};

// The reminder settings, each key read by read (a key's converted value).
template <typename Read>
ReminderSettings readReminderSettings(Read read)
{
    ReminderSettings r;
    r.assistReminder = read(SettingKey::AssistReminderSeconds).toInt();
    r.normalReminder = read(SettingKey::NormalReminderSeconds).toInt();
    r.assistOverdue = read(SettingKey::AssistOverdueSeconds).toInt();
    r.normalOverdue = read(SettingKey::NormalOverdueSeconds).toInt();
    r.assistEscalate = read(SettingKey::AssistEscalateSeconds).toInt();
    r.normalEscalate = read(SettingKey::NormalEscalateSeconds).toInt();
    r.silenceMinutes = read(SettingKey::SilenceMinutes).toInt();
    r.assistSound = read(SettingKey::AssistReminderSound).toString().trimmed();
    r.normalSound = read(SettingKey::NormalReminderSound).toString().trimmed();
    return r;
}

// The stored value of one key of the table, converted; a stored text that does
// not convert (or is out of range) gives the default and is logged once. A key
// without a default that is missing gives an invalid QVariant.
QVariant readSetting(const SettingsStore &store, SettingKey key, int arg = 0);

// The pattern of the board's start times: "HH:mm" on a 24-hour clock, else "h:mm AP".
QString boardTimeFormat(bool use24HourClock);

// Reads the stored fields of settings (never the database-wide fields) and
// returns the time format of the board's start times. A stored value that does not convert gives the field's default
// and is logged once.
QString PopulateDefaultSettings(AppSettings &settings, const SettingsStore &store);

// The line to the call controller, from section "Serial". Values are checked
// and kept as text and numbers; the caller maps them onto its serial port.
struct SerialSettings
{
    QString device;                              // empty when no port is configured
    qint32 speed{4800};                          // baud
    int dataBits{8};                             // 5 to 8
    QString parity{QStringLiteral("None")};      // None, Even, Odd, Mark or Space
    QString stopBits{QStringLiteral("1")};       // 1, 1.5 or 2
    QString flowControl{QStringLiteral("None")}; // None, Hardware or Software
};

// Port N opens the device of key "PortN" when set, else /dev/ttyS<N-1>; port 0
// (or less) gives no device. A bad line setting gives its default and is logged once.
SerialSettings ReadSerialSettings(const SettingsStore &store, int port);

// The main window's size and state, from section "Window".
struct WindowSettings
{
    qint32 width{9500};  // twips, at least 7525
    qint32 height{7000}; // twips, at least 5595
    int state{0};        // 0 normal, 2 maximised; the window never opens minimised
};

WindowSettings ReadWindowSettings(const SettingsStore &store);
// Stores one key's value in its stored form; false when the file cannot be written.
bool writeSetting(SettingsStore &store, SettingKey key, const QVariant &value, int arg = 0);
// Stores size, state and the widths (twips) of the board's three columns.
// Returns false when the settings file cannot be written.
bool WriteWindowSettings(SettingsStore &store, const WindowSettings &window,
                         const std::array<qint32, 3> &queueColumnWidths);

// Secrets kept as settings, with the built-in values as defaults. Never log,
// show or pass on their values.
QString SqlLoginPassword(const SettingsStore &store);
QString InitialAdminPassword(const SettingsStore &store);
