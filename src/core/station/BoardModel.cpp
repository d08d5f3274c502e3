/*
 * Merges the loaded calls with records the database list lacks, ages the resulting rows and
 * answers the views from them. rebuild() is the one place where rows are added or removed, inside
 * a model reset. Between rebuilds tick() renews the ages and then the overdue and escalated flags
 * that depend on them. Each row carries two durations: the rules use the current one, while the
 * duration column draws the copy that showDurations() takes.
 */
#include "BoardModel.h"

#include "calls/CallBoard.h"
#include "database/DbConnection.h"

#include <QFont>
#include <QHash>
#include <QLocale>

#include <algorithm>

BoardModel::BoardModel(QObject *parent)
    : QAbstractTableModel(parent),
      m_headers{QStringLiteral("Location"), QStringLiteral("Initiated"), QStringLiteral("Duration")},
      m_timeFormat{CallBoard::timeFormat(false)}
{
}

int BoardModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int BoardModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString BoardModel::durationText(const BoardRow &row) const
{
    // This test comes first, so a loaded or stored row whose clear still waits also reads as not
    // stored, instead of showing a duration.
    if (row.origin == BoardRow::Origin::NotStored || row.clearNotStored)
        return notStoredText();
    if (row.origin == BoardRow::Origin::Stored)
        return {}; // its duration comes with its row
    return CallBoard::FormatCallDuration(row.shownSeconds);
}

QVariant BoardModel::data(const QModelIndex &index, int role) const
{
    // A stale or foreign index ends here, which keeps the row look-up below within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const BoardRow &row = m_rows.at(index.row());
    const bool inverted = row.overdue && m_blinkOn;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Location:
            return row.overdue ? row.name + QStringLiteral("  ") + overdueWord() : row.name;
        case Initiated:
            return QLocale().toString(row.start, m_timeFormat);
        case Duration:
            return durationText(row);
        default:
            return {};
        }
    case Qt::ForegroundRole: {
        if (inverted)
            return QColor(Qt::white);
        const QColor colour = CallBoard::rowColour(
            row.cleared ? CallBoard::RowState::Closed
                        : (row.assist() ? CallBoard::RowState::OpenAssist : CallBoard::RowState::OpenNormal));
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    case Qt::BackgroundRole: {
        if (!inverted)
            return {};
        const QColor colour = CallBoard::rowColour(row.assist() ? CallBoard::RowState::OpenAssist
                                                                : CallBoard::RowState::OpenNormal);
        // An inverted row has white text, so black stands in when there is no valid colour to fill
        // it with.
        return colour.isValid() ? colour : QColor(Qt::black);
    }
    case Qt::FontRole:
        // Only the style is set: the view's own family and size stay.
        if (row.origin == BoardRow::Origin::NotStored || row.clearNotStored) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        return {};
    case KeyRole:
        return row.key;
    case PointCodeRole:
        return row.pointCode;
    case CallCodeRole:
        return row.callCode;
    case OverdueRole:
        return row.overdue;
    case NotStoredRole:
        return row.origin == BoardRow::Origin::NotStored || row.clearNotStored;
    case SecondsRole:
        return row.seconds;
    default:
        return {};
    }
}

QVariant BoardModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_headers.size())
        return {};
    return m_headers.at(section);
}

void BoardModel::setHeaders(const QStringList &captions)
{
    // A list of another length is ignored as a whole, so every column keeps a caption.
    if (captions.size() != ColumnCount || captions == m_headers)
        return;
    m_headers = captions;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void BoardModel::setTimeFormat(const QString &format)
{
    if (format == m_timeFormat)
        return;
    m_timeFormat = format;
    // With no rows the last index would be row -1, which is not a valid range to announce.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, Initiated), index(int(m_rows.size()) - 1, Initiated), {Qt::DisplayRole});
}

void BoardModel::setReminderSettings(const ReminderSettings &settings)
{
    // The new limits are applied to the ages of the last tick, so a row can turn overdue at once
    // without waiting for the next one.
    m_reminders = settings;
    updateStates();
}

void BoardModel::rebuild(const BoardSource &source, qint64 lagMs, const QDateTime &now)
{
    QList<BoardRow> rows;
    rows.reserve(source.calls.size() + source.storedNotShown.size() + source.pending.size());
    // Maps a point to the position of its open row. If several loaded calls of one point are open,
    // the last one read is the one a later clear acts on.
    QHash<QString, qsizetype> openByPoint;
    openByPoint.reserve(rows.capacity());
    QDateTime lastServerTime;
    qint64 lastServerMs = 0;
    for (const OpenCall &call : source.calls) {
        BoardRow row;
        row.key = u'k' + QString::number(call.id);
        row.pointCode = call.pointCode;
        row.name = call.display.isEmpty() ? call.pointCode : call.display;
        row.callCode = call.callCode;
        row.start = call.start;
        row.serverTime = call.serverTime;
        row.startMs = call.start.toMSecsSinceEpoch();
        // The calls of one load share its time: converted once.
        if (call.serverTime != lastServerTime) {
            lastServerTime = call.serverTime;
            lastServerMs = call.serverTime.toMSecsSinceEpoch();
        }
        row.serverMs = lastServerMs;
        // The end is copied for closed calls only, because updateAges() takes a valid end as the
        // sign that the duration is final.
        if (CallBoard::rowState(call.callCode, call.end) == CallBoard::RowState::Closed) {
            row.end = call.end;
            row.cleared = true;
            row.seconds = CallBoard::secondsBetween(call.start, call.end);
        } else {
            openByPoint.insert(call.pointCode, rows.size());
        }
        rows << row;
    }
    // Records stored since the last reload was asked, then those not stored yet: shown
    // at once, so an alarm is never hidden by an outage or by the wait for the reload.
    const auto show = [&](const CallIntake::PendingRecord &record, bool stored) {
        const auto open = openByPoint.constFind(record.pointCode);
        if (record.callCode == u"NC") {
            if (open != openByPoint.cend()) {
                BoardRow &row = rows[*open];
                row.cleared = true;
                row.clearNotStored = row.clearNotStored || !stored;
                // A call for the point after this clear is a new call, shown as one.
                openByPoint.erase(open);
            }
            // A clear that finds no open row adds nothing to the board.
            return;
        }
        if (open != openByPoint.cend())
            return; // the point has an open call already: the database keeps that one
        BoardRow row;
        // This key tells the kind of row and not which row: several waiting records can share it.
        row.key = stored ? QStringLiteral("stored") : QStringLiteral("pending");
        row.origin = stored ? BoardRow::Origin::Stored : BoardRow::Origin::NotStored;
        row.pointCode = record.pointCode;
        row.name = source.nameOf ? source.nameOf(record.pointCode) : record.pointCode;
        row.callCode = record.callCode;
        row.start = record.arrival;
        row.startMs = record.arrival.toMSecsSinceEpoch();
        // Registered so that later records find it: an "NN" and then an "NC" for the same point
        // give one cleared row, and a further "NN" gives a second, open row.
        openByPoint.insert(record.pointCode, rows.size());
        rows << row;
    };
    // Stored records must go first: a waiting clear may belong to a call among them, and run
    // earlier it would find no row and leave that call shown as open.
    for (const CallIntake::PendingRecord &record : source.storedNotShown)
        show(record, true);
    for (const CallIntake::PendingRecord &record : source.pending)
        show(record, false);

    beginResetModel();
    m_rows = std::move(rows);
    // Ages come before states, which compare them with the limits. Cleared rows are included this
    // once, since a row cleared by a record above still has 0 seconds and later ticks will not
    // touch it.
    updateAges(lagMs, now, false);
    for (BoardRow &row : m_rows)
        row.shownSeconds = row.seconds;
    updateStates(false); // the reset tells the views
    endResetModel();
}

void BoardModel::updateAges(qint64 lagMs, const QDateTime &now, bool keepCleared)
{
    const qint64 nowMs = now.toMSecsSinceEpoch();
    for (BoardRow &row : m_rows) {
        if (row.end.isValid() || (row.cleared && keepCleared))
            continue; // closed, or cleared by a record: it keeps the duration it has
        // A loaded row never uses this computer's clock directly, so a difference from the
        // server's clock cannot distort its age. Started at 10:00:00, loaded at 10:00:30 server
        // time and with a lag of 5000 ms, it is 35 seconds old. Part seconds are dropped, and a
        // start later than the clock counts as 0.
        const qint64 untilMs = row.origin == BoardRow::Origin::Loaded ? row.serverMs + lagMs : nowMs;
        row.seconds = std::max<qint64>(0, (untilMs - row.startMs) / 1000);
    }
}

qint64 BoardModel::overdueAfter(const BoardRow &row) const
{
    // Any call code other than "NA" takes the normal limit.
    return row.assist() ? m_reminders.assistOverdue : m_reminders.normalOverdue;
}

qint64 BoardModel::escalateAfter(const BoardRow &row) const
{
    return row.assist() ? m_reminders.assistEscalate : m_reminders.normalEscalate;
}

bool BoardModel::updateStates(bool tell)
{
    bool any = false;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        BoardRow &row = m_rows[i];
        const qint64 overdue = overdueAfter(row);
        const qint64 escalate = escalateAfter(row);
        // The limit itself counts: with 300, a call is overdue at 300 seconds and not at 299. A
        // limit of 0 switches the check off, and a cleared row loses both flags.
        const bool nowOverdue = row.open() && overdue > 0 && row.seconds >= overdue;
        const bool nowEscalated = row.open() && escalate > 0 && row.seconds >= escalate;
        if (nowOverdue == row.overdue && nowEscalated == row.escalated)
            continue;
        // Escalation is not drawn, so a change in it alone counts for the return value but sends
        // no signal.
        const bool shownChanged = nowOverdue != row.overdue;
        row.overdue = nowOverdue;
        row.escalated = nowEscalated;
        any = true;
        if (shownChanged && tell)
            Q_EMIT dataChanged(index(int(i), 0), index(int(i), ColumnCount - 1));
    }
    return any;
}

void BoardModel::tick(qint64 lagMs, const QDateTime &now)
{
    // The new ages are not announced here; views hear of them through showDurations().
    updateAges(lagMs, now, true);
    updateStates();
}

void BoardModel::showDurations()
{
    int first = -1;
    int last = -1;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        BoardRow &row = m_rows[i];
        if (row.shownSeconds == row.seconds)
            continue;
        row.shownSeconds = row.seconds;
        if (first < 0)
            first = int(i);
        last = int(i);
    }
    // One signal spans the first to the last changed row, even if some between them did not
    // change: changes in rows 1 and 4 announce 1 to 4.
    if (first >= 0)
        Q_EMIT dataChanged(index(first, Duration), index(last, Duration), {Qt::DisplayRole});
}

void BoardModel::setBlinkOn(bool on)
{
    if (on == m_blinkOn)
        return;
    m_blinkOn = on;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // Only overdue rows depend on the blink, and only in their colours, so the other rows and
        // the texts are not redrawn.
        if (m_rows[i].overdue)
            Q_EMIT dataChanged(index(int(i), 0), index(int(i), ColumnCount - 1),
                               {Qt::ForegroundRole, Qt::BackgroundRole});
    }
}

int BoardModel::openCount() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const BoardRow &r) { return r.open(); }));
}

int BoardModel::overdueCount() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const BoardRow &r) { return r.overdue; }));
}

qint64 BoardModel::longestOverdue() const
{
    // An overdue row has reached a limit above 0, so a result of 0 can only mean that none is
    // overdue.
    qint64 longest = 0;
    for (const BoardRow &row : m_rows) {
        if (row.overdue)
            longest = std::max(longest, row.seconds);
    }
    return longest;
}

QString BoardModel::overdueSummary() const
{
    const int count = overdueCount();
    if (count == 0)
        return {};
    // The wait is the age of the last tick, so it can be ahead of the duration column until
    // showDurations() runs.
    return QStringLiteral("%1 %2 overdue, longest %3")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("call") : QStringLiteral("calls"), CallBoard::formatWait(longestOverdue()));
}
