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

void CallIntake::setJournalWriter(JournalWriter *writer)
{
    disconnect(m_journalConnection);
    m_journalWriter = writer;
    if (writer)
        m_journalConnection = connect(writer, &JournalWriter::answered, this, &CallIntake::journalAnswered);
}

quint64 CallIntake::askJournal(JournalWriter::Request request)
{
    request.ticket = ++m_journalAsked;
    if (m_journalWriter)
        m_journalWriter->request(request);
    else
        journalAnswered(JournalWriter::perform(m_journal, request));
    return request.ticket;
}

bool CallIntake::awaitingJournal(const Pending &p) const
{
    return p.ticket != 0 || m_journalAnswered < m_journalBarrier;
}

CallIntake::Pending *CallIntake::pendingEntry(qint64 seq)
{
    for (Pending &p : m_pending) {
        if (p.durable && p.entry.seq == seq)
            return &p;
    }
    return nullptr;
}

void CallIntake::journalAnswered(const JournalWriter::Answer &answer)
{
    if (answer.request.ticket <= m_journalAnswered || answer.request.ticket > m_journalAsked)
        return; // not one of this object's requests, or told twice
    m_journalAnswered = answer.request.ticket;
    using Kind = JournalWriter::Request::Kind;
    switch (answer.request.kind) {
    case Kind::Append: {
        const auto it = std::find_if(m_pending.begin(), m_pending.end(),
                                     [&](const Pending &p) { return p.ticket == answer.request.ticket; });
        if (it == m_pending.end())
            break;
        Pending &p = *it;
        p.ticket = 0;
        p.durable = answer.ok;
        if (answer.ok)
            p.entry.seq = answer.request.entry.seq;
        // A journal this object could not lock (a station does not start without one) is said at its lock.
        if (!answer.ok && answer.locked) {
            qCCritical(lcIntake).noquote() << "A call text could not be kept in the journal; it is kept in memory "
                                              "until it is stored:"
                                           << escaped(p.entry.text) << "-" << answer.error;
            Q_EMIT journalFailed(p.entry.text, answer.error);
        }
        if (p.durable && !p.live && !p.waited) {
            // Behind texts that wait: it waits in the journal too.
            p.waited = true;
            Q_EMIT journaled(p.entry.text.mid(p.entry.from));
        }
        break;
    }
    case Kind::Mark:
        if (!answer.ok) {
            reportJournalFailure(answer.error);
            break;
        }
        m_journalFailureReported = false;
        if (Pending *p = pendingEntry(answer.request.entry.seq))
            p->window.clear(); // without the mark (the journal cannot be written) it is stored all the same
        break;
    case Kind::Finish:
        // A mark that cannot be written (a full disk) holds nothing up: the journal is emptied
        // once the last of its texts is stored, which a full disk allows.
        if (answer.ok)
            m_journalFailureReported = false;
        else
            reportJournalFailure(answer.error);
        break;
    case Kind::Reject: {
        const JournalWriter::Request &r = answer.request;
        if (answer.ok) {
            qCCritical(lcIntake).noquote()
                << "A call record was refused by the database" << kRejectAfter << "times and is set aside in"
                << m_journal.rejectedPath() << ":" << escaped(r.record) << "-" << r.reason;
        } else {
            // Named here in full, so the calls behind it are not held up by a full disk.
            reportJournalFailure(answer.error);
            qCCritical(lcIntake).noquote()
                << "A call record was refused by the database" << kRejectAfter
                << "times and cannot be set aside either; it arrived at" << r.arrival.toString(Qt::ISODateWithMs) << ":"
                << escaped(r.record) << "-" << r.reason;
        }
        break;
    }
    case Kind::KeepTail:
        break; // a failure was said by the journal and is said again at the next write
    }
    // A drain that waited for this answer goes on.
    if (!m_draining && !m_writing && !m_retry.isActive() && !m_pending.isEmpty() && !awaitingJournal(m_pending.first()))
        drain();
}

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
    m_stagedTail = m_assembler.tail();
    accept(text, arrival);
    keepTail();
}

void CallIntake::flushHeld()
{
    const QString text = m_assembler.takeHeld();
    m_stagedTail = QString();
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
    m_stagedTail.reset();
    JournalWriter::Request request;
    request.kind = JournalWriter::Request::Kind::KeepTail;
    request.tail = m_assembler.tail();
    askJournal(request);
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
        // Tried at once unless something waits before it (a text written while another
        // is on its way to the database waits for nothing).
        p.live = !m_retry.isActive() && (m_pending.isEmpty() || m_pending.last().live);
        // Written ahead: its records wait for the journal's answer (journalAnswered).
        JournalWriter::Request request;
        request.kind = JournalWriter::Request::Kind::Append;
        request.entry = p.entry;
        request.tail = std::exchange(m_stagedTail, std::nullopt);
        p.ticket = m_journalAsked + 1; // the number askJournal gives it: the answer may come at once
        m_pending.append(p);
        askJournal(request);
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
        if (p.durable || p.ticket != 0)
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
        // Its progress is marked before it is replayed. Where it cannot be (a full disk under the
        // journal) it is stored all the same: a crash before the journal is emptied could then
        // store a call of it twice; holding it back would store it never while the disk stays full.
        if (!m_answer && p.earlier && p.markAsked < 0)
            mark(p, p.entry.from);
        // Nothing of a text is done before the journal answered for it.
        if (!m_answer && awaitingJournal(p)) {
            waiting = true;
            break;
        }
        const Step step = storeHead(p);
        if (step == Step::Waiting) {
            waiting = true;
            break;
        }
        if (step == Step::Stalled) {
            stalled = true;
            break;
        }
        finishHead();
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
            if (p.durable && isCall(record) && p.window.contains(record.point) && p.markAsked != record.start)
                mark(p, record.start);
            // Its text durable (or refused by the journal), and the journal no further behind.
            if (awaitingJournal(p))
                return Step::Waiting;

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
                // One whose journal write is not answered yet is said to wait when it is.
                if (waiting.durable && !waiting.waited) {
                    waiting.waited = true;
                    Q_EMIT journaled(waiting.entry.text.mid(waiting.entry.from));
                }
            }
            Q_EMIT attemptFailed(databaseTakesWrites ? result.error : stateError);
            if (databaseTakesWrites && ++p.attempts >= kRejectAfter) {
                const QString refusedText = recordText(text, record);
                // Said when the rejected file answers; the next record waits for it.
                JournalWriter::Request request;
                request.kind = JournalWriter::Request::Kind::Reject;
                request.arrival = p.entry.arrival;
                request.record = refusedText;
                request.reason = result.error;
                m_journalBarrier = askJournal(request);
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

void CallIntake::mark(Pending &p, qsizetype from)
{
    p.markAsked = from;
    if (!p.durable)
        return;
    JournalWriter::Request request;
    request.kind = JournalWriter::Request::Kind::Mark;
    request.entry = p.entry;
    request.entry.from = from;
    m_journalBarrier = askJournal(request);
}

void CallIntake::finishHead()
{
    Pending &p = m_pending.first();
    p.entry.from = p.entry.text.size();
    if (p.durable) {
        // A text whose journal write is not answered yet may be in the journal by the time this is done.
        const auto inJournal = [](const Pending &other) { return other.durable || other.ticket != 0; };
        JournalWriter::Request request;
        request.kind = JournalWriter::Request::Kind::Finish;
        request.entry = p.entry;
        // Nothing else waits in the journal: cutting it is the mark (and keeps it small).
        request.clear = std::none_of(m_pending.cbegin() + 1, m_pending.cend(), inJournal);
        m_journalBarrier = askJournal(request);
    }
    if (p.waited || p.earlier)
        ++m_replayedCount;
    m_pending.removeFirst();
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

void CallIntake::reportJournalFailure(const QString &error)
{
    // Said once until the journal takes a write again (each text it cannot take is said apart).
    if (m_journalFailureReported)
        return;
    m_journalFailureReported = true;
    qCCritical(lcIntake).noquote() << "The call journal cannot be written; calls go on to the database, but a "
                                      "crash before the journal works again could store one twice:"
                                   << error;
    Q_EMIT journalFailed({}, error);
}
