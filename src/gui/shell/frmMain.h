#pragma once

#include "station/Station.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>

class Prompts;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QToolBar;
class QTreeView;
class TrayIcon;
class frmCallPoints;
class frmCallPointGroups;
class frmConnectionTimeout;
class WebBoardService;
class frmRunReport;

// The station's main window: the live call board, the menus, the notification
// area and the window's geometry, over a running Station that does the work.
// Closed, it hides in the notification area.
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
        Station *station{nullptr};
        Prompts *prompts{nullptr};
        TrayIcon *tray{nullptr}; // the notification area; none: treated as absent
        bool showSplash{true};
    };

    explicit frmMain(const Environment &environment, QWidget *parent = nullptr);
    ~frmMain() override;
    Q_DISABLE_COPY_MOVE(frmMain)

    // The start-up sequence. False when the program must end (the user has
    // seen why); true when the station runs.
    bool Load();

    Station &station() { return m_station; }
    WebBoardService *webBoardService() const { return m_webBoard.get(); }
    const AppSettings &settings() const { return m_station.record(); }
    DbConnectionPtr Connection() const { return m_station.Connection(); }
    clsQueueItems &queue() { return m_station.queue(); }
    StationDatabase &database() { return m_station.database(); }
    // Opens (or reopens) the serial port; true when it is open or none is configured.
    bool TestAndOpenPort() { return m_station.TestAndOpenPort(); }
    bool portOpen() const { return m_station.portOpen(); }
    // Applies the display settings to the board (font, columns, headers).
    void applyDisplaySettings();
    void RefreshCallBoard();
    void ShowStatus(const QString &message, bool incoming = true);
    // The notification area's double-click: shows or hides the window.
    void toggleFromTray();
    // "Exit Quorvel": unloads the windows, logging the close and saving the window.
    void exitFromTray();
    // "E&xit": ends the program at once.
    void exitNow();
    int exitCode() const { return m_station.exitCode(); }
    // "Setup Call Point &Groups...": opens the groups window beside this one,
    // or hands the open one the connection again and brings it forward.
    void ShowCallPointGroups();
    // The open groups window, or none.
    frmCallPointGroups *callPointGroupsWindow() const;
    // "&Reports": opens the report window (loading it when it is not loaded) and brings it forward.
    void ShowReports();
    // The loaded report window, or none.
    frmRunReport *reportWindow() const;
    // Brings the station's window forward: the report window in executive mode, else this one.
    void showStation();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void buildMenus();
    void PopulateDefaultSettings();
    void onCallIn(const QString &text);
    void ResizeListviews();
    void UpdateAdminMenus();
    void toggleAdminMode();
    void showSettings(QWidget *parent);
    void CheckDateFormat();
    void testKey(int digit);
    void showDebugLog();
    void savePosition();
    void Unload();
    void showOverdue();
    void overdueCall(const BoardRow &row);
    void escalatedCall(const BoardRow &row);
    void silenceReminders();
    void updateSilenceAction();
    void showCallPoints();

    Environment m_env;
    Station &m_station;
    qint64 m_shownEnd{0}; // how much of the debug log the widget shows, counted from its start
    std::unique_ptr<TrayIcon> m_ownTray;
    std::unique_ptr<WebBoardService> m_webBoard; // the board served to browsers, when the settings say so
    frmConnectionTimeout *m_waitWindow{nullptr};
    QPointer<frmCallPoints> m_callPoints;
    QPointer<frmCallPointGroups> m_groupsWindow;
    QPointer<frmRunReport> m_reportWindow;
    QString mTimeFormat{QStringLiteral("h:mm AP")};
    QString m_trayTip; // the notification area's tip when no call is overdue
    bool mExitRequested{false};
    bool m_unloaded{false};

    QLabel *lblTitle{nullptr};
    QLineEdit *txtInfo{nullptr};
    QTreeView *lvwQueue{nullptr}; // a view of the station's board model
    QToolBar *tbrReminders{nullptr};
    QAction *actSilenceReminders{nullptr};
    QLabel *m_panelOverdue{nullptr};
    QPlainTextEdit *txtDebug{nullptr};
    QLabel *m_panelDate{nullptr};
    QLabel *m_panelTime{nullptr};
    QLabel *m_panelStatus{nullptr};
    QMenu *mnuFile{nullptr};
    QMenu *mnuSetup{nullptr};
    QMenu *mnuSysTray{nullptr};
    QAction *mnuFileWhatsNew{nullptr};
    QAction *mnuFileRestore{nullptr};
    QAction *mnuFileBackup{nullptr};
    QAction *mnuFileExit{nullptr};
    QAction *mnuSetupCallPointGroups{nullptr};
    QAction *mnuSetupCallPoints{nullptr};
    QAction *mnuSetupSettings{nullptr};
    QAction *mnuSetupSep01{nullptr};
    QAction *mnuSetupAdminMode{nullptr};
    QAction *mnuReportsAction{nullptr};
    QAction *mnuAbout{nullptr};
    QAction *mnuSysTrayExit{nullptr};

    QTimer m_clock;
    QTimer m_blink; // overdue rows: inverted, then plain
    QTimer m_ctrl1Delay;
};
