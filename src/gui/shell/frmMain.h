#pragma once

#include "calls/CallIntake.h"
#include "calls/CallJournal.h"
#include "calls/DebugLog.h"
#include "calls/clsQueueItems.h"
#include "database/ServerWait.h"
#include "database/StationDatabase.h"
#include "settings/AppSettings.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>

class Prompts;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class SerialLine;
class SettingsStore;
class SoundPlayer;
class TrayIcon;
class frmConnectionTimeout;

// The station's main window: it owns the database connection, the active-call
// queue, the serial line and the timers, shows the live call board, and hides
// in the notification area when closed.
class frmMain : public QMainWindow
{
    Q_OBJECT

Q_SIGNALS:
    // The program should end with this code (the entry point ends the event loop).
    void exitRequested(int code);

public:
    // What the station is given from outside; tests give their own.
    struct Environment
    {
        SettingsStore *store{nullptr};
        Prompts *prompts{nullptr};
        TrayIcon *tray{nullptr}; // the notification area; none: treated as absent
        SoundPlayer *sounds{nullptr};
        QString udlPath;     // the data link file
        QString journalPath; // the call journal; empty: the default place
        bool showSplash{true};
        WaitTimings waitTimings;                     // the server wait's intervals
        std::function<void(const QString &)> wizard; // writes a missing data link file, or not
    };

    explicit frmMain(const Environment &environment, QWidget *parent = nullptr);
    ~frmMain() override;
    Q_DISABLE_COPY_MOVE(frmMain)

    // The start-up sequence. False when the program must end (the user has
    // seen why); true when the station runs.
    bool Load();

    AppSettings &settings() { return m_settings; }
    DbConnectionPtr Connection() const { return m_db.Connection(); }
    clsQueueItems &queue() { return mQueue; }
    StationDatabase &database() { return m_db; }
    // Opens (or reopens) the serial port; true when it is open or none is configured.
    bool TestAndOpenPort();
    bool portOpen() const;
    // Applies the display settings to the board (font, columns, headers).
    void applyDisplaySettings();
    void RefreshCallBoard();
    void UpdateCallDurations();
    void ShowStatus(const QString &message);
    // The notification area's double-click: shows or hides the window.
    void toggleFromTray();
    // "Exit Quorvel": unloads the windows, logging the close and saving the window.
    void exitFromTray();
    // "E&xit": ends the program at once.
    void exitNow();
    int exitCode() const { return m_exitCode; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void buildMenus();
    void PopulateDefaultSettings();
    void PollSerialPort();
    void onCallIn(const QString &text);
    void ResizeListviews();
    void reconnect();
    void UpdateAdminMenus();
    void CheckDateFormat();
    void testKey(int digit);
    void showDebugLog();
    QString serialSettingsText() const;
    void savePosition();
    void Unload();
    void scheduleRefresh();

    Environment m_env;
    AppSettings m_settings;
    StationDatabase m_db;
    clsQueueItems mQueue;
    CallJournal m_journal;
    CallIntake m_intake;
    DebugLog m_debugLog;
    std::unique_ptr<SerialLine> MSComm1;
    SerialSettings m_serial;
    qsizetype m_shownSize{0};
    qint64 m_shownDropped{0};
    std::unique_ptr<TrayIcon> m_ownTray;
    frmConnectionTimeout *m_waitWindow{nullptr};
    QString mTimeFormat{QStringLiteral("h:mm AP")};
    bool mExitRequested{false};
    bool m_refreshing{false};
    bool m_refreshQueued{false};
    bool m_reconnecting{false};
    bool m_unloaded{false};
    int m_exitCode{0};

    QLabel *lblTitle{nullptr};
    QLineEdit *txtInfo{nullptr};
    QTreeWidget *lvwQueue{nullptr};
    QPlainTextEdit *txtDebug{nullptr};
    QLabel *m_panelDate{nullptr};
    QLabel *m_panelTime{nullptr};
    QLabel *m_panelStatus{nullptr};
    QMenu *mnuFile{nullptr};
    QMenu *mnuSetup{nullptr};
    QMenu *mnuReports{nullptr};
    QMenu *mnuSysTray{nullptr};
    QAction *mnuFileWhatsNew{nullptr};
    QAction *mnuFileRestore{nullptr};
    QAction *mnuFileBackup{nullptr};
    QAction *mnuFileExit{nullptr};
    QAction *mnuSetupCallPointGroups{nullptr};
    QAction *mnuSetupCallPoints{nullptr};
    QAction *mnuSetupSettings{nullptr};
    QAction *mnuSetupAdminMode{nullptr};
    QAction *mnuReportsAction{nullptr};
    QAction *mnuAbout{nullptr};
    QAction *mnuSysTrayExit{nullptr};

    QTimer timTimeout;
    QTimer timClearMessage;
    QTimer timCleanQueue;
    QTimer timCallLengths;
    QTimer m_clock;
    QTimer m_ctrl1Delay;
    QTimer m_reopenPort;
    QElapsedTimer m_monotonic;
};
