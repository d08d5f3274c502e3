#include "JournalWriter.h"

#include <QThread>

JournalWriter::JournalWriter(CallJournal &journal, QObject *parent) : QObject(parent), m_journal{journal}
{
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("CallJournal"));
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

JournalWriter::~JournalWriter()
{
    // Behind everything asked before: a stop's last texts and marks reach the file first.
    QMetaObject::invokeMethod(m_context, [thread = m_thread] { thread->quit(); });
    m_thread->wait();
}

void JournalWriter::request(const Request &request)
{
    QMetaObject::invokeMethod(m_context, [this, request] {
        const Answer answer = perform(m_journal, request);
        // Told on the owner's thread; dropped when the writer is gone by then (its destructor waits for this).
        QMetaObject::invokeMethod(
            this, [this, answer] { Q_EMIT answered(answer); }, Qt::QueuedConnection);
    });
}

JournalWriter::Answer JournalWriter::perform(CallJournal &journal, const Request &request)
{
    Answer answer;
    answer.request = request;
    switch (request.kind) {
    case Request::Kind::Append:
        if (request.tail)
            journal.stageTail(*request.tail);
        answer.ok = journal.append(request.entry, &answer.request.entry.seq);
        break;
    case Request::Kind::Mark:
        answer.ok = journal.markProgress(request.entry.seq, request.entry.from);
        break;
    case Request::Kind::KeepTail:
        answer.ok = journal.keepTail(request.tail.value_or(QString()));
        break;
    case Request::Kind::Finish:
        // Cutting the journal is the mark (and keeps it small); a journal that cannot be
        // emptied gets the mark instead.
        answer.ok = (request.clear && journal.clear()) || journal.markProgress(request.entry.seq, request.entry.from);
        break;
    case Request::Kind::Reject:
        answer.ok = journal.reject(request.arrival, request.record, request.reason);
        break;
    }
    if (!answer.ok)
        answer.error = journal.errorString();
    answer.locked = journal.isLocked();
    return answer;
}
