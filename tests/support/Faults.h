#pragma once

#include "platform/SoundPlayer.h"

#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class TestDatabase;

// Faults on purpose, for the tests that promise nothing is lost.

// Runs a program to its end; true when it exited with 0. Its output (both channels) in output.
bool runProgram(const QString &program, const QStringList &args, QString *output = nullptr);

// Writes to path until the disk refuses another byte.
bool fillDisk(const QString &path);

// A tmpfs on a folder for one test, unmounted at the end.
class Tmpfs
{
public:
    Tmpfs() = default;
    ~Tmpfs();
    Q_DISABLE_COPY_MOVE(Tmpfs)

    bool mount(const QString &folder, const QString &size);
    bool setReadOnly(bool readOnly);
    QString error() const { return m_error; }

private:
    QString m_folder;
    QString m_error;
};

// Another process holding a SQLite database's write lock (BEGIN IMMEDIATE), as a
// second program on the file would, until release() or the end of the object.
class SqliteWriteLock
{
public:
    SqliteWriteLock() = default;
    ~SqliteWriteLock();
    Q_DISABLE_COPY_MOVE(SqliteWriteLock)

    // True once the other process holds the lock.
    bool hold(const QString &file);
    void release();
    bool held() const;

private:
    QProcess *m_process{nullptr};
};

// Another session holding a table of the test's PostgreSQL database in ACCESS
// EXCLUSIVE mode (nobody reads or writes it meanwhile), as a long maintenance
// statement would, until release() or the end of the object.
class PgTableLock
{
public:
    PgTableLock() = default;
    ~PgTableLock();
    Q_DISABLE_COPY_MOVE(PgTableLock)

    // True once the other session holds the table.
    bool hold(const TestDatabase &db, const QString &table);
    void release();
    // The server says the lock is granted.
    bool held() const;

private:
    std::unique_ptr<QProcess> m_session;
    const TestDatabase *m_db{nullptr};
    QString m_table;
};

// The one part that cannot run here is the sound card: this one keeps what it was asked to play.
struct RecordingSounds : SoundPlayer
{
    QStringList played;
    bool answer{true}; // false: as a player that finds no such sound, or no device
    bool play(const QString &alias) override
    {
        played << alias;
        return answer;
    }
};
