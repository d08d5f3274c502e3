#include "CallJournal.h"

#include "settings/StationPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QHash>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QUrl>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
Q_LOGGING_CATEGORY(lcJournal, "quorvel.journal")

const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
// Calls name patients' rooms: the journal is its owner's alone.
constexpr QFileDevice::Permissions kFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kFolderPermissions = kFilePermissions | QFileDevice::ExeOwner;

const QByteArray kMagic = QByteArrayLiteral("QJ1 ");

// The arrival with its offset from UTC ("...T02:30:00.000+01:00"), so a time in the hour a
// daylight-saving change repeats reads back as the moment it was; entries of earlier
// versions, without one, read as local time.
QByteArray arrivalText(const QDateTime &arrival)
{
    const int offset = arrival.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return (arrival.toString(kTimeFormat) + (offset < 0 ? u'-' : u'+') +
            QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0')))
        .toLatin1();
}

QDateTime readArrival(const QByteArray &field)
{
    const QString text = QString::fromLatin1(field);
    if (text.size() == 23)
        return QDateTime::fromString(text, kTimeFormat);
    const QDateTime withOffset = QDateTime::fromString(text, Qt::ISODateWithMs);
    return withOffset.isValid() ? withOffset.toLocalTime() : QDateTime();
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// "QJ1 <length> <crc32> <payload>\n": the payload never holds a space or a line end.
QByteArray frame(const QByteArray &payload)
{
    return kMagic + QByteArray::number(payload.size()) + ' ' +
           QByteArray::number(crc32(payload), 16).rightJustified(8, '0') + ' ' + payload + '\n';
}

// With a tail: the start of a record the read left held, kept in the same write.
QByteArray entryFrame(const CallJournal::Entry &e, const QString *tail = nullptr)
{
    QByteArray payload = "E\t" + QByteArray::number(e.seq) + '\t' + arrivalText(e.arrival) + '\t' +
                         QByteArray::number(e.from) + '\t' + QUrl::toPercentEncoding(e.text);
    if (tail)
        payload += '\t' + QUrl::toPercentEncoding(*tail);
    return frame(payload);
}

QByteArray tailFrame(const QString &tail)
{
    return frame("T\t" + QUrl::toPercentEncoding(tail));
}

QByteArray progressFrame(qint64 seq, qsizetype from)
{
    return frame("D\t" + QByteArray::number(seq) + '\t' + QByteArray::number(from));
}

// The frame at pos, or an empty payload when it is damaged; *end is where the next one may begin.
QByteArray readFrame(const QByteArray &data, qsizetype pos, qsizetype *end)
{
    qsizetype at = pos + kMagic.size();
    const qsizetype lengthEnd = data.indexOf(' ', at);
    const qsizetype crcEnd = lengthEnd < 0 ? -1 : data.indexOf(' ', lengthEnd + 1);
    *end = -1;
    if (crcEnd < 0 || lengthEnd - at > 12 || crcEnd - lengthEnd != 9)
        return {};
    bool lengthOk = false;
    bool crcOk = false;
    const qsizetype length = data.mid(at, lengthEnd - at).toLongLong(&lengthOk);
    const quint32 crc = data.mid(lengthEnd + 1, 8).toUInt(&crcOk, 16);
    at = crcEnd + 1;
    if (!lengthOk || !crcOk || length <= 0 || at + length >= data.size() || data.at(at + length) != '\n')
        return {};
    const QByteArray payload = data.mid(at, length);
    if (crc32(payload) != crc)
        return {};
    *end = at + length + 1;
    return payload;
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

// A new file's name is durable only once its folder is synced.
bool syncFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#else
    Q_UNUSED(path);
    return true;
#endif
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
            m_error = QStringLiteral("The call journal %1 is held by another station%2; a station does not run "
                                     "without its own journal")
                          .arg(m_path, holder);
        } else {
            m_error = QStringLiteral("The call journal %1 cannot be locked (%2 cannot be written); a station does "
                                     "not run without its own journal")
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
    return StationPaths::user().journal();
}

bool CallJournal::appendBytes(const QString &path, const QByteArray &bytes, const QString &what)
{
    QFile file(path);
    const bool existed = file.exists();
    // Unbuffered: a failed write is known at once and nothing is left to be written at close.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, kFilePermissions)) {
        m_error = QStringLiteral("Cannot open %1 %2: %3").arg(what, path, file.errorString());
        qCCritical(lcJournal).noquote() << m_error;
        return false;
    }
    const qint64 before = file.size();
    if (file.write(bytes) != bytes.size() || !syncToDisk(file) || (!existed && !syncFolder(path))) {
        m_error = QStringLiteral("Cannot write %1 %2: %3").arg(what, path, file.errorString());
        qCCritical(lcJournal).noquote() << m_error;
        // A full disk may have taken part of the frame: cut it off (a crash leaves it, and
        // the frame's checksum then tells it from the next).
        file.resize(before);
        return false;
    }
    return true;
}

bool CallJournal::append(const Entry &entry, qint64 *seq)
{
    if (!lock())
        return false;
    if (m_nextSeq == 0) {
        qint64 last = 0;
        read(&last);
        m_nextSeq = last + 1;
    }
    Entry numbered = entry;
    numbered.seq = m_nextSeq;
    const bool withTail = std::exchange(m_hasStaged, false);
    if (!appendBytes(m_path, entryFrame(numbered, withTail ? &m_staged : nullptr), QStringLiteral("the call journal")))
        return false;
    if (withTail)
        m_tail = m_staged;
    ++m_nextSeq;
    if (seq)
        *seq = numbered.seq;
    return true;
}

bool CallJournal::markProgress(qint64 seq, qsizetype from)
{
    return lock() && appendBytes(m_path, progressFrame(seq, from), QStringLiteral("the call journal"));
}

QList<CallJournal::Entry> CallJournal::entries() const
{
    return lock() ? read(nullptr) : QList<Entry>{};
}

QList<CallJournal::Entry> CallJournal::takeUp(QString *tail)
{
    QString held;
    const QList<Entry> result = lock() ? read(nullptr, &held) : QList<Entry>{};
    // Kept as this run's own, so a rewrite of the journal before the next read keeps it too.
    m_tail = held;
    if (tail)
        *tail = held;
    return result;
}

QList<CallJournal::Entry> CallJournal::read(qint64 *lastSeq, QString *tail) const
{
    QString heldTail;
    QList<Entry> result;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray data = file.readAll();
    QHash<qint64, qsizetype> index; // seq -> position in result
    qint64 oldLines = 0;
    qint64 last = 0;
    int damaged = 0;
    qsizetype pos = 0;
    while (pos < data.size()) {
        if (data.at(pos) == '\n') {
            ++pos;
            continue;
        }
        if (data.mid(pos, kMagic.size()) != kMagic) {
            // A line of the older format (the last may lack its line end, as that
            // version read it); one cut short by a frame written after it is damaged.
            const qsizetype nextFrame = data.indexOf(kMagic, pos);
            const qsizetype found = data.indexOf('\n', pos);
            const qsizetype lineEnd = found < 0 && nextFrame < 0 ? data.size() : found;
            const bool whole = lineEnd >= 0 && (nextFrame < 0 || nextFrame > lineEnd);
            const QList<QByteArray> fields = whole ? data.mid(pos, lineEnd - pos).split('\t') : QList<QByteArray>{};
            const QDateTime arrival =
                fields.size() == 3 ? QDateTime::fromString(QString::fromLatin1(fields[0]), kTimeFormat) : QDateTime();
            bool numeric = false;
            const qsizetype from = fields.size() == 3 ? fields[1].toLongLong(&numeric) : 0;
            if (arrival.isValid() && numeric && from >= 0) {
                const qint64 seq = -(++oldLines);
                index.insert(seq, result.size());
                result.append({arrival, QUrl::fromPercentEncoding(fields[2]), from, seq});
            } else {
                ++damaged;
            }
            // Cut short, it may be followed on the same line by a frame written after it.
            pos = whole ? lineEnd + 1 : (nextFrame >= 0 ? nextFrame : data.size());
            continue;
        }
        qsizetype end = -1;
        const QByteArray payload = readFrame(data, pos, &end);
        const QList<QByteArray> fields = payload.split('\t');
        bool ok = false;
        if ((fields.size() == 5 || fields.size() == 6) && fields[0] == "E") {
            bool seqOk = false;
            bool fromOk = false;
            const qint64 seq = fields[1].toLongLong(&seqOk);
            const QDateTime arrival = readArrival(fields[2]);
            const qsizetype from = fields[3].toLongLong(&fromOk);
            ok = seqOk && fromOk && seq > 0 && arrival.isValid() && from >= 0 && !index.contains(seq);
            if (ok) {
                index.insert(seq, result.size());
                result.append({arrival, QUrl::fromPercentEncoding(fields[4]), from, seq});
                last = std::max(last, seq);
                // An entry after a tail holds it; it may bring the tail its read left.
                heldTail = fields.size() == 6 ? QUrl::fromPercentEncoding(fields[5]) : QString();
            }
        } else if (fields.size() == 2 && fields[0] == "T") {
            ok = true;
            heldTail = QUrl::fromPercentEncoding(fields[1]);
        } else if (fields.size() == 3 && fields[0] == "D") {
            bool seqOk = false;
            bool fromOk = false;
            const qint64 seq = fields[1].toLongLong(&seqOk);
            const qsizetype from = fields[2].toLongLong(&fromOk);
            ok = seqOk && fromOk;
            if (ok)
                last = std::max(last, seq);
            if (ok && index.contains(seq)) {
                Entry &e = result[index.value(seq)];
                e.from = std::max(e.from, from);
            }
        }
        if (ok) {
            pos = end;
            continue;
        }
        // Torn or damaged: the next frame may begin anywhere after it, even on the same line.
        ++damaged;
        const qsizetype next = data.indexOf(kMagic, pos + 1);
        pos = next < 0 ? data.size() : next;
    }
    if (damaged > 0)
        qCWarning(lcJournal).noquote() << "Skipped" << damaged << "damaged entries of the call journal" << m_path;
    if (lastSeq)
        *lastSeq = last;
    if (tail)
        *tail = heldTail;
    result.removeIf([](const Entry &e) { return e.from >= e.text.size(); });
    return result;
}

bool CallJournal::isEmpty() const
{
    if (!lock())
        return true;
    const QFileInfo info(m_path);
    // Anything but a file in its place (a folder) is not empty: it has to be reported, not passed over.
    if (!info.exists())
        return true;
    if (!info.isFile())
        return false;
    return info.size() == 0 || read(nullptr).isEmpty();
}

bool CallJournal::clear()
{
    if (!lock())
        return false;
    QFile file(m_path);
    if (!file.exists())
        return true;
    // Removed, and the removal made durable; where a file cannot be removed, cutting it does as well.
    // A tail held now is written again: it is not done with.
    if (file.remove() && syncFolder(m_path))
        return appendTail();
    if (file.exists() && file.open(QIODevice::ReadWrite) && file.resize(0) && syncToDisk(file))
        return appendTail();
    m_error = QStringLiteral("Cannot empty the call journal %1: %2").arg(m_path, file.errorString());
    return false;
}

bool CallJournal::replaceWith(const QList<Entry> &remaining)
{
    if (!lock())
        return false;
    if (remaining.isEmpty()) {
        QFile file(m_path);
        if (!file.exists() || file.remove())
            return appendTail();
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
    qint64 seq = 0;
    for (Entry e : remaining) {
        e.seq = ++seq;
        const QByteArray bytes = entryFrame(e);
        written = written && file.write(bytes) == bytes.size();
    }
    if (!m_tail.isEmpty()) {
        const QByteArray bytes = tailFrame(m_tail);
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
    m_nextSeq = seq + 1;
    return true;
}

bool CallJournal::keepTail(const QString &tail)
{
    m_hasStaged = false;
    if (!lock())
        return false;
    if (tail == m_tail)
        return true;
    // An empty tail frame voids the one before it; with none before, nothing is written.
    const QString before = std::exchange(m_tail, tail);
    if (tail.isEmpty() && !QFileInfo::exists(m_path))
        return true;
    if (!appendBytes(m_path, tailFrame(tail), QStringLiteral("the call journal"))) {
        m_tail = before;
        return false;
    }
    return true;
}

QString CallJournal::heldTail() const
{
    QString tail;
    if (lock())
        read(nullptr, &tail);
    return tail;
}

bool CallJournal::appendTail()
{
    return m_tail.isEmpty() || appendBytes(m_path, tailFrame(m_tail), QStringLiteral("the call journal"));
}

bool CallJournal::reject(const QDateTime &arrival, const QString &record, const QString &reason)
{
    if (!lock())
        return false;
    QString why = reason;
    why.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    why.replace(QLatin1Char('\t'), QLatin1Char(' '));
    const QByteArray line = QDateTime::currentDateTime().toString(kTimeFormat).toLatin1() + '\t' +
                            arrival.toString(kTimeFormat).toLatin1() + '\t' + QUrl::toPercentEncoding(record) + '\t' +
                            why.toUtf8() + '\n';
    return appendBytes(rejectedPath(), line, QStringLiteral("the rejected-records file"));
}
