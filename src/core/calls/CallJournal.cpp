#include "CallJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
Q_LOGGING_CATEGORY(lcJournal, "quorvel.journal")

const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
// Calls name patients' rooms: the journal is its owner's alone.
constexpr QFileDevice::Permissions kFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kFolderPermissions = kFilePermissions | QFileDevice::ExeOwner;

QByteArray line(const CallJournal::Entry &e)
{
    return e.arrival.toString(kTimeFormat).toLatin1() + '\t' + QByteArray::number(e.from) + '\t' +
           QUrl::toPercentEncoding(e.text) + '\n';
}

bool syncToDisk(QFileDevice &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_UNIX
    return ::fsync(file.handle()) == 0;
#else
    return true;
#endif
}

// Makes the folder and any missing parent, each readable by its owner only.
bool makeFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !makeFolder(parent))
        return false;
    return QDir().mkdir(info.absoluteFilePath(), kFolderPermissions) || QFileInfo(folder).isDir();
}
} // namespace

CallJournal::CallJournal(QString path) : m_path{std::move(path)} {}

CallJournal::~CallJournal() = default;

bool CallJournal::lock(QString *error) const
{
    if (m_lockState == LockState::NotTried) {
        const QString lockPath = m_path + QStringLiteral(".lock");
        // QLockFile takes over a lock whose process has ended; a running holder keeps
        // a native lock on the file, so its lock is never taken over, however old.
        m_lock = std::make_unique<QLockFile>(lockPath);
        if (!makeFolder(QFileInfo(m_path).absolutePath())) {
            m_error = QStringLiteral("The folder of the call journal %1 cannot be made").arg(m_path);
        } else if (m_lock->tryLock(0)) {
            m_lockState = LockState::Held;
        } else if (m_lock->error() == QLockFile::LockFailedError) {
            qint64 pid = 0;
            QString host;
            QString program;
            const QString holder = m_lock->getLockInfo(&pid, &host, &program)
                                       ? QStringLiteral(" (%1, process %2 on %3)").arg(program).arg(pid).arg(host)
                                       : QString();
            m_error = QStringLiteral("The call journal %1 is held by another station%2; this station keeps no "
                                     "journal: calls that cannot reach the database are not kept")
                          .arg(m_path, holder);
        } else {
            m_error = QStringLiteral("The call journal %1 cannot be locked (%2 cannot be written); this station "
                                     "keeps no journal: calls that cannot reach the database are not kept")
                          .arg(m_path, lockPath);
        }
        if (m_lockState != LockState::Held) {
            m_lockState = LockState::Refused;
            m_lock.reset();
            qCCritical(lcJournal).noquote() << m_error;
        }
    }
    if (m_lockState != LockState::Held && error)
        *error = m_error;
    return m_lockState == LockState::Held;
}

QString CallJournal::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quorvel/journal");
}

bool CallJournal::append(const Entry &entry)
{
    if (!lock())
        return false;
    QFile file(m_path);
    // Unbuffered: a failed write is known at once and nothing is left to be written at close.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, kFilePermissions)) {
        m_error = QStringLiteral("Cannot open the call journal %1: %2").arg(m_path, file.errorString());
        qCCritical(lcJournal).noquote() << m_error;
        return false;
    }
    const qint64 before = file.size();
    const QByteArray bytes = line(entry);
    if (file.write(bytes) != bytes.size() || !syncToDisk(file)) {
        m_error = QStringLiteral("Cannot write the call journal %1: %2").arg(m_path, file.errorString());
        qCCritical(lcJournal).noquote() << m_error;
        // A full disk may have taken part of the line: cut it off, or the next entry
        // would continue that line and both would read as damaged.
        file.resize(before);
        return false;
    }
    return true;
}

QList<CallJournal::Entry> CallJournal::entries() const
{
    QList<Entry> result;
    if (!lock())
        return result;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    int lineNumber = 0;
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine();
        ++lineNumber;
        const QByteArray text = raw.endsWith('\n') ? raw.chopped(1) : raw;
        if (text.isEmpty())
            continue;
        const QList<QByteArray> fields = text.split('\t');
        const QDateTime arrival =
            fields.size() == 3 ? QDateTime::fromString(QString::fromLatin1(fields[0]), kTimeFormat) : QDateTime();
        bool numeric = false;
        const qsizetype from = fields.size() == 3 ? fields[1].toLongLong(&numeric) : 0;
        if (!arrival.isValid() || !numeric || from < 0) {
            qCWarning(lcJournal).noquote() << "Skipping damaged line" << lineNumber << "of the call journal" << m_path;
            continue;
        }
        result.append({arrival, QUrl::fromPercentEncoding(fields[2]), from});
    }
    return result;
}

bool CallJournal::isEmpty() const
{
    if (!lock())
        return true;
    const QFileInfo info(m_path);
    // Anything but a file in its place (a folder) is not empty: it has to be reported, not passed over.
    return !info.exists() || (info.isFile() && info.size() == 0);
}

bool CallJournal::replaceWith(const QList<Entry> &remaining)
{
    if (!lock())
        return false;
    if (remaining.isEmpty()) {
        QFile file(m_path);
        if (!file.exists() || file.remove())
            return true;
        m_error = QStringLiteral("Cannot remove the call journal %1: %2").arg(m_path, file.errorString());
        return false;
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("Cannot rewrite the call journal %1: %2").arg(m_path, file.errorString());
        return false;
    }
    file.setPermissions(kFilePermissions);
    bool written = true;
    for (const Entry &e : remaining) {
        const QByteArray bytes = line(e);
        written = written && file.write(bytes) == bytes.size();
    }
    // Checked before the commit: QSaveFile 6.4 commits a file whose last write
    // failed (a full disk), which would put an empty journal in place of this one.
    if (!written || !syncToDisk(file)) {
        m_error = QStringLiteral("Cannot rewrite the call journal %1: %2").arg(m_path, file.errorString());
        return false; // the temporary file goes with the QSaveFile; the journal stays as it was
    }
    if (!file.commit()) {
        m_error = QStringLiteral("Cannot rewrite the call journal %1: %2").arg(m_path, file.errorString());
        return false;
    }
    return true;
}
