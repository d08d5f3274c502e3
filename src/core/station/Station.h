#pragma once

#include "calls/CallIntake.h"
#include "calls/CallJournal.h"
#include "calls/DebugLog.h"
#include "calls/JournalWriter.h"
#include "calls/clsQueueItems.h"
#include "database/ChangeWatcher.h"
#include "database/ServerWait.h"
#include "database/StationDatabase.h"
#include "platform/Result.h"
#include "settings/AppSettings.h"
#include "station/BoardModel.h"
#include "station/DatabaseWorker.h"
#include "station/ReminderSchedule.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class Clock;
class Prompts;
class SerialLine;
class Settings;
class SoundPlayer;

// A running station: the serial line, the intake and its journal, the
// active-call queue, the database with its server wait and reconnection, the
// timers and the activity log's start and close lines. The desktop window and
// the headless relay are views over it: they show its signals and pass on the
// user's commands, and hold no rule of their own.
//
// Three threads. This one (the window's) reads the line, alerts at each text's
// arrival, and holds the board's copy of the open calls. The journal's writes and
// syncs run on the JournalWriter's thread: a sync that waits behind a backup's
// writes never holds up the line, and a text goes to the database once it is
// durable. The call path's database work (storing records, loading the open
// calls, telling the other stations) runs on the DatabaseWorker's thread, asked by
// queued calls and answered by signals: a server that stops answering never holds
// up this thread.
// The station's own connection (Connection()) serves the start-up, the reconnection
// wait and the administrator's windows, which a user starts and waits for.
class Station : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    // The open-call list was reloaded: redraw the board from board().
    void boardChanged();
    // Time to rewrite the running durations of the open calls.
    void durationsDue();
    // The status line: a message (incoming true) or the resting "Status: Processing".
    void statusChanged(const QString &text, bool incoming);
    // Something the people at the station must learn of at once (a journal that
    // cannot be written, a lost serial line). Sent every time it happens.
    void failure(const QString &message);
    // A server wait (start-up or reconnection) began or ended.
    void waitingChanged(bool waiting);
    // One line of what the station did, for a log.
    void activity(const QString &line);
    // The debug log has new text.
    void debugLogChanged();
    // Records arrived that are not stored yet (intake().pendingRecords()), or one was stored.
    void pendingChanged();
    // The program should end with this code; the station has stopped waiting.
    void exitRequested(int code);
    // A reminder of the open calls is due, for this most urgent one (sounded already
    // where the station sounds reminders).
    void reminderDue(const BoardRow &row, const QString &sound);
    // A call became overdue, or passed its escalation time: sent once per call.
    void callOverdue(const BoardRow &row);
    void callEscalated(const BoardRow &row);
    // The number of overdue calls, or the longest wait among them, changed.
    void overdueChanged();
    // Reminders were silenced (on) or the silence ended.
    void silenceChanged(bool on);

public:
    struct Options
    {
        QString udlPath;     // the data link file
        QString journalPath; // the call journal; empty: the default place
        WaitTimings waitTimings;
        // Writes a missing data link file, or not; false: cancelled, the program ends without a word.
        std::function<bool(const QString &)> wizard;
        bool askBeforeCreating{true};  // false: create a missing database without asking
        bool endOnRefusedLogin{false}; // a refused login ends the start-up at once instead of waiting
        std::chrono::milliseconds pollInterval{1000};
        std::chrono::milliseconds boardInterval{3000};
        std::chrono::milliseconds portRetryInterval{5000};
        qsizetype debugLogLimit{1024 * 1024}; // characters of the debug log kept
        std::chrono::milliseconds stopRetryLimit{30000}; // how long a stop tries calls kept in memory only
    };

    Station(Settings &settings, Prompts &prompts, const Clock &clock, Options options, QObject *parent = nullptr);
    ~Station() override;
    Q_DISABLE_COPY_MOVE(Station)

    void setObserver(ServerWaitObserver *observer) { m_db.setObserver(observer); }
    void setSoundPlayer(SoundPlayer *player)
    {
        mQueue.setSoundPlayer(player);
        m_sounds = player;
    }
    // The player the station sounds its alerts and reminders through; none until one is set.
    SoundPlayer *soundPlayer() const { return m_sounds; }
    // Reminders are sounded through the sound player (the default), or only told.
    void setSoundReminders(bool on) { m_soundReminders = on; }

    // The start-up: the serial port (polled before the database, so calls pressed
    // while the server is still starting are journaled), the database steps, the
    // call lists, the journal's replay, the timers and the "Started" line. A
    // failure when the program must end: the user has seen a message, the error
    // says why for a log, and exitCode() says how to end.
    Status start();
    // An orderly stop: the line is read a last time, the timers stop, the journal's
    // writes and the records on their way are answered (for a bounded time) and the
    // "Close" line is written. Calls that arrived and are neither stored nor in the
    // journal (a journal that cannot be written) are tried for up to stopRetryLimit;
    // any left then are named in a message with their arrival times, and the stop
    // answers 1 (else 0), for the program's exit code. Safe to call more than once.
    int stop();
    // Ends the program in order: a running server wait ends at its next tick and
    // exitRequested() follows once nothing waits any more.
    void requestExit(int code);
    // Ends the program at once: as requestExit(), but the orderly stop is skipped (stop()
    // does nothing afterwards): no "Close" line, no wait for writes on their way; a call
    // not yet stored stays in the journal for the next start.
    void endAtOnce(int code);
    bool exitPending() const { return m_exitRequested; }
    int exitCode() const { return m_exitCode; }

    // Cancel in a wait window: ends the running server wait. Before start() (the
    // start-up delay's Cancel) it makes the start-up's server wait give up after
    // its first failed attempt; a later wait is not affected.
    void cancelWait();
    // The cancel flag the wait windows show; it belongs to the current wait.
    bool *waitCancelFlag() { return &m_waitCancelled; }

    // Opens (or reopens) the configured port. True when it is open or no port is
    // configured; on failure the Part's message is shown once and the port is
    // tried again every few seconds.
    bool TestAndOpenPort();
    bool portOpen() const;
    bool portConfigured() const;
    SerialSettings serialSettings() const { return m_serial; }

    // A text as if read from the line (the test keys of the window).
    void handleText(const QString &text);
    // Asks for the open calls again; boardChanged() follows once they are read. A
    // lost connection is made again when the database thread says so.
    void RefreshCallBoard();
    // A reload was asked for and board() does not show it yet.
    bool boardReloading() const
    {
        return m_refreshInFlight || m_refreshAgain || m_refreshQueued || m_refreshSoon.isActive();
    }
    // The open calls as last read, for the board.
    const QList<OpenCall> &board() const { return m_board.calls; }
    // How far the board's server time lags behind: nothing while reloads work (durations
    // advance with each reload, from the server's time of the load); while they fail or
    // the station waits for its server, the time since the last load by this computer's
    // clock, so the durations of the calls it shows go on running through an outage.
    qint64 boardLagMs() const;
    // The records stored since the last reload was asked, oldest first: the board shows them
    // apart from board() (as it shows those not stored yet, intake().pendingRecords()), so a
    // call never leaves the board between its commit and the reload that shows its row, nor
    // when that reload fails in an outage.
    const QList<CallIntake::PendingRecord> &storedNotShown() const { return m_storedUnseen; }
    // The live board: what board(), storedNotShown() and the records not stored yet
    // make, with running durations and the overdue marks. Rebuilt before boardChanged()
    // and pendingChanged() reach anyone else.
    BoardModel &boardModel() { return m_boardModel; }
    const ReminderSchedule &reminders() const { return m_reminders; }
    // Silences the reminders of the calls open now for SilenceMinutes, and logs it.
    // False when the silence is off in the settings or no call is open.
    bool silenceReminders();
    bool remindersSilenced() const;
    // The name the board shows for a call point code (the code when it has none).
    QString callPointName(const QString &pointCode) const;
    // Other stations' changes are watched (PostgreSQL's LISTEN is in place, or the file is polled).
    bool watchingChanges() const { return m_watcher.isWatching(); }
    // The PostgreSQL process serving the call path's connection (-1 when not connected or another engine).
    int callPathServerProcess() const { return m_callPathProcess; }
    // The server the call path last connected to (DbConnection::server()); empty before.
    QString databaseServer() const { return m_server; }

    // Administrator mode: run-time state, off at every start.
    bool adminMode() const { return m_adminMode; }
    void setAdminMode(bool on) { m_adminMode = on; }

    Settings &settings() { return m_settings; }
    // The data link file the station was started with.
    QString udlPath() const { return m_options.udlPath; }
    const AppSettings &record() const;
    clsQueueItems &queue() { return mQueue; }
    StationDatabase &database() { return m_db; }
    DbConnectionPtr Connection() const { return m_db.Connection(); }
    DebugLog &debugLog() { return m_debugLog; }
    CallIntake &intake() { return m_intake; }
    const CallJournal &journal() const { return m_journal; }
    QString statusText() const { return m_status; }
    // The intervals the settings give the status line and the durations.
    std::chrono::milliseconds statusInterval() const { return timClearMessage.intervalAsDuration(); }
    std::chrono::milliseconds durationsInterval() const { return timCallLengths.intervalAsDuration(); }

private:
    void poll();
    void showStatus(const QString &text);
    void scheduleRefresh();
    void watchForChanges();
    void reconnect();
    Status openDatabase();
    // Undoes a start-up that was asked to end part way (see start()).
    Status endedWhileStarting();
    void afterConnected();
    void connectionLost(const QString &error);
    void boardRead(const BoardSnapshot *board);
    void waitForWrites();
    void openCallPath();
    void keepTryingUnjournaled();
    void readLine();
    void applySettings(const QList<SettingKey> &keys);
    void rebuildBoard();
    void remind();
    void retryPort();
    void finishExit();
    QString unableToConnect() const;
    // The status line at rest: processing (on which server, when the data link file names
    // several), or the outage while the station waits for its server.
    QString restingStatus() const;

    Settings &m_settings;
    Prompts &m_prompts;
    const Clock &m_clock;
    Options m_options;
    StationDatabase m_db;
    clsQueueItems mQueue; // the alerts, and what the database thread stored told on this thread
    CallJournal m_journal;
    CallIntake m_intake;
    JournalWriter m_journalWriter; // the journal's disk work; goes before the intake and the journal
    DebugLog m_debugLog;
    std::unique_ptr<SerialLine> MSComm1;
    SerialSettings m_serial;
    QString m_status;

    QTimer timTimeout;      // the serial poll
    QTimer timCleanQueue;   // the board's reload
    QTimer timCallLengths;  // the durations
    QTimer timClearMessage; // back to the resting status
    QTimer m_portRetry;
    QTimer m_refreshSoon;    // the next reload while records keep coming
    QElapsedTimer m_refreshTimer; // how long the reload on its way takes
    ChangeWatcher m_watcher; // other stations' changes, at once
    DatabaseWorker m_worker; // the call path's database thread
    BoardSnapshot m_board;
    BoardModel m_boardModel;
    ReminderSchedule m_reminders;
    QTimer m_reminderTick; // ages, overdue marks and reminders, every second
    SoundPlayer *m_sounds{nullptr};
    bool m_soundReminders{true};
    int m_overdueCount{0};
    qint64 m_longestOverdue{0};
    QList<CallIntake::PendingRecord> m_storedUnseen; // stored, not yet in a reload asked after it
    qsizetype m_refreshCovers{0};                    // how many of them the reload on its way shows
    qint64 m_boardLoadedMs{0};                       // when the board was last read (monotonic)
    bool m_boardReloadFailed{false};                 // the last reload failed
    int m_callPathProcess{-1};
    QString m_server;         // the server the call path is on
    bool m_serverList{false}; // the data link file names several servers

    bool m_started{false};
    bool m_stopped{false};
    bool m_stopRetrying{false};
    bool m_callPathLost{false}; // the call path's connection is lost and not made again yet // the stop tries the calls kept in memory only
    int m_stopCode{0};
    bool m_reconnecting{false};
    bool m_refreshQueued{false};
    bool m_refreshInFlight{false};
    bool m_refreshAgain{false};
    bool m_pendingQueued{false};
    bool m_exitRequested{false};
    bool m_exitEmitted{false};
    bool m_waitCancelled{false};
    bool m_adminMode{false};
    int m_exitCode{0};
};
