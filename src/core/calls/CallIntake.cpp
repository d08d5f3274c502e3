#include "CallIntake.h"

#include "calls/DebugLog.h"
#include "calls/clsQueueItems.h"
#include "platform/Clock.h"

#include <QLocale>
#include <QLoggingCategory>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcIntake, "quorvel.intake")
constexpr qsizetype kShortestText = 6; // the queue drops anything shorter

bool isCall(const CallRecords::Record &record)
{
    return record.code == u"NN" || record.code == u"NA" || record.code == u"NC";
}

QString recordText(const QString &text, const CallRecords::Record &record)
{
    return text.mid(record.start, 2 + record.point.size() + 1);
}

QByteArray escaped(const QString &text)
{
    return text.toUtf8().toPercentEncoding();
}
} // namespace

CallIntake::CallIntake(clsQueueItems &queue, CallJournal &journal, QObject *parent)
    : QObject(parent), m_queue{queue}, m_journal{journal}
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(m_delay);
    connect(&m_retry, &QTimer::timeout, this, [this] { drain(); });
    setWriter({});
}

CallIntake::~CallIntake() = default;

void CallIntake::setWriter(Writer writer)
{
    if (writer)
        m_writer = std::move(writer);
    else
        m_writer = [this](const CallRecords::Record &record, const QDateTime &arrival) {
            writeAtOnce(record, arrival);
        };
}

void CallIntake::writeAtOnce(const CallRecords::Record &record, const QDateTime &arrival)
{
    const auto result = m_queue.storeRecord(record, arrival);
    WriteAnswer answer;
    answer.ok = result.ok;
    answer.error = result.error;
    if (!result.ok)
        answer.databaseTakesWrites = m_queue.databaseWritable(&answer.stateError);
    writeFinished(answer);
}

void CallIntake::writeFinished(const WriteAnswer &answer)
{
    if (!m_writing)
        return; // nothing is awaited: an answer nobody asked for changes nothing
    m_writing = false;
    m_answer = answer;
    // Given at once (inside drain) it is taken up there; given later, the drain goes on now.
    if (!m_draining)
        drain();
}

void CallIntake::setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds cap)
{
    m_firstDelay = first;
    m_delayCap = std::max(first, cap);
    m_delay = first;
}

void CallIntake::handlePolled(const QString &polled, qint64 nowMs)
{
    const QDateTime arrival = (m_clock ? *m_clock : Clock::system()).now();
    if (m_debugLog && !polled.isEmpty())
        m_debugLog->appendPoll(polled, QLocale().toString(arrival.time(), QLocale::LongFormat));

    // What an earlier run left comes first, the start of a record it held included.
    loadEarlier(nowMs);
    const QString text = m_assembler.take(polled, nowMs);
    m_journal.stageTail(m_assembler.tail());
    accept(text, arrival);
    keepTail();
}

void CallIntake::flushHeld()
{
    const QString text = m_assembler.takeHeld();
    m_journal.stageTail({});
    accept(text, (m_clock ? *m_clock : Clock::system()).now());
    keepTail();
}

void CallIntake::handleText(const QString &text)
{
    accept(text, (m_clock ? *m_clock : Clock::system()).now());
}

void CallIntake::keepTail()
{
    // The read's entry took its tail along; without one (nothing to journal), a frame of its own.
    // A failure was said by the journal and is said again at the next write.
    m_journal.keepTail(m_assembler.tail());
}

void CallIntake::accept(const QString &text, const QDateTime &arrival)
{
    // What an earlier run left goes first, so calls reach the database in the order they came.
    loadEarlier((m_clock ? *m_clock : Clock::system()).monotonicMs());
    if (text.size() >= kShortestText) {
        Pending p;
        p.entry = {arrival, text, 0, 0};
        p.records = CallRecords::scan(text);
        // Heard and seen first: whatever the database or the disk does next.
        m_queue.announce(text, p.records);
        for (const CallRecords::Record &record : std::as_const(p.records)) {
            if (isCall(record))
                Q_EMIT recordArrived(record.code, record.point, arrival);
        }
        p.durable = m_journal.append(p.entry, &p.entry.seq);
        // A journal this object could not lock (a station does not start without one) is said at its lock.
        if (!p.durable && m_journal.isLocked()) {
            qCCritical(lcIntake).noquote() << "A call text could not be kept in the journal; it is kept in memory "
                                              "until it is stored:"
                                           << escaped(text) << "-" << m_journal.errorString();
            Q_EMIT journalFailed(text, m_journal.errorString());
        }
        // Tried at once unless something waits before it (a text written while another
        // is on its way to the database waits for nothing).
        p.live = !m_retry.isActive() && (m_pending.isEmpty() || m_pending.last().live);
        if (!p.live && p.durable) {
            // Behind texts that wait: it waits in the journal too.
            p.waited = true;
            Q_EMIT journaled(text);
        }
        m_pending.append(p);
    }
    if (!m_pending.isEmpty() && !m_retry.isActive() && !m_writing)
        drain();
}

void CallIntake::loadEarlier(qint64 nowMs)
{
    if (m_loaded)
        return;
    m_loaded = true;
    QString tail;
    const QList<CallJournal::Entry> entries = m_journal.takeUp(&tail);
    if (!tail.isEmpty() && CallRecords::unfinishedTail(tail) != 0) {
        // Only ever the start of one record; anything else was not written by an intake.
        qCWarning(lcIntake).noquote() << "Ignored a held record start in the call journal that is not one:"
                                      << escaped(tail);
    } else if (!tail.isEmpty()) {
        // Held again, as if this run had read it: the next read completes it.
        qCInfo(lcIntake).noquote() << "Joining the start of a record held when the station last ended:"
                                   << escaped(tail);
        m_assembler.take(tail, nowMs);
    }
    for (const CallJournal::Entry &entry : entries) {
        Pending p;
        p.entry = entry;
        p.records = CallRecords::scan(entry.text);
        p.durable = true;
        p.earlier = true;
        p.marked = -1;
        m_pending.append(p);
    }
    if (!entries.isEmpty())
        qCInfo(lcIntake).noquote() << "The call journal" << m_journal.path() << "holds" << entries.size()
                                   << "texts of an earlier run not yet stored";
}

int CallIntake::replayJournal()
{
    loadEarlier((m_clock ? *m_clock : Clock::system()).monotonicMs());
    m_retry.stop();
    return drain();
}

bool CallIntake::journalPending() const
{
    return !m_pending.isEmpty() || (!m_loaded && !m_journal.isEmpty());
}

QList<CallIntake::PendingRecord> CallIntake::pendingRecords() const
{
    QList<PendingRecord> result;
    for (const Pending &p : m_pending) {
        for (const CallRecords::Record &record : p.records) {
            if (record.start >= p.entry.from && isCall(record))
                result.append({record.code, record.point, p.entry.arrival});
        }
    }
    return result;
}

QList<CallIntake::PendingRecord> CallIntake::recordsInMemoryOnly() const
{
    QList<PendingRecord> result;
    for (const Pending &p : m_pending) {
        if (p.durable)
            continue;
        for (const CallRecords::Record &record : p.records) {
            if (record.start >= p.entry.from && isCall(record))
                result.append({record.code, record.point, p.entry.arrival});
        }
    }
    return result;
}

int CallIntake::drain()
{
    if (m_draining || m_writing)
        return -1;
    m_draining = true;
    bool stalled = false;
    bool waiting = false;
    while (!m_pending.isEmpty()) {
        Pending &p = m_pending.first();
        if (!m_answer && p.earlier && p.marked < 0 && !mark(p, p.entry.from)) {
            // Its progress cannot be marked (a full disk under the journal): it is stored all the
            // same. A crash before the journal is emptied could then store a call of it twice;
            // holding it back would store it never while the disk stays full.
            p.marked = p.entry.from;
        }
        const Step step = storeHead(p);
        if (step == Step::Waiting) {
            waiting = true;
            break;
        }
        if (step == Step::Stalled || !finishHead()) {
            stalled = true;
            break;
        }
    }
    m_draining = false;
    if (waiting)
        return -1; // goes on with the answer
    if (m_replayedCount > 0) {
        qCInfo(lcIntake).noquote() << "Stored" << m_replayedCount << "call texts that waited";
        Q_EMIT replayed(m_replayedCount);
    }
    const int written = m_replayedCount;
    m_replayedCount = 0;
    if (stalled) {
        scheduleRetry();
        return -1;
    }
    m_failureReported = false;
    m_delay = m_firstDelay;
    return written;
}

CallIntake::Step CallIntake::storeHead(Pending &p)
{
    const QString &text = p.entry.text;
    for (const CallRecords::Record &record : std::as_const(p.records)) {
        if (record.start < p.entry.from)
            continue;
        if (!m_answer) {
            // A second record of one point since the last mark: a replay after a crash must
            // not repeat the first (a clear after an open would open the call again).
            if (p.durable && isCall(record) && p.window.contains(record.point) && mark(p, record.start))
                p.window.clear(); // without the mark (the journal cannot be written) it is stored all the same

            m_writing = true;
            m_writer(record, p.live ? QDateTime() : p.entry.arrival);
            if (!m_answer)
                return Step::Waiting;
        }
        const WriteAnswer result = *std::exchange(m_answer, std::nullopt);
        if (!result.ok) {
            const bool databaseTakesWrites = result.databaseTakesWrites;
            const QString &stateError = result.stateError;
            for (qsizetype i = 1; i < m_pending.size(); ++i) {
                Pending &waiting = m_pending[i];
                waiting.live = false; // their time is now their arrival
                if (waiting.durable && !waiting.waited) {
                    waiting.waited = true;
                    Q_EMIT journaled(waiting.entry.text.mid(waiting.entry.from));
                }
            }
            Q_EMIT attemptFailed(databaseTakesWrites ? result.error : stateError);
            if (databaseTakesWrites && ++p.attempts >= kRejectAfter) {
                const QString refusedText = recordText(text, record);
                if (m_journal.reject(p.entry.arrival, refusedText, result.error)) {
                    qCCritical(lcIntake).noquote()
                        << "A call record was refused by the database" << kRejectAfter << "times and is set aside in"
                        << m_journal.rejectedPath() << ":" << escaped(refusedText) << "-" << result.error;
                } else {
                    // Named here in full, so the calls behind it are not held up by a full disk.
                    reportJournalFailure();
                    qCCritical(lcIntake).noquote()
                        << "A call record was refused by the database" << kRejectAfter
                        << "times and cannot be set aside either; it arrived at"
                        << p.entry.arrival.toString(Qt::ISODateWithMs) << ":" << escaped(refusedText) << "-"
                        << result.error;
                }
                Q_EMIT refused(refusedText, result.error);
                Q_EMIT recordStored(record.code, record.point, p.entry.arrival);
                p.attempts = 0;
                p.entry.from = record.start + 1;
                continue;
            }
            if (p.durable && !p.waited) {
                p.waited = true;
                Q_EMIT journaled(text.mid(record.start));
            }
            p.live = false;
            reportFailure(databaseTakesWrites ? result.error : stateError);
            return Step::Stalled;
        }
        m_failureReported = false;
        p.attempts = 0;
        p.entry.from = record.start + 1;
        if (isCall(record)) {
            p.window.append(record.point);
            Q_EMIT recordStored(record.code, record.point, p.entry.arrival);
        }
    }
    return Step::Done;
}

bool CallIntake::mark(Pending &p, qsizetype from)
{
    if (!p.durable)
        return true;
    if (!m_journal.markProgress(p.entry.seq, from)) {
        reportJournalFailure();
        return false;
    }
    m_journalFailureReported = false;
    p.marked = from;
    return true;
}

bool CallIntake::finishHead()
{
    Pending &p = m_pending.first();
    p.entry.from = p.entry.text.size();
    if (p.durable) {
        const auto durable = [](const Pending &other) { return other.durable; };
        const bool lastInJournal = std::none_of(m_pending.cbegin() + 1, m_pending.cend(), durable);
        // Nothing else waits in the journal: cutting it is the mark (and keeps it small). A mark
        // that cannot be written (a full disk) holds nothing up: the journal is emptied once the
        // last of its texts is stored, which a full disk allows.
        if (lastInJournal && m_journal.clear())
            m_journalFailureReported = false;
        else
            mark(p, p.entry.from);
    }
    if (p.waited || p.earlier)
        ++m_replayedCount;
    m_pending.removeFirst();
    return true;
}

void CallIntake::scheduleRetry()
{
    m_retry.start(m_delay);
    m_delay = std::min(m_delay * 2, m_delayCap);
}

void CallIntake::reportFailure(const QString &error)
{
    if (m_failureReported)
        return;
    m_failureReported = true;
    qCWarning(lcIntake).noquote() << "Calls cannot be written to the database; they are kept in the journal"
                                  << m_journal.path() << "and tried again until it works:" << error;
    Q_EMIT failed(error);
}

void CallIntake::reportJournalFailure()
{
    // Said once until the journal takes a write again (each text it cannot take is said apart).
    if (m_journalFailureReported)
        return;
    m_journalFailureReported = true;
    qCCritical(lcIntake).noquote() << "The call journal cannot be written; calls go on to the database, but a "
                                      "crash before the journal works again could store one twice:"
                                   << m_journal.errorString();
    Q_EMIT journalFailed({}, m_journal.errorString());
}
