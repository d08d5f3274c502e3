#pragma once

#include <QString>

#include <array>

class SettingsStore;

// The station's settings in memory, one record for the whole program. The
// stored fields are filled at start-up and again whenever the settings dialog
// applies its values; the rest is set by their owners.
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
    bool CancelConnect{false};   // not stored: the user cancelled a wait
    qint32 AdminMode{0};         // not stored: 1 while in administrator mode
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
};

// Reads the stored fields of settings (never CancelConnect, AdminMode, the
// password fields or BackupPath) and returns the time format of the board's
// start times. A stored value that does not convert gives the field's default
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
// Stores size, state and the widths (twips) of the board's three columns.
// Returns false when the settings file cannot be written.
bool WriteWindowSettings(SettingsStore &store, const WindowSettings &window,
                         const std::array<qint32, 3> &queueColumnWidths);

// Secrets kept as settings, with the built-in values as defaults. Never log,
// show or pass on their values.
QString SqlLoginPassword(const SettingsStore &store);
QString InitialAdminPassword(const SettingsStore &store);
