#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class QProcess;

class QTemporaryDir;

// A throwaway PostgreSQL server for tests: its own folder under /tmp, a free loopback port, trust for the
// superuser "postgres" over the unix socket and scram-sha-256 over TCP. initdb and postgres refuse to run as
// root, so as root every PostgreSQL program runs as the "postgres" account.
class PgServer
{
public:
    PgServer();
    // Stops the server (immediate) and removes its folder.
    ~PgServer();
    Q_DISABLE_COPY_MOVE(PgServer)

    // The first call creates the cluster and starts it; after stop(), starts the same data on the same port.
    // Returns false with errorString() set when the server does not come up: the calling test must fail.
    bool start();
    // Keeps the data for a later start(). An immediate stop is a crash of the server (not of the machine):
    // committed transactions survive it, since commits are synchronous and only fsync is off.
    bool stop(bool immediate = false);
    // Makes this server a streaming standby of primary (a fresh copy of its data by
    // pg_basebackup -R, over primary's socket) and starts it: on a new object, or on a
    // stopped one whose data is replaced (a former primary brought back as a standby).
    // It keeps its own folder and port. The primary must be running.
    bool startAsStandbyOf(const PgServer &primary);
    // Ends recovery on a standby (pg_ctl promote), waiting until it takes writes.
    bool promote();
    bool isRunning() const { return m_running; }
    // Why the last start, stop, psql or createLogin failed, with the server log's tail for start and stop.
    QString errorString() const { return m_error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    // Chosen once, by the first start().
    quint16 port() const { return m_port; }
    // The temporary folder: holds the unix socket, the server log and the data folder.
    QString socketDir() const;
    QString dataDir() const;

    // Runs an SQL script (psql syntax, stopping at the first error) as the superuser "postgres" over the
    // socket. On success *output holds the rows, unaligned and tuples only, without the final newline.
    bool psql(const QString &sql, QString *output = nullptr,
              const QString &database = QStringLiteral("postgres")) const;
    // Creates a login role with a scram password and CREATEDB, not a superuser: for tests connecting over
    // TCP the way the application does.
    bool createLogin(const QString &role, const QString &password) const;
    // Starts psql as the superuser on database, reading SQL from its standard input
    // until that is closed: a session a test drives line by line (a lock held, say).
    // Null with errorString() when it does not start.
    std::unique_ptr<QProcess> startSession(const QString &database) const;

private:
    bool prepare();
    bool makeFolder();
    bool appendSettings(const QString &settings);
    bool pgCtlStop(bool immediate);
    void setUpTool(QProcess &process, const QString &tool, const QStringList &arguments,
                   const QString &database) const;
    QStringList psqlArguments() const;
    bool runTool(const QString &tool, const QStringList &arguments, const QByteArray &input = {},
                 QByteArray *output = nullptr, const QString &database = {}) const;
    QString logTail() const;

    QString m_binDir;
    QString m_runuser;
    std::unique_ptr<QTemporaryDir> m_dir;
    quint16 m_port{0};
    bool m_asRoot{false};
    bool m_prepared{false};
    bool m_running{false};
    mutable QString m_error;
};
