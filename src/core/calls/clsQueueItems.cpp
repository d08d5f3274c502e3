/*
 * Turns received text into database changes and tells listeners the outcome. ProcessCallPoint
 * scans the text, raises the alert and passes the records one by one to storeRecord, which opens
 * or closes a call and emits the signals. Live calls take their time from the server's statement;
 * texts written late have their arrival time converted through m_serverClock, which the live
 * statements keep up to date. The loaded open-call list is a separate copy with one current row,
 * which the index lookups and ScanTimeout move. Init comes first, as it supplies the connection.
 */
#include "clsQueueItems.h"

#include "calls/CallRecords.h"
#include "platform/Clock.h"
#include "platform/SoundPlayer.h"
#include "settings/AppSettings.h"

namespace {
// Line noise may hold NUL characters, which PostgreSQL cannot store in text:
// they become U+FFFD on every engine, so the same record gives the same row.
QString storable(QString text)
{
    text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    return text;
}
} // namespace

clsQueueItems::clsQueueItems(QObject *parent) : QObject(parent) {}

clsQueueItems::~clsQueueItems() = default;

bool clsQueueItems::Init(DbConnectionPtr conn, int Timeout)
{
    m_conn = std::move(conn);
    m_timeout = Timeout;
    m_serverClock.forget(); // perhaps another server
    // 30 characters, or 20 on a database not upgraded yet.
    m_callPointWidth =
        m_conn ? m_conn->columnWidth(QStringLiteral("CallTransactions"), QStringLiteral("CallPoint")) : -1;
    m_callPoints.Init(m_conn);
    // The connection is kept even when this load fails, but the open-call list is then neither
    // given it nor reloaded.
    if (m_callPoints.Load() < 0) {
        m_lastError = m_callPoints.lastError();
        return false;
    }
    m_openCalls.Init(m_conn);
    return LoadFromDatabase();
}

bool clsQueueItems::LoadFromDatabase()
{
    if (m_openCalls.LoadOpenCalls() < 0) {
        m_lastError = m_openCalls.lastError();
        return false;
    }
    return true;
}

int clsQueueItems::Count() const
{
    return m_openCalls.Count();
}

clsCallTransaction &clsQueueItems::Items(int index)
{
    return m_openCalls.Items(index);
}

// Searches by moving the list's current row: after a match it stands on the returned index, so a
// row object obtained earlier now reads that row. When a point has several rows, the first in list
// order is returned, and that may be a closed one.
int clsQueueItems::IndexOf(const QString &CallPoint)
{
    for (int i = 0; i < m_openCalls.Count(); ++i) {
        if (m_openCalls.Items(i).CallPointCode() == CallPoint)
            return i;
    }
    return -1;
}

int clsQueueItems::IndexOfID(int transId)
{
    for (int i = 0; i < m_openCalls.Count(); ++i) {
        if (m_openCalls.Items(i).id() == transId)
            return i;
    }
    return -1;
}

void clsQueueItems::playSound(const QString &alias)
{
    if (m_sounds)
        m_sounds->play(alias);
}

clsQueueItems::Result clsQueueItems::ProcessCallPoint(const QString &CallPoint, const QDateTime &arrival,
                                                      qsizetype from)
{
    // Too short for a code and a point: counts as success with nothing handled, so failedAt stays
    // -1.
    if (CallPoint.size() < 6)
        return {};
    // The whole text is scanned even when `from` is set, because record.start and `from` are both
    // positions in the full text. With records at 0, 7 and 14 and `from` 14, only the last is
    // stored.
    const QList<CallRecords::Record> records = CallRecords::scan(CallPoint);
    if (arrival.isValid())
        Q_EMIT CallIn(CallPoint); // a text written late was heard when it arrived
    else
        announce(CallPoint, records);
    for (const CallRecords::Record &record : records) {
        if (record.start < from)
            continue; // handled before
        const Result result = storeRecord(record, arrival);
        // The failing record's start can serve as `from` in a later call: if the record at 7
        // fails, those before it are stored and a retry from 7 repeats none of them.
        if (!result.ok)
            return result;
    }
    return {};
}

void clsQueueItems::announce(const QString &CallPoint, const QList<CallRecords::Record> &records)
{
    if (CallPoint.size() < 6)
        return;
    Q_EMIT CallIn(CallPoint);
    // Without settings the text is still announced through CallIn; only the sounds are left out.
    if (!m_settings)
        return;
    for (const CallRecords::Record &record : records) {
        if (record.code == u"NN" && m_settings->NormalSound)
            playSound(QStringLiteral("SystemExclamation"));
        else if (record.code == u"NA" && m_settings->AlertSound)
            playSound(QStringLiteral("SystemAsterisk"));
    }
}

clsQueueItems::Result clsQueueItems::storeRecord(const CallRecords::Record &record, const QDateTime &arrival)
{
    QString error;
    if (record.code == u"NN" || record.code == u"NA") {
        clsQueueItem item;
        item.CallStart = now();
        item.CallCode = record.code;
        item.CallPoint = storable(record.point);
        const int index = m_callPoints.IndexOfCallPointNumber(record.point);
        // A point missing from the call point list is shown by its code, in the form in which it
        // is stored.
        item.CallPointDisplay = index == -1 ? item.CallPoint : m_callPoints.Items(index).DisplayName();
        item.TransactionID = OpenCallTransaction(item, arrival, &error);
        // An id of 0 means either a failure or a point that already has an open call. Only the
        // error text tells them apart, so it is tested before the outcome is chosen.
        if (error.isEmpty())
            Q_EMIT recordHandled(record.code, record.point, item.TransactionID,
                                 item.TransactionID ? Outcome::Opened : Outcome::AlreadyOpen);
    } else if (record.code == u"NC") {
        int closedId = 0;
        // True with closedId still 0 means there was no open call to close, which is a normal
        // outcome and not an error.
        if (clearCall(record.point, arrival, &closedId, &error))
            Q_EMIT recordHandled(record.code, record.point, closedId,
                                 closedId ? Outcome::Cleared : Outcome::NothingToClear);
    } else {
        Q_EMIT recordHandled(record.code, record.point, 0, Outcome::Ignored);
        // Leaves before Changed, since a record with another code touches no row.
        return {};
    }
    if (!error.isEmpty()) {
        // A failed record emits neither recordHandled nor Changed, so listeners hear only of
        // records that were dealt with.
        m_lastError = error;
        return {false, record.start, error};
    }
    Q_EMIT Changed();
    return {};
}

void clsQueueItems::noteHandled(const QString &callCode, const QString &callPointCode, int transId, Outcome outcome)
{
    Q_EMIT recordHandled(callCode, callPointCode, transId, outcome);
    // Same rule as in storeRecord: an ignored record changes nothing that a listener would have to
    // redraw.
    if (outcome != Outcome::Ignored)
        Q_EMIT Changed();
}

bool clsQueueItems::databaseWritable(QString *error)
{
    if (!m_conn || !m_conn->isOpen()) {
        *error = QStringLiteral("No database connection");
        return false;
    }
    auto probe = m_conn->run(Sql::Id::WriteProbe);
    if (!probe.ok())
        *error = probe.error;
    return probe.ok();
}

QDateTime clsQueueItems::GetServerTime(QString *error)
{
    const auto r = m_conn->runFirstRow(Sql::Id::ServerTime);
    if (!r.ok() || !r.hasRow) {
        *error = r.ok() ? QStringLiteral("The server gave no time") : r.error;
        return {};
    }
    const QDateTime serverNow = DbConnection::toDateTime(r.values.at(0));
    // Pairs the server's time with the station's time at the same moment; later arrival times are
    // converted from this pair.
    m_serverClock.noteServerTime(serverNow, now());
    return serverNow;
}

QDateTime clsQueueItems::storedArrivalTime(const QDateTime &arrival, QString *error)
{
    // The server is asked only while the difference is unknown, so a run of late records costs one
    // query at most once it has succeeded. If the server is 3 minutes ahead, an arrival at 10:00
    // is stored as 10:03.
    if (!m_serverClock.isKnown())
        GetServerTime(error);
    // Tested even when no query was made, so the caller must pass in an empty error text; an old
    // message would be taken for a failure here.
    if (!error->isEmpty())
        return {};
    const QDateTime stored = m_serverClock.toServerTime(arrival);
    if (!stored.isValid())
        *error = QStringLiteral("The server's time is not known");
    return stored;
}

// Returns the new TransID. 0 with an empty error means the point already has an open call; 0 with
// a text means nothing could be opened.
int clsQueueItems::OpenCallTransaction(const clsQueueItem &item, const QDateTime &arrival, QString *error)
{
    if (!m_conn) {
        *error = QStringLiteral("No database connection");
        return 0;
    }
    const auto count = m_conn->runFirstRow(Sql::Id::CountOpenCallsOfPoint, {item.CallPoint});
    if (!count.ok() || !count.hasRow) {
        *error = count.ok() ? QStringLiteral("No count of open calls") : count.error;
        return 0;
    }
    if (count.values.at(0).toInt() > 0)
        return 0; // the point already has an open call

    // Cut the name to the column as the row's write rule would.
    const QString display = m_callPointWidth > 0 ? item.CallPointDisplay.left(m_callPointWidth) : item.CallPointDisplay;
    // Filled by either branch below, with TransID as the first value in both cases, so one check
    // afterwards serves both.
    DbConnection::FirstRow insert;
    if (arrival.isValid()) {
        const QDateTime start = storedArrivalTime(arrival, error);
        // Stops before the insert, so no call is stored without a usable start time.
        if (!error->isEmpty())
            return 0;
        insert = m_conn->runFirstRow(Sql::Id::InsertCall,
                                     {item.CallPoint.left(6), display, start, item.CallEnd, item.CallCode});
    } else {
        // A live call starts at the server's time, taken by the statement itself.
        insert = m_conn->runFirstRow(Sql::Id::InsertLiveCall,
                                     {item.CallPoint.left(6), display, item.CallEnd, item.CallCode});
        // The second value is the time the server gave the call. Noting it here refreshes the
        // clock difference without a query of its own.
        if (insert.ok() && insert.values.size() > 1)
            m_serverClock.noteServerTime(DbConnection::toDateTime(insert.values.at(1)), now());
    }
    if (!insert.ok() || !insert.hasRow) {
        *error = insert.ok() ? QStringLiteral("The new call's TransID was not returned") : insert.error;
        return 0;
    }
    return insert.values.at(0).toInt();
}

bool clsQueueItems::clearCall(const QString &pointCode, const QDateTime &arrival, int *closedId, QString *error)
{
    // The point's open row as the database holds it: the loaded list may be
    // older than the call, or hold a just-closed row of the same point first.
    if (!m_conn) {
        *error = QStringLiteral("No database connection");
        return false;
    }
    // The code goes through storable() as it did when the call was opened; otherwise a point
    // received with a NUL would not match its own row.
    const auto open = m_conn->runFirstRow(Sql::Id::OpenCallOfPoint, {storable(pointCode)});
    if (!open.ok()) {
        *error = open.error;
        return false;
    }
    const int transId = open.hasRow ? open.values.at(0).toInt() : 0;
    if (transId != 0 && m_updatesLoadedList) {
        const int index = IndexOfID(transId);
        // Changes only the loaded copy, and uses the station's time because ScanTimeout compares
        // ends with that same clock.
        if (index >= 0)
            m_openCalls.Items(index).setCallEnd(now());
    }
    if (transId != 0) {
        if (arrival.isValid()) {
            const QDateTime end = storedArrivalTime(arrival, error);
            if (!error->isEmpty())
                return false;
            // If the row was closed after the lookup, no row is affected and closedId becomes 0,
            // which storeRecord reports as NothingToClear.
            const auto close = m_conn->runFirstRow(Sql::Id::CloseCall, {end, transId});
            if (!close.ok()) {
                *error = close.error;
                return false;
            }
            *closedId = close.rowsAffected > 0 ? transId : 0;
        } else {
            // A live clear ends at the server's time, taken by the statement itself.
            const auto close = m_conn->runFirstRow(Sql::Id::CloseLiveCall, {transId});
            if (!close.ok()) {
                *error = close.error;
                return false;
            }
            // Here a returned row is the sign that the call was closed, and it carries the end
            // time the server used.
            if (close.hasRow)
                m_serverClock.noteServerTime(DbConnection::toDateTime(close.values.at(0)), now());
            *closedId = close.hasRow ? transId : 0;
        }
    }
    // Runs even when the point had no open call, so each successful clear also removes rows whose
    // time is up.
    if (m_updatesLoadedList)
        ScanTimeout();
    return true;
}

bool clsQueueItems::CloseTransaction(int TransactionID, const QDateTime &)
{
    // The stored end is always the server's time, whatever the caller holds.
    QString error;
    const QDateTime end = GetServerTime(&error);
    if (!error.isEmpty()) {
        m_lastError = error;
        return false;
    }
    auto close = m_conn->run(Sql::Id::CloseCall, {end, TransactionID});
    // True says that the statement ran; the number of rows it changed is not looked at.
    if (!close.ok())
        m_lastError = close.error;
    return close.ok();
}

void clsQueueItems::ScanTimeout()
{
    const QDateTime current = now();
    const QDateTime zero = zeroDate();
    // Goes from the last row to the first, because removing a row shifts those behind it and a
    // forward loop would skip one.
    for (int i = m_openCalls.Count() - 1; i >= 0; --i) {
        const QDateTime end = m_openCalls.Items(i).CallEnd();
        // The zero date marks a call that is still open, and an unreadable end is kept too. With a
        // timeout of 5, a call ended at 10:00:00 is still listed at exactly 10:00:05 and goes at
        // the first scan after that.
        if (end.isValid() && end != zero && end.addSecs(m_timeout) < current)
            m_openCalls.RemoveAt(i);
    }
}

QDateTime clsQueueItems::now() const
{
    return (m_clock ? *m_clock : Clock::system()).now();
}
