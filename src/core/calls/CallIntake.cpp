#include "CallIntake.h"

#include "calls/DebugLog.h"
#include "calls/clsQueueItems.h"
#include "platform/Clock.h"

#include <QLocale>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcIntake, "quorvel.intake")
constexpr qsizetype kShortestText = 6; // the queue drops anything shorter
} // namespace

CallIntake::CallIntake(clsQueueItems &queue, CallJournal &journal, QObject *parent)
    : QObject(parent), m_queue{queue}, m_journal{journal}
{
}

CallIntake::~CallIntake() = default;

void CallIntake::handlePolled(const QString &polled, qint64 nowMs)
{
    const QDateTime arrival = (m_clock ? *m_clock : Clock::system()).now();
    if (m_debugLog && !polled.isEmpty())
        m_debugLog->appendPoll(polled, QLocale().toString(arrival.time(), QLocale::LongFormat));

    const QString text = m_assembler.take(polled, nowMs);

    // Journaled texts go first, so calls reach the database in the order they came.
    if (!m_journal.isEmpty()) {
        const auto conn = m_queue.connection();
        if (conn && conn->isOpen())
            replayJournal();
        if (!m_journal.isEmpty()) {
            if (text.size() >= kShortestText)
                keep({arrival, text, 0});
            return;
        }
    }
    if (text.isEmpty())
        return;

    qsizetype from = 0;
    for (;;) {
        const auto result = m_queue.ProcessCallPoint(text, {}, from);
        if (result.ok) {
            m_failureReported = false;
            return;
        }
        if (connectionLost()) {
            keep({arrival, text, result.failedAt});
            reportFailure(result.error);
            return;
        }
        // The database works but refuses this record: journaling it would block every
        // call after it, so it is reported and the rest of the text goes on.
        skipRecord(text, result);
        from = result.failedAt + 1;
    }
}

bool CallIntake::connectionLost() const
{
    const auto conn = m_queue.connection();
    return !conn || !conn->isOpen();
}

void CallIntake::skipRecord(const QString &text, const clsQueueItems::Result &result)
{
    qCCritical(lcIntake).noquote() << "A call record was refused by the database and is not recorded:"
                                   << text.mid(result.failedAt, 7).toUtf8().toPercentEncoding() << "-" << result.error;
    Q_EMIT refused(text.mid(result.failedAt, 7), result.error);
}

void CallIntake::keep(const CallJournal::Entry &entry)
{
    if (!m_journal.append(entry))
        reportFailure(QStringLiteral("The call journal %1 cannot be written").arg(m_journal.path()));
    Q_EMIT journaled(entry.text.mid(entry.from));
}

void CallIntake::reportFailure(const QString &error)
{
    if (m_failureReported)
        return;
    m_failureReported = true;
    qCWarning(lcIntake).noquote() << "Calls cannot be written to the database; they are kept in the journal"
                                  << m_journal.path() << "until it works again:" << error;
    Q_EMIT failed(error);
}

int CallIntake::replayJournal()
{
    QList<CallJournal::Entry> entries = m_journal.entries();
    if (entries.isEmpty()) {
        m_journal.replaceWith({}); // nothing readable is left (an empty or damaged file)
        return 0;
    }
    int written = 0;
    while (!entries.isEmpty()) {
        CallJournal::Entry &first = entries.first();
        const auto result = m_queue.ProcessCallPoint(first.text, first.arrival, first.from);
        if (!result.ok) {
            if (connectionLost()) {
                first.from = result.failedAt;
                m_journal.replaceWith(entries);
                reportFailure(result.error);
                if (written > 0)
                    Q_EMIT replayed(written);
                return -1;
            }
            skipRecord(first.text, result);
            first.from = result.failedAt + 1;
            m_journal.replaceWith(entries);
            continue;
        }
        entries.removeFirst();
        ++written;
        // Rewritten after each text, so a crash in the middle writes nothing twice.
        m_journal.replaceWith(entries);
    }
    m_failureReported = false;
    qCInfo(lcIntake).noquote() << "Replayed" << written << "journaled call texts";
    Q_EMIT replayed(written);
    return written;
}
