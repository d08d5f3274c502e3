/*
 * Drives two servers through start, fail-over and rejoin. The servers stay in place while one flag
 * says which is primary, so a promotion only flips it. The calls follow an order: start(),
 * stopPrimary(), promoteStandby(), rejoin(). After a failure the reason is in m_error, taken from
 * the server concerned.
 */
#include "PgPair.h"

#include "TestDatabases.h"

#include <QDeadlineTimer>
#include <QThread>

bool PgPair::start()
{
    auto fail = [this](const QString &why) {
        m_error = why;
        return false;
    };
    if (!m_first.start())
        return fail(QStringLiteral("primary: ") + m_first.errorString());
    // Before the copy is made, so that the standby receives the login with the data.
    if (!m_first.createLogin(QStringLiteral("quorvel"), QString::fromLatin1(TestDatabase::kLoginPassword)))
        return fail(QStringLiteral("primary: ") + m_first.errorString());
    if (!m_second.startAsStandbyOf(m_first))
        return fail(QStringLiteral("standby: ") + m_second.errorString());
    return streamSynchronously();
}

QString PgPair::dataSource() const
{
    return QStringLiteral("%1:%2,%3:%4")
        .arg(m_first.host())
        .arg(m_first.port())
        .arg(m_second.host())
        .arg(m_second.port());
}

bool PgPair::streamSynchronously()
{
    // Commits wait for the standby from the moment it streams; before, they would wait for it to connect.
    QDeadlineTimer deadline(30000);
    QString state;
    // Only a single row reading "streaming" ends the wait; a failed query or another state is
    // tried again until 30 seconds are over.
    while (
        !(primary().psql(QStringLiteral("SELECT state FROM pg_stat_replication"), &state) && state == u"streaming")) {
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("the standby does not stream (%1): %2").arg(state, primary().errorString());
            return false;
        }
        QThread::msleep(50);
    }
    // The '*' accepts a standby of any name, and the reload applies the setting without a restart.
    if (!primary().psql(
            QStringLiteral("ALTER SYSTEM SET synchronous_standby_names = '*';\nSELECT pg_reload_conf();"))) {
        m_error = primary().errorString();
        return false;
    }
    return true;
}

bool PgPair::stopPrimary(bool immediate)
{
    if (primary().stop(immediate))
        return true;
    m_error = primary().errorString();
    return false;
}

bool PgPair::promoteStandby()
{
    if (!standby().promote()) {
        m_error = standby().errorString();
        return false;
    }
    // Flipped only after a successful promotion; from here standby() names the stopped former
    // primary, which rejoin() relies on.
    m_firstIsPrimary = !m_firstIsPrimary;
    // The copy made before carried no wait for a standby: the new primary has none yet.
    return true;
}

bool PgPair::rejoin()
{
    if (standby().isRunning()) {
        m_error = QStringLiteral("the former primary is still running");
        return false;
    }
    if (!standby().startAsStandbyOf(primary())) {
        m_error = standby().errorString();
        return false;
    }
    return streamSynchronously();
}

bool PgPair::query(const QString &sql, QString *output)
{
    if (primary().psql(sql, output, QStringLiteral("quorvel")))
        return true;
    m_error = primary().errorString();
    return false;
}
