/*
 * Makes one backup per call in the way the connection's engine needs: SQL Server writes the file
 * itself, SQLite copies itself by a statement, and PostgreSQL is dumped by an external pg_dump no
 * older than the server. For the last two an empty file is claimed first, then filled, and removed
 * again on failure. Errors come back as text in a Status or Result. The work runs on the caller's
 * thread, whose events are still handled during a dump, so other code can run before the backup
 * returns.
 */
#include "DatabaseBackup.h"

#include "ConnectionString.h"
#include "DbConnection.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace DatabaseBackup {
namespace {

// The schema's six tables: pg_dump reports each one as it dumps its rows.
constexpr int kTables = 6;

QString withSeparator(const QString &folder)
{
    // "D:\Backups" gets a backslash, "/srv/backup" a slash. A folder with both kinds, or with
    // neither, gets a slash.
    if (folder.endsWith(u'/') || folder.endsWith(u'\\'))
        return folder;
    // A Windows folder of a SQL Server's computer keeps its backslashes.
    const bool windowsStyle = folder.contains(u'\\') && !folder.contains(u'/');
    return folder + (windowsStyle ? u'\\' : u'/');
}

// Creates the day's file, or one named with the time when that exists: exclusively,
// so two stations backing up at once never share a file, and owner-only.
Result<QString> claimFile(const QString &folder, const QDateTime &now)
{
    QString error;
    // Round -1 tries the plain name of the day, round 0 the one with the time, and rounds 1 to 99
    // add "-2" to "-100" to that.
    for (int counter = -1; counter < 100; ++counter) {
        const QString path = counter < 0 ? fileName(folder, now.date()) : sameDayFileName(folder, now, counter);
        QFile file(path);
        // NewOnly makes creating and checking one step and leaves an existing file untouched. The
        // file is closed on return but stays in place, empty, to hold the name.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, PrivateFiles::kFile))
            return path;
        // Only a name already taken is worth another try; a missing right or a full disk would
        // fail for the next name too.
        if (!QFileInfo::exists(path))
            return Status::failure(QStringLiteral("Cannot create %1: %2").arg(QDir::toNativeSeparators(path),
                                                                              file.errorString()));
    }
    return Status::failure(QStringLiteral("Too many backups of this day in %1").arg(QDir::toNativeSeparators(folder)));
}

int pgDumpVersion(const QString &program)
{
    QProcess process;
    process.start(program, {QStringLiteral("--version")});
    // Zero stands for an unknown version, and callers then leave the program out. A program that
    // cannot be started ends here too.
    if (!process.waitForFinished(10000))
        return 0;
    // "pg_dump (PostgreSQL) 15.5 (Debian 15.5-0+deb12u1)"
    static const QRegularExpression version(QStringLiteral("\\)\\s+(\\d+)"));
    // Takes the digits after the first closing parenthesis that blanks and a number follow, here
    // 15; the later "(Debian 15.5" has no such parenthesis before it.
    const auto match = version.match(QString::fromLocal8Bit(process.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// path is the empty file from claimFile(): VACUUM INTO accepts an empty file but refuses one with
// content. The statement reports no steps, so progress goes from 0 straight to 1.
Status copySqlite(DbConnection &conn, const QString &path, const Progress &progress)
{
    if (progress)
        progress(0, 1);
    // VACUUM INTO reads one snapshot: in WAL mode other connections go on writing meanwhile.
    if (Status s = conn.run(Sql::Id::BackupDatabase, {path}); !s)
        return s;
    if (progress)
        progress(1, 1);
    return Status::success();
}

Status dumpPostgres(DbConnection &conn, const QString &path, const Options &options)
{
    // The version decides which pg_dump will do, since pg_dump refuses a server newer than itself.
    auto version = conn.run(Sql::Id::ServerVersion);
    if (!version.ok())
        return version;
    if (!version.query.next())
        return Status::failure(QStringLiteral("The server did not tell its version"));
    // server_version_num: 150005 is 15.5; before version 10, 90624 is 9.6.
    const int number = version.query.value(0).toInt();
    version.query.finish();
    const int serverMajor = number >= 100000 ? number / 10000 : number / 100;
    const auto tool = choosePgDump(serverMajor, installedPgDumps(options.pgDumpFolder));
    if (!tool.ok())
        return tool.status();

    // An empty password counts as not given, so that translate() falls back on the string's own
    // element rather than using an empty one.
    const std::optional<QString> password =
        options.password.isEmpty() ? std::nullopt : std::optional<QString>(options.password);
    const auto target = ConnectionString::translate(conn.connectionString(), conn.connectionTimeout(), password);
    if (!target.error.isEmpty())
        return Status::failure(target.error);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password never appears on a command line, where every user of the computer could read it.
    environment.remove(QStringLiteral("PGPASSWORD"));
    // Without a password the variable stays unset, and --no-password below makes pg_dump fail
    // rather than wait at a prompt nobody sees.
    if (!target.password.isEmpty())
        environment.insert(QStringLiteral("PGPASSWORD"), target.password);
    // The same floor of two seconds that translate() puts on connect_timeout.
    environment.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QString::number(qMax(2, conn.connectionTimeout())));
    // Of a primary and its standby, the dump reads the primary, as the station's connection
    // does: the standby may lag behind it.
    environment.remove(QStringLiteral("PGTARGETSESSIONATTRS"));
    // ports is filled only when the Data Source lists several servers.
    if (!target.ports.isEmpty())
        environment.insert(QStringLiteral("PGTARGETSESSIONATTRS"), QStringLiteral("read-write"));
    QProcess dump;
    dump.setProcessEnvironment(environment);
    // "--name=value": a value that starts with "-" stays a value.
    const QStringList arguments{QStringLiteral("--format=custom"),
                                QStringLiteral("--verbose"),
                                QStringLiteral("--no-password"),
                                QStringLiteral("--file=") + path,
                                QStringLiteral("--host=") + target.hostName,
                                QStringLiteral("--port=") +
                                    (target.ports.isEmpty() ? QString::number(target.port) : target.ports),
                                QStringLiteral("--username=") + target.userName,
                                QStringLiteral("--dbname=") + target.databaseName};

    int done = 0;
    QString pending;
    QStringList errors;
    QString lastLine;
    auto readLines = [&] {
        // Output arrives in pieces that may end in the middle of a line; the unfinished rest stays
        // in pending until its line end comes.
        pending += QString::fromLocal8Bit(dump.readAllStandardError());
        qsizetype end;
        while ((end = pending.indexOf(u'\n')) >= 0) {
            const QString line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line.isEmpty())
                continue;
            // Kept as the explanation for a failure in which no line is marked as an error.
            lastLine = line;
            if (line.contains(QStringLiteral("error:")) || line.contains(QStringLiteral("detail:")))
                errors << line;
            if (line.contains(QStringLiteral("dumping contents of table"))) {
                // pg_dump names each table as it starts on it. The cap keeps the count within the
                // total if the database holds more tables.
                done = qMin(done + 1, kTables);
                if (options.progress)
                    options.progress(done, kTables);
            }
        }
    };
    QEventLoop loop;
    QObject::connect(&dump, &QProcess::readyReadStandardError, &loop, readLines);
    QObject::connect(&dump, &QProcess::finished, &loop, [&loop] { loop.quit(); });
    // finished() is not emitted for a program that never started, so that case has to end the loop
    // itself. After a crash finished() does come, and ends it.
    QObject::connect(&dump, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    if (options.progress)
        options.progress(0, kTables);
    dump.start(tool->path, arguments);
    // The station's windows stay alive while the dump runs.
    loop.exec();
    if (dump.error() == QProcess::FailedToStart)
        return Status::failure(QStringLiteral("%1 could not be started: %2").arg(tool->path, dump.errorString()));
    // Fetches what arrived after the last signal. A final line without a line end is still in
    // pending then and is handled next.
    readLines();
    if (!pending.trimmed().isEmpty()) {
        lastLine = pending.trimmed();
        if (lastLine.contains(QStringLiteral("error:")))
            errors << lastLine;
    }
    // Both tests are needed: a process that crashed has no meaningful exit code.
    if (dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0) {
        // The text is masked before it is returned, in case pg_dump's output repeats the password.
        const QString why = errors.isEmpty() ? lastLine : errors.join(u' ');
        return Status::failure(QStringLiteral("pg_dump failed: ") +
                               ConnectionString::masked(why, target.password));
    }
    // Brings the progress to its end even when fewer than six tables were counted.
    if (options.progress)
        options.progress(kTables, kTables);
    return Status::success();
}

} // namespace

QString fileName(const QString &folder, const QDate &date)
{
    return withSeparator(folder) + QStringLiteral("ZelcorMonitor ") + date.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".BAK");
}

QString sameDayFileName(const QString &folder, const QDateTime &now, int counter)
{
    QString stamp = now.toString(QStringLiteral("yyyy-MM-dd HHmmss"));
    // The name without a suffix counts as the first, so counter 1 gives "-2".
    if (counter > 0)
        stamp += QStringLiteral("-%1").arg(counter + 1);
    return withSeparator(folder) + QStringLiteral("ZelcorMonitor ") + stamp + QStringLiteral(".BAK");
}

Result<QString> Backup(DbConnection &conn, const Options &options)
{
    // A caller may fix the time through the options; otherwise the clock is read once, so the date
    // and the time in the names agree.
    const QDateTime now = options.now.isValid() ? options.now : QDateTime::currentDateTime();
    const QString folder = options.folder.trimmed();
    if (folder.isEmpty())
        return Status::failure(QStringLiteral("No backup folder is set"));
    // A connection opened here is left open for the caller.
    if (!conn.isOpen() && !conn.open())
        return Status::failure(conn.lastError());

    if (conn.engine() == Engine::SqlServer) {
        // The server writes the file into a folder of its own computer, and adds a set to a file that exists.
        const QString path = fileName(folder, now.date());
        // A connection of its own, whose statement may run for hours.
        DbConnection backup;
        backup.setConnectionString(conn.connectionString());
        backup.setConnectionTimeout(conn.connectionTimeout());
        backup.setStatementTimeout(DbTimeouts::kBackupStatementMs);
        // The password is handed over separately because the connection string need not contain
        // it.
        if (!options.password.isEmpty())
            backup.setPassword(options.password);
        if (!backup.open())
            return Status::failure(backup.lastError());
        // On failure there is nothing to remove from here, as the path belongs to the server's
        // computer.
        if (Status s = backup.run(Sql::Id::BackupDatabase, {path}); !s)
            return s;
        if (options.progress)
            options.progress(1, 1);
        return path;
    }

    // This check comes after the SQL Server branch because only the other engines write to a
    // folder this computer can see.
    if (!QFileInfo(folder).isDir())
        return Status::failure(
            QStringLiteral("The backup folder %1 does not exist").arg(QDir::toNativeSeparators(folder)));
    const auto claimed = claimFile(folder, now);
    if (!claimed.ok())
        return claimed;
    const QString path = *claimed;
    const Status written = conn.engine() == Engine::Sqlite ? copySqlite(conn, path, options.progress)
                                                           : dumpPostgres(conn, path, options);
    if (!written) {
        // A half-written file would pass for a backup.
        QFile::remove(path);
        return written;
    }
    return path;
}

QList<PgDumpTool> installedPgDumps(const QString &firstFolder)
{
    QList<PgDumpTool> tools;
    // The chosen folder goes first in the list, which matters when versions tie in choosePgDump().
    if (!firstFolder.isEmpty()) {
        const QString program = QDir(firstFolder).filePath(QStringLiteral("pg_dump"));
        if (QFileInfo(program).isExecutable()) {
            if (const int major = pgDumpVersion(program); major > 0)
                tools << PgDumpTool{program, major};
        }
    }
    // Each version has a folder named after its major number here, so the name tells the version
    // without running the program. Names that are not whole numbers are skipped.
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    const QStringList entries = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isNumber = false;
        const int major = entry.toInt(&isNumber);
        const QString program = versions.filePath(entry + QStringLiteral("/bin/pg_dump"));
        if (isNumber && QFileInfo(program).isExecutable())
            tools << PgDumpTool{program, major};
    }
    // The search path is only asked when neither place above had a usable program.
    if (tools.isEmpty()) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
        if (!program.isEmpty()) {
            if (const int major = pgDumpVersion(program); major > 0)
                tools << PgDumpTool{program, major};
        }
    }
    return tools;
}

Result<PgDumpTool> choosePgDump(int serverMajor, const QList<PgDumpTool> &installed)
{
    // This also keeps the search below from dereferencing the end of an empty list.
    if (installed.isEmpty())
        return Status::failure(QStringLiteral("pg_dump is not installed on this computer. Install the PostgreSQL "
                                              "%1 client programs (postgresql-client-%1) to back up this server.")
                                   .arg(serverMajor));
    // Of equal versions max_element returns the first, so a 16 from the chosen folder wins over
    // another 16, but a 17 elsewhere wins over both.
    const auto newest = std::max_element(installed.begin(), installed.end(),
                                         [](const PgDumpTool &a, const PgDumpTool &b) { return a.major < b.major; });
    // A newer pg_dump can read an older server, not the other way round. With 14 and 16 installed,
    // server 15 gets 16, while server 17 gets the message naming 16.
    if (newest->major < serverMajor)
        return Status::failure(QStringLiteral("The server runs PostgreSQL %1, which is newer than pg_dump %2 "
                                              "installed on this computer. Install the PostgreSQL %1 client programs "
                                              "(postgresql-client-%1) to back up this server.")
                                   .arg(serverMajor)
                                   .arg(newest->major));
    return *newest;
}

} // namespace DatabaseBackup
