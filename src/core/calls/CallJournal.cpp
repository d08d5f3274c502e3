#include "CallJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
} // namespace

CallJournal::CallJournal(QString path) : m_path{std::move(path)} {}

QString CallJournal::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quorvel/journal");
}

bool CallJournal::append(const Entry &entry)
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qCCritical(lcJournal).noquote() << "Cannot open the call journal" << m_path << ":" << file.errorString();
        return false;
    }
    const QByteArray bytes = line(entry);
    if (file.write(bytes) != bytes.size() || !syncToDisk(file)) {
        qCCritical(lcJournal).noquote() << "Cannot write the call journal" << m_path << ":" << file.errorString();
        return false;
    }
    return true;
}

QList<CallJournal::Entry> CallJournal::entries() const
{
    QList<Entry> result;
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
    const QFileInfo info(m_path);
    return !info.exists() || info.size() == 0;
}

bool CallJournal::replaceWith(const QList<Entry> &remaining)
{
    if (remaining.isEmpty())
        return !QFileInfo::exists(m_path) || QFile::remove(m_path);
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const Entry &e : remaining)
        file.write(line(e));
    return file.commit();
}
