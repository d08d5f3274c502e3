#pragma once

#include "DbConnection.h"
#include "ServerWait.h"
#include "settings/Product.h"

#include <QObject>

#include <functional>

class Prompts;

// The station's one database connection (mConn) and the steps that find the
// server through the data link file, connect (waiting for a server that is
// still starting), create the database when it is missing and upgrade it.
// Both the desktop station and quorvelctl run these same steps.
class StationDatabase : public QObject
{
    Q_OBJECT

public:
    explicit StationDatabase(QObject *parent = nullptr);
    ~StationDatabase() override;
    Q_DISABLE_COPY_MOVE(StationDatabase)

    void setPrompts(Prompts *prompts) { m_prompts = prompts; }
    void setObserver(ServerWaitObserver *observer) { m_observer = observer; }
    void setTimings(const WaitTimings &timings) { m_timings = timings; }
    void setConnectionTimeout(int seconds) { m_timeoutSeconds = seconds; }
    // The application's SQL login password (a setting; never shown).
    void setLoginPassword(const QString &password) { m_loginPassword = password; }
    QString loginPassword() const { return m_loginPassword; }
    // Points the wait at the cancel flag of whoever runs it (the station's, which
    // belongs to one wait at a time); without one the object keeps its own.
    void setCancelFlag(bool *cancelConnect) { m_cancel = cancelConnect ? cancelConnect : &m_ownCancel; }
    bool CancelConnect() const { return *m_cancel; }
    // Cancel in the wait window: ends the wait at its next countdown tick.
    void cancel() { *m_cancel = true; }
    // Whether a server wait is running (further up the stack).
    bool isWaiting() const { return m_waiting; }

    DbConnectionPtr Connection() const { return mConn; }
    QString ConnectionString() const { return mConnectionString; }
    QString maskedConnectionString() const;

    // Whether the Qt SQL drivers of the three engines are installed.
    static bool TestADO();
    // Whether the program's folder and the settings folder can be read.
    static bool TestFSO(const QString &settingsFolder);
    // The installation checks of start-up: a message for each that fails; start-up goes on.
    void RunInstallationChecks(const QString &settingsFolder);

    // A new connection to the connection string, not opened yet, with the login password
    // and time-outs the station's own connection gets: another thread may open it and use it.
    DbConnectionPtr makeConnection(const QString &connectionString) const;
    // Replaces mConn by a new, closed connection; false when no SQL driver is installed.
    bool InitConnection();
    // One attempt (wait false) or the server wait (wait true); true when mConn is open afterwards.
    // With backoff the countdowns between attempts start short and grow (1, 2, 4 ticks, then
    // kBackoffCapSteps): a station that lost a server it was using finds it again, or the
    // standby promoted in its place, within seconds; start-up waits the full countdown.
    bool ConnectDatabase(const QString &connectionString, bool wait, bool backoff = false);
    static constexpr int kBackoffCapSteps = 5;
    // One attempt that holds up nothing on this thread: the login is tried on a thread of
    // its own first, this thread's events go on meanwhile (each attempt of the wait is one).
    bool ConnectAside(const QString &connectionString);

    struct StartupOptions
    {
        QString udlPath;                             // the data link file to read (and to create)
        // Writes a data link file at the path, or not; false when the user cancelled it, which ends
        // the start-up without a message.
        std::function<bool(const QString &)> wizard;
        bool askBeforeCreating{true};                // false: create a missing database without asking
        bool reportUnreachable{true}; // false: the caller tells the user that no server answered
        QString initialAdminPassword{builtInInitialAdminPassword()};
        // End at once when the server refuses the login (wrong password, no such role, no
        // right) instead of waiting for it: for programs run by hand, where nobody fixes
        // the login while the countdown runs.
        bool endOnRefusedLogin{false};
    };
    struct StartupResult
    {
        bool ok{false};
        QString error;                 // for the log: why start-up cannot go on (the user has seen a message)
        bool created{false};           // the database was created now
        bool serverUnreachable{false}; // the wait ended without a server (or was cancelled)
        bool loginRefused{false};      // the server answered and refused the login: waiting again will not help
        bool cancelled{false};         // the user cancelled the server selection: end without a word
        int schemaVersion{-1};
        // The schema upgrade stopped early: why, in one line (the user has seen it; start-up
        // goes on with the version reached). Empty when the schema is current.
        QString upgradeError;
        QString adminPassword;  // the plain text column of a database not yet upgraded to hashes
        // The administrator password's hash; while the upgrade has not moved the plain text
        // password to its hash column, the hash of that plain text (held here, not stored).
        QString adminPasswordHash;
        QString backupPath;
    };
    // The database steps of start-up, from the connection object to reading the
    // database-wide settings.
    StartupResult OpenDatabase(const StartupOptions &options);

private:
    bool attemptOnce(const QString &connectionString);
    // How the last attempt (of the station's connection or of a wait's trial one) failed.
    DbConnection::Failure lastFailure() const { return m_attemptFailure; }
    QString lastAttemptError() const { return m_attemptError; }
    bool runWait(const QString &connectionString, bool backoff);

    DbConnectionPtr mConn;
    QString mConnectionString;
    Prompts *m_prompts{nullptr};
    ServerWaitObserver *m_observer{nullptr};
    WaitTimings m_timings;
    int m_timeoutSeconds{5};
    QString m_loginPassword{builtInSqlLoginPassword()};
    bool m_ownCancel{false};
    bool *m_cancel{&m_ownCancel};
    bool m_waiting{false};
    bool m_endOnRefusedLogin{false};
    DbConnection::Failure m_attemptFailure{DbConnection::Failure::None};
    QString m_attemptError;
};
