#pragma once

#include "PgServer.h"

#include <QString>

// A primary PostgreSQL server and a standby streaming from it, both throwaway servers
// on loopback ports (PgServer), with the application's login "quorvel" (password
// TestDatabase::kLoginPassword) replicated to both. The primary waits for the standby
// to have each commit (synchronous replication), so a fail-over loses nothing that a
// client was told is committed; a site runs it the same way (see the README).
//
// The two servers keep their ports whichever is primary: dataSource() names them in a
// fixed order, as a site's data link file does.
class PgPair
{
public:
    PgPair() = default;
    Q_DISABLE_COPY_MOVE(PgPair)

    // Starts the primary, creates the login, copies it into the standby and starts that;
    // returns once the standby streams. False with errorString() when any step fails.
    bool start();
    QString errorString() const { return m_error; }

    PgServer &primary() { return m_firstIsPrimary ? m_first : m_second; }
    PgServer &standby() { return m_firstIsPrimary ? m_second : m_first; }
    // "127.0.0.1:P1,127.0.0.1:P2": the first server started, then the second.
    QString dataSource() const;

    // The fail-over, in two steps so that calls can arrive between them: the primary
    // stops (fast, or immediate as a crash does); then the standby is promoted and is the
    // primary from then on (primary() names it), with no standby until rejoin().
    bool stopPrimary(bool immediate);
    bool promoteStandby();
    // The stopped former primary comes back as a standby of the new one (a fresh copy of
    // its data), and the new primary waits for it as the first one did.
    bool rejoin();

    // Runs sql on the primary's Quorvel database with psql: its rows, "|" between columns.
    bool query(const QString &sql, QString *output);

private:
    bool streamSynchronously();

    PgServer m_first;
    PgServer m_second;
    bool m_firstIsPrimary{true};
    QString m_error;
};
