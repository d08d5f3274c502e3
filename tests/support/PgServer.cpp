#include "PgServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int ToolTimeoutMs = 60 * 1000;
constexpr qint64 LogTailBytes = 8 * 1024;

// Debian installs major versions side by side: take 15 when present, else the newest. Other systems put the
// programs on PATH.
QString findBinDir()
{
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QString newest;
    int newestVersion = -1;
    const QStringList entries = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isNumber = false;
        const int version = entry.toInt(&isNumber);
        const QString bin = versions.filePath(entry + QStringLiteral("/bin"));
        if (!isNumber || !QFileInfo(bin + QStringLiteral("/initdb")).isExecutable())
            continue;
        if (version == 15)
            return bin;
        if (version > newestVersion) {
            newest = bin;
            newestVersion = version;
        }
    }
    if (!newest.isEmpty())
        return newest;
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
}

QString findRunuser()
{
    // root's PATH in a CI job does not always hold the sbin folders.
    QString found = QStandardPaths::findExecutable(QStringLiteral("runuser"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("runuser"),
                                               {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

// A quoted string value in postgresql.conf, where backslash is an escape character.
QString confString(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

QString sqlIdentifier(QString name)
{
    name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// An E'' literal means the same whatever standard_conforming_strings says.
QString sqlLiteral(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("E'") + text + QLatin1Char('\'');
}

} // namespace

PgServer::PgServer() : m_binDir(findBinDir()), m_asRoot(::geteuid() == 0)
{
    if (m_asRoot)
        m_runuser = findRunuser();
}

PgServer::~PgServer()
{
    // The lock file also catches a server left behind by a start() that gave up waiting. Should this stop fail,
    // the server still shuts itself down within a minute of its lock file disappearing with the folder.
    if (m_prepared && QFileInfo::exists(dataDir() + QStringLiteral("/postmaster.pid")))
        pgCtlStop(true);
    // m_dir removes the folder.
}

QString PgServer::socketDir() const
{
    return m_dir ? m_dir->path() : QString();
}

QString PgServer::dataDir() const
{
    return m_dir ? m_dir->path() + QStringLiteral("/data") : QString();
}

bool PgServer::start()
{
    if (m_running)
        return true;
    if (!m_prepared && !prepare())
        return false;
    const QStringList arguments{QStringLiteral("-D"), dataDir(),
                                QStringLiteral("-l"), socketDir() + QStringLiteral("/server.log"),
                                QStringLiteral("-w"), QStringLiteral("-t"),
                                QStringLiteral("30"), QStringLiteral("start")};
    if (!runTool(QStringLiteral("pg_ctl"), arguments)) {
        m_error += logTail();
        return false;
    }
    m_running = true;
    m_error.clear();
    return true;
}

bool PgServer::stop(bool immediate)
{
    if (!m_running) {
        m_error = QStringLiteral("the PostgreSQL server is not running");
        return false;
    }
    if (!pgCtlStop(immediate)) {
        m_error += logTail();
        return false;
    }
    m_running = false;
    m_error.clear();
    return true;
}

bool PgServer::psql(const QString &sql, QString *output, const QString &database) const
{
    if (!m_running) {
        m_error = QStringLiteral("the PostgreSQL server is not running");
        return false;
    }
    QByteArray out;
    if (!runTool(QStringLiteral("psql"), psqlArguments(), sql.toUtf8() + '\n', &out, database))
        return false;
    if (output) {
        *output = QString::fromUtf8(out);
        if (output->endsWith(QLatin1Char('\n')))
            output->chop(1);
    }
    return true;
}

QStringList PgServer::psqlArguments() const
{
    return {QStringLiteral("-h"),
            socketDir(),
            QStringLiteral("-p"),
            QString::number(m_port),
            QStringLiteral("-U"),
            QStringLiteral("postgres"),
            QStringLiteral("--no-password"),
            QStringLiteral("-v"),
            QStringLiteral("ON_ERROR_STOP=1"),
            QStringLiteral("-X"),
            QStringLiteral("-q"),
            QStringLiteral("-At")};
}

std::unique_ptr<QProcess> PgServer::startSession(const QString &database) const
{
    auto process = std::make_unique<QProcess>();
    setUpTool(*process, QStringLiteral("psql"), psqlArguments(), database);
    process->start();
    if (!process->waitForStarted(ToolTimeoutMs)) {
        m_error = QStringLiteral("cannot run psql: %1").arg(process->errorString());
        return nullptr;
    }
    return process;
}

bool PgServer::createLogin(const QString &role, const QString &password) const
{
    if (role.isEmpty() || password.isEmpty() || role.contains(QChar(0)) || password.contains(QChar(0))) {
        m_error = QStringLiteral("a login needs a role name and a password, both without NUL characters");
        return false;
    }
    // Terse errors never quote the statement, and the server logs no failed statement: the password stays out
    // of errorString() and the server log.
    const QString sql = QStringLiteral("\\set VERBOSITY terse\n"
                                       "SET log_statement = 'none';\n"
                                       "SET log_min_error_statement = 'panic';\n"
                                       "SET password_encryption = 'scram-sha-256';\n"
                                       "CREATE ROLE %1 LOGIN NOSUPERUSER CREATEDB PASSWORD %2;\n")
                            .arg(sqlIdentifier(role), sqlLiteral(password));
    return psql(sql);
}

// The folder (owned by the postgres account when we are root) and the port, once.
bool PgServer::makeFolder()
{
    if (m_dir)
        return true;
    if (m_binDir.isEmpty()) {
        m_error = QStringLiteral("no PostgreSQL programs found (initdb in /usr/lib/postgresql/*/bin or on PATH)");
        return false;
    }
    if (m_asRoot && m_runuser.isEmpty()) {
        m_error = QStringLiteral("running as root needs runuser to start PostgreSQL as the postgres account");
        return false;
    }
    if (m_port == 0) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            m_error = QStringLiteral("no free loopback port: %1").arg(probe.errorString());
            return false;
        }
        m_port = probe.serverPort();
    }

    // /tmp rather than TMPDIR: the postgres account must reach it, and a unix socket path has at most 107 bytes.
    auto dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/quorvel-pg-XXXXXX"));
    if (!dir->isValid()) {
        m_error = QStringLiteral("cannot create a folder in /tmp: %1").arg(dir->errorString());
        return false;
    }
    if (m_asRoot) {
        // The folder is still empty, so this does what chown -R would.
        const passwd *account = ::getpwnam("postgres");
        if (!account) {
            m_error = QStringLiteral("running as root needs a postgres account to run PostgreSQL");
            return false;
        }
        if (::chown(QFile::encodeName(dir->path()).constData(), account->pw_uid, account->pw_gid) != 0) {
            m_error = QStringLiteral("cannot give %1 to the postgres account").arg(dir->path());
            return false;
        }
    }
    m_dir = std::move(dir);
    return true;
}

// In the file rather than pg_ctl -o, which a restart would forget. Later lines win, so a
// copy of another server's file takes this server's port and socket folder.
bool PgServer::appendSettings(const QString &settings)
{
    const QString lines = settings + QStringLiteral("port = %1\n"
                                                    "listen_addresses = '127.0.0.1'\n"
                                                    "unix_socket_directories = %2\n")
                                         .arg(QString::number(m_port), confString(socketDir()));
    const QByteArray bytes = lines.toUtf8();
    QFile conf(dataDir() + QStringLiteral("/postgresql.conf"));
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Append) || conf.write(bytes) != bytes.size() || !conf.flush()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(conf.fileName(), conf.errorString());
        return false;
    }
    return true;
}

// Creates the folder and the cluster once; a failure removes the folder so a later start() begins afresh.
bool PgServer::prepare()
{
    if (!makeFolder())
        return false;
    const QStringList initdb{QStringLiteral("-D"),
                             dataDir(),
                             QStringLiteral("-U"),
                             QStringLiteral("postgres"),
                             QStringLiteral("-E"),
                             QStringLiteral("UTF8"),
                             QStringLiteral("--locale=C.UTF-8"),
                             QStringLiteral("--auth-local=trust"),
                             QStringLiteral("--auth-host=scram-sha-256"),
                             QStringLiteral("--no-sync")};
    if (!runTool(QStringLiteral("initdb"), initdb)) {
        m_dir.reset();
        return false;
    }
    if (!appendSettings(QStringLiteral("\n# Throwaway test server\n"
                                       "fsync = off\n"
                                       "full_page_writes = off\n"))) {
        m_dir.reset();
        return false;
    }
    m_prepared = true;
    return true;
}

bool PgServer::startAsStandbyOf(const PgServer &primary)
{
    if (m_running) {
        m_error = QStringLiteral("a running server cannot become a standby");
        return false;
    }
    if (!primary.isRunning()) {
        m_error = QStringLiteral("the primary is not running");
        return false;
    }
    if (!makeFolder())
        return false;
    // A former primary's data goes: the copy replaces it whole.
    if (QFileInfo::exists(dataDir()) && !QDir(dataDir()).removeRecursively()) {
        m_error = QStringLiteral("cannot remove %1").arg(dataDir());
        return false;
    }
    m_prepared = false;
    // Over the primary's socket, where the superuser may replicate without a password; -R
    // writes that connection into the copy, which starts as a standby streaming from it.
    const QStringList copy{QStringLiteral("-h"), primary.socketDir(),
                           QStringLiteral("-p"), QString::number(primary.port()),
                           QStringLiteral("-U"), QStringLiteral("postgres"),
                           QStringLiteral("-D"), dataDir(),
                           QStringLiteral("-R"), QStringLiteral("-X"),
                           QStringLiteral("stream"), QStringLiteral("-c"),
                           QStringLiteral("fast"), QStringLiteral("--no-sync")};
    if (!runTool(QStringLiteral("pg_basebackup"), copy))
        return false;
    if (!appendSettings(QStringLiteral("\n# Standby\n")))
        return false;
    m_prepared = true;
    return start();
}

bool PgServer::promote()
{
    if (!m_running) {
        m_error = QStringLiteral("the PostgreSQL server is not running");
        return false;
    }
    if (!runTool(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-w"), QStringLiteral("-t"),
                                            QStringLiteral("30"), QStringLiteral("promote")})) {
        m_error += logTail();
        return false;
    }
    return true;
}

bool PgServer::pgCtlStop(bool immediate)
{
    const QStringList arguments{QStringLiteral("-D"), dataDir(),
                                QStringLiteral("-m"), immediate ? QStringLiteral("immediate") : QStringLiteral("fast"),
                                QStringLiteral("-w"), QStringLiteral("-t"),
                                QStringLiteral("30"), QStringLiteral("stop")};
    return runTool(QStringLiteral("pg_ctl"), arguments);
}

// Runs one PostgreSQL program with a time limit, as the postgres account when we are root (never through a
// shell). Sets m_error on failure.
void PgServer::setUpTool(QProcess &process, const QString &tool, const QStringList &arguments,
                         const QString &database) const
{
    const QString binary = m_binDir + QLatin1Char('/') + tool;
    if (m_asRoot) {
        process.setProgram(m_runuser);
        process.setArguments(
            QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), binary} + arguments);
    } else {
        process.setProgram(binary);
        process.setArguments(arguments);
    }
    // The postgres account cannot enter root's working directory; this folder is its own.
    process.setWorkingDirectory(socketDir());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The caller's PGOPTIONS, PGPASSWORD, PGSERVICE and the like must not change what runs where.
    const QStringList keys = environment.keys();
    for (const QString &key : keys) {
        if (key.startsWith(QLatin1String("PG")))
            environment.remove(key);
    }
    environment.insert(QStringLiteral("PGCLIENTENCODING"), QStringLiteral("UTF8"));
    environment.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    // psql -d takes a name holding '=' for a connection string; PGDATABASE is only ever a name.
    if (!database.isEmpty())
        environment.insert(QStringLiteral("PGDATABASE"), database);
    process.setProcessEnvironment(environment);
}

bool PgServer::runTool(const QString &tool, const QStringList &arguments, const QByteArray &input, QByteArray *output,
                       const QString &database) const
{
    QProcess process;
    setUpTool(process, tool, arguments, database);
    if (input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());

    process.start();
    if (!process.waitForStarted(ToolTimeoutMs)) {
        m_error = QStringLiteral("cannot run %1: %2").arg(process.program(), process.errorString());
        return false;
    }
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(ToolTimeoutMs)) {
        // runuser hands SIGTERM on to the program; SIGKILL would leave the program running on its own.
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
        m_error = QStringLiteral("%1 did not finish within %2 s").arg(tool).arg(ToolTimeoutMs / 1000);
        return false;
    }

    const QByteArray out = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString err = QString::fromUtf8(process.readAllStandardError()).trimmed();
        // pg_ctl tells its progress on stdout; psql's rows would only add noise.
        const QString progress = output ? QString() : QString::fromUtf8(out).trimmed();
        m_error = QStringLiteral("%1 failed (%2): %3")
                      .arg(tool,
                           process.exitStatus() == QProcess::NormalExit
                               ? QStringLiteral("exit code %1").arg(process.exitCode())
                               : QStringLiteral("crashed"),
                           QStringList{progress, err}.join(QLatin1Char('\n')).trimmed());
        return false;
    }
    if (output)
        *output = out;
    return true;
}

QString PgServer::logTail() const
{
    QFile log(socketDir() + QStringLiteral("/server.log"));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("\n(no server log)");
    if (log.size() > LogTailBytes)
        log.seek(log.size() - LogTailBytes);
    return QStringLiteral("\nserver log, last lines:\n") + QString::fromUtf8(log.readAll()).trimmed();
}
