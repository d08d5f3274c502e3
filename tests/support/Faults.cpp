/*
 * Provokes real storage and locking failures, mostly through outside programs: mount and umount,
 * python3 and psql. Both locks belong to a child process that keeps a transaction open, so a lock
 * lasts as long as its child does. Taking a lock first releases the one held before, and the
 * destructors undo what is still in place.
 */
#include "Faults.h"

#include "PgServer.h"
#include "TestDatabases.h"

#include <QFile>
#include <QProcess>
#include <QThread>

bool runProgram(const QString &program, const QStringList &args, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // A program that cannot start or runs past 30 seconds counts as failed; the QProcess
    // destructor then kills what still runs.
    const bool ok =
        process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

bool fillDisk(const QString &path)
{
    // Unbuffered, so that a full disk shows in the result of write() itself.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(1024, 'x');
    while (file.write(block) == block.size()) {
    }
    // A short or refused block leaves less than 1024 bytes free; single bytes use up that rest.
    while (file.write("x", 1) == 1) {
    }
    return true;
}

Tmpfs::~Tmpfs()
{
    // A plain umount fails while a file in the folder is still open; -l detaches the folder at
    // once and finishes when the last user is gone.
    if (!m_folder.isEmpty() && !runProgram(QStringLiteral("umount"), {m_folder}))
        runProgram(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
}

bool Tmpfs::mount(const QString &folder, const QString &size)
{
    if (!runProgram(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=") + size + QStringLiteral(",mode=0700"), QStringLiteral("tmpfs"), folder},
                    &m_error))
        return false;
    // Set only after success, so the destructor never unmounts a folder that was not mounted here.
    m_folder = folder;
    return true;
}

bool Tmpfs::setReadOnly(bool readOnly)
{
    return runProgram(QStringLiteral("mount"),
                      {QStringLiteral("-o"), readOnly ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw"),
                       m_folder},
                      &m_error);
}

SqliteWriteLock::~SqliteWriteLock()
{
    release();
}

bool SqliteWriteLock::hold(const QString &file)
{
    release();
    m_process = new QProcess;
    // With isolation_level=None Python starts no transaction of its own. The flush matters because
    // stdout is a pipe, where the line would otherwise sit in a buffer through the sleep.
    m_process->start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                                 QStringLiteral("import sqlite3,sys,time\n"
                                                                "c=sqlite3.connect(sys.argv[1],isolation_level=None)\n"
                                                                "c.execute('BEGIN IMMEDIATE')\n"
                                                                "print('locked',flush=True)\n"
                                                                "time.sleep(600)"),
                                                 file});
    return m_process->waitForReadyRead(30000) && m_process->readAllStandardOutput().contains("locked");
}

void SqliteWriteLock::release()
{
    if (!m_process)
        return;
    m_process->kill();
    // Waits for the process to end, since the system drops its file lock only then.
    m_process->waitForFinished(10000);
    delete m_process;
    m_process = nullptr;
}

bool SqliteWriteLock::held() const
{
    return m_process && m_process->state() == QProcess::Running;
}

PgTableLock::~PgTableLock()
{
    release();
}

bool PgTableLock::hold(const TestDatabase &db, const QString &table)
{
    release();
    if (!db.server())
        return false;
    // Kept as a pointer for held(), so db must outlive the session.
    m_db = &db;
    m_table = table;
    m_session = db.server()->startSession(QStringLiteral("quorvel"));
    if (!m_session)
        return false;
    m_session->write("BEGIN;\nLOCK TABLE " + table.toUtf8() + " IN ACCESS EXCLUSIVE MODE;\n");
    m_session->waitForBytesWritten(10000);
    // LOCK TABLE may itself wait for other sessions, so the server is asked up to 300 times, 100
    // ms apart.
    for (int i = 0; i < 300 && !held(); ++i)
        QThread::msleep(100);
    return held();
}

void PgTableLock::release()
{
    if (!m_session)
        return;
    m_session->write("COMMIT;\n");
    m_session->waitForBytesWritten(10000);
    // End of input makes psql exit after the COMMIT.
    m_session->closeWriteChannel();
    if (!m_session->waitForFinished(10000))
        m_session->kill();
    m_session->waitForFinished(10000);
    m_session.reset();
}

bool PgTableLock::held() const
{
    // An unquoted name is folded to lower case by PostgreSQL, hence lower(): Orders is stored as
    // orders. A request still waiting has granted false and does not count.
    return m_session && m_db &&
           m_db->toolQuery(QStringLiteral("SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
                                          "WHERE c.relname = lower('%1') AND l.mode = 'AccessExclusiveLock' AND "
                                          "l.granted")
                               .arg(m_table)) == u"1";
}
