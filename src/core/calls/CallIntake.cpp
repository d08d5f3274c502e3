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
    if (!m_replayStopped && !m_journal.isEmpty()) {
        const auto conn = m_queue.connection();
        if (conn && conn->isOpen())
            replayJournal();
        if (!m_replayStopped && !m_journal.isEmpty()) {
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
    const QString text = entry.text.mid(entry.from);
    if (m_journal.append(entry)) {
        Q_EMIT journaled(text);
        return;
    }
    // Every time: each such text is a call that reached neither the database nor the disk.
    qCCritical(lcIntake).noquote() << "A call text could not be kept in the journal and is not recorded:"
                                   << text.toUtf8().toPercentEncoding() << "-" << m_journal.errorString();
    Q_EMIT journalFailed(text, m_journal.errorString());
}

int CallIntake::stopReplay(int written)
{
    m_replayStopped = true;
    qCCritical(lcIntake).noquote() << "The call journal cannot be rewritten, so its calls are not written to the "
                                      "database until it can be:"
                                   << m_journal.errorString();
    Q_EMIT journalFailed({}, m_journal.errorString());
    if (written > 0)
        Q_EMIT replayed(written);
    return -1;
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
    if (!m_journal.lock())
        return 0;
    QList<CallJournal::Entry> entries = m_journal.entries();
    // Rewritten before any text goes to the database: a journal that cannot be
    // rewritten would give the same text to the database again at every replay.
    // Nothing readable left (an empty or damaged file) removes it.
    if (!m_journal.replaceWith(entries))
        return stopReplay(0);
    m_replayStopped = false;
    if (entries.isEmpty())
        return 0;
    int written = 0;
    while (!entries.isEmpty()) {
        CallJournal::Entry &first = entries.first();
        const auto result = m_queue.ProcessCallPoint(first.text, first.arrival, first.from);
        if (!result.ok) {
            if (connectionLost()) {
                first.from = result.failedAt;
                reportFailure(result.error);
                if (!m_journal.replaceWith(entries))
                    return stopReplay(written);
                if (written > 0)
                    Q_EMIT replayed(written);
                return -1;
            }
            skipRecord(first.text, result);
            first.from = result.failedAt + 1;
            if (!m_journal.replaceWith(entries))
                return stopReplay(written);
            continue;
        }
        entries.removeFirst();
        ++written;
        // Rewritten after each text, so a crash in the middle writes nothing twice.
        if (!m_journal.replaceWith(entries))
            return stopReplay(written);
    }
    m_failureReported = false;
    qCInfo(lcIntake).noquote() << "Replayed" << written << "journaled call texts";
    Q_EMIT replayed(written);
    return written;
}
