/*
 * Holds the rows of one statement in memory, lets the caller edit them, and writes the edits back
 * in a single transaction. load() fills the rows and finds the declared widths of text columns,
 * which setValue() uses to cut long text. Edits only mark a row New or Changed; save() turns those
 * marks into updates and inserts and resets them after the commit. With snapshot(), restore() and
 * takeSaved(), rows can be saved from a copy and the outcome merged back into a set edited
 * meanwhile. The width cache is shared by all row sets of the process and guarded by a mutex.
 */
#include "RowSet.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

#include <algorithm>
#include <map>

namespace {

// Declared widths per connection, read from the catalog once: the open-call
// list reloads every 3 seconds and must not ask the catalog each time. Keyed by
// the connection object, so a reconnection (a new object) reads them afresh.
class WidthCache
{
public:
    int width(const DbConnectionPtr &conn, const QString &table, const QString &column)
    {
        // Lower-cased because columnIndex() ignores case too: two spellings of one column share an
        // entry.
        const QString key = table.toLower() + u'.' + column.toLower();
        {
            QMutexLocker lock(&m_mutex);
            const auto widths = m_byConnection.find(conn);
            if (widths != m_byConnection.end()) {
                const auto found = widths->second.constFind(key);
                if (found != widths->second.constEnd())
                    return *found;
            }
        }
        // Asked without the lock: a server that stalls this connection's thread must not stall
        // another thread's look-up (each connection belongs to one thread, so no two ask for it at once).
        const int width = conn->columnWidth(table, column);
        QMutexLocker lock(&m_mutex);
        m_byConnection[conn].insert(key, width);
        dropExpired();
        return width;
    }

private:
    // Called with m_mutex held. Runs after a look-up that had to ask the catalog, so the entries
    // of a replaced connection go when its successor first stores a width.
    void dropExpired()
    {
        for (auto it = m_byConnection.begin(); it != m_byConnection.end();)
            it = it->first.expired() ? m_byConnection.erase(it) : std::next(it);
    }

    using Key = std::weak_ptr<DbConnection>;
    QMutex m_mutex;
    // owner_less orders by the shared control block, which outlives the connection object while a
    // weak_ptr refers to it. An expired key therefore keeps its place in the map, and a new
    // connection at the same address is not taken for the old one.
    std::map<Key, QHash<QString, int>, std::owner_less<Key>> m_byConnection;
};

WidthCache &widthCache()
{
    static WidthCache cache;
    return cache;
}

// Neither side ordering before the other means the same owner. An expired or reset pointer matches
// nothing, which is how restore() makes the next load() read the widths again.
bool sameConnection(const std::weak_ptr<DbConnection> &a, const DbConnectionPtr &b)
{
    return !a.expired() && !a.owner_before(b) && !b.owner_before(a);
}

bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// The stored value comes as the engine gave it (dates as text on SQLite, a
// bit as a number), the new one as the caller typed it: compare by the new
// value's kind. Text compares exactly, letter case included.
bool sameValue(const QVariant &stored, const QVariant &value)
{
    // Null equals only null, so filling in a null or setting a value to null counts as a change.
    if (stored.isNull() || value.isNull())
        return stored.isNull() && value.isNull();
    if (value.typeId() == QMetaType::QDateTime)
        return DbConnection::toDateTime(stored) == value.toDateTime();
    if (value.typeId() == QMetaType::QString)
        return stored.toString() == value.toString();
    // A stored text "5" equals the number 5; stored text that is no number leaves ok false and
    // counts as different.
    if (isInteger(value)) {
        bool ok = false;
        const qlonglong s = stored.toLongLong(&ok);
        return ok && s == value.toLongLong();
    }
    return stored == value;
}

} // namespace

RowSet::RowSet(Definition definition) : m_def{std::move(definition)} {}

// Records the text as the last error as well as returning it, so both ways of asking give the same
// reason.
Status RowSet::fail(const QString &error) const
{
    Status failed = Status::failure(error);
    setLastError(failed.error);
    return failed;
}

// Reads everything into local variables first: a failure on the way leaves the old rows, columns
// and current row as they were. Success replaces them all, unsaved edits included, and makes the
// first row current.
Status RowSet::load(Sql::Id statement, const QVariantList &values)
{
    if (!m_conn)
        return fail(QStringLiteral("No database connection was given to the list of %1").arg(m_def.table));
    if (!m_conn->isOpen() && !m_conn->open())
        return fail(m_conn->lastError());
    auto r = m_conn->run(statement, values);
    if (!r.ok())
        return fail(r.error);
    const QSqlRecord record = r.query.record();
    const int columnCount = record.count();
    QStringList names;
    QList<bool> textColumns;
    names.reserve(columnCount);
    textColumns.reserve(columnCount);
    for (int i = 0; i < columnCount; ++i) {
        names << record.fieldName(i);
        textColumns << (record.field(i).metaType().id() == QMetaType::QString);
    }

    QList<Row> rows;
    while (r.query.next()) {
        Row row;
        row.values.reserve(columnCount);
        for (int i = 0; i < columnCount; ++i)
            row.values << r.query.value(i);
        rows << std::move(row);
    }
    // next() returns false on an error as well as at the end; without this check a list broken off
    // halfway would pass for a complete one.
    if (r.query.lastError().isValid())
        return fail(r.query.lastError().text());
    r.query.finish();

    // Must be worked out before the names are moved into m_columns. A reload with the same columns
    // on the same connection keeps its widths and skips readWidths().
    const bool sameColumns = names == m_columns && sameConnection(m_widthsFrom, m_conn);
    m_columns = std::move(names);
    m_keyIndex = columnIndex(m_def.keyColumn);
    if (!sameColumns)
        readWidths(textColumns);
    // The key is kept apart from the values, so an edit of the key column does not change which
    // stored row the update addresses. If the statement did not select the key column, the keys
    // stay null and save() refuses changed rows.
    if (m_keyIndex >= 0) {
        for (Row &row : rows)
            row.key = row.values.at(m_keyIndex);
    }
    m_rows = std::move(rows);
    m_current = m_rows.isEmpty() ? -1 : 0;
    return Status::success();
}

// Only text columns have a width; a column that reads as numbers or dates
// costs no catalog question.
void RowSet::readWidths(const QList<bool> &textColumns)
{
    // Columns without a width get -1, which keeps m_widths parallel to m_columns so that one index
    // serves both.
    m_widths.clear();
    m_widths.reserve(m_columns.size());
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        m_widths << (textColumns.at(i) ? widthCache().width(m_conn, m_def.table, m_columns.at(i)) : -1);
    m_widthsFrom = m_conn;
}

int RowSet::columnIndex(QStringView name) const
{
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (name.compare(m_columns.at(i), Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

int RowSet::columnWidth(QStringView name) const
{
    const int i = columnIndex(name);
    return i >= 0 && i < m_widths.size() ? m_widths.at(i) : -1;
}

bool RowSet::hasPendingRows() const
{
    return std::any_of(m_rows.cbegin(), m_rows.cend(), [](const Row &r) { return r.state != RowState::Unchanged; });
}

// position is 1-based while m_current is 0-based. With 3 rows and the last one current, moveTo(4)
// steps past the end and leaves no current row; moveTo(0) from the first row does the same before
// the start. From there moveTo(1) or moveTo(3) finds a row again.
void RowSet::moveTo(int position)
{
    const int n = count();
    const int current = m_current + 1; // 1-based; 0 when there is no current row
    if (n == 0 || (m_current >= 0 && position == current))
        return;
    if (position == 1)
        m_current = 0;
    else if (position == n)
        m_current = n - 1;
    else if (m_current >= 0 && position == current + 1)
        m_current = m_current + 1 < n ? m_current + 1 : -1;
    else if (m_current >= 0 && position == current - 1)
        m_current = m_current - 1; // from the first row: before it, so none
    else
        m_current = position >= 1 && position <= n ? position - 1 : -1;
}

QVariant RowSet::value(QStringView column) const
{
    if (m_current < 0) {
        setLastError(QStringLiteral("There is no current row in the list of %1").arg(m_def.table));
        return {};
    }
    const int i = columnIndex(column);
    if (i < 0) {
        setLastError(QStringLiteral("The list of %1 has no column %2").arg(m_def.table, column.toString()));
        return {};
    }
    return m_rows.at(m_current).values.at(i);
}

// Unlike value(), a bad row or column gives an invalid QVariant without recording an error, and
// the current row plays no part.
QVariant RowSet::valueAt(int row, QStringView column) const
{
    const int i = columnIndex(column);
    if (row < 0 || row >= count() || i < 0)
        return {};
    return m_rows.at(row).values.at(i);
}

Status RowSet::setValue(QStringView column, const QVariant &value)
{
    if (m_current < 0)
        return fail(QStringLiteral("There is no current row in the list of %1").arg(m_def.table));
    const int i = columnIndex(column);
    if (i < 0)
        return fail(QStringLiteral("The list of %1 has no column %2").arg(m_def.table, column.toString()));
    QVariant v = value;
    // Cut before comparing, so writing the same long text twice leaves the row unchanged.
    const int width = i < m_widths.size() ? m_widths.at(i) : -1;
    // With a width of 20, a text of 25 characters keeps its first 20. A width of 0 or less sets no
    // limit.
    if (width > 0 && v.typeId() == QMetaType::QString) {
        const QString text = v.toString();
        if (text.size() > width)
            v = text.left(width);
    }
    Row &row = m_rows[m_current];
    if (sameValue(row.values.at(i), v))
        return Status::success();
    row.values[i] = v;
    // A New row must stay New, or save() would try to update a row that has no key yet. A Changed
    // row stays Changed even when its old value is put back.
    if (row.state == RowState::Unchanged)
        row.state = RowState::Changed;
    return Status::success();
}

// Needs the columns of an earlier load(), even one that gave no rows. The new row starts with null
// values and a null key, becomes current, and is returned by its 0-based index.
Result<int> RowSet::appendRow()
{
    if (m_columns.isEmpty())
        return fail(QStringLiteral("The list of %1 has not been loaded").arg(m_def.table));
    Row row;
    row.values.resize(m_columns.size());
    row.state = RowState::New;
    m_rows << std::move(row);
    m_current = count() - 1;
    return m_current;
}

// Takes the row out of memory only; no statement runs. The current row stays the same row: with
// row 5 current, removing row 2 makes it row 4. Removing the current row itself leaves none.
Status RowSet::removeAt(int row)
{
    if (row < 0 || row >= count())
        return fail(QStringLiteral("Row %1 is not in the list of %2").arg(row).arg(m_def.table));
    m_rows.removeAt(row);
    if (m_current == row)
        m_current = -1;
    else if (m_current > row)
        --m_current;
    return Status::success();
}

// Columns and widths stay, so appendRow() still works afterwards.
void RowSet::clear()
{
    m_rows.clear();
    m_current = -1;
}

RowSet::Snapshot RowSet::snapshot() const
{
    return Snapshot{m_columns, m_widths, m_rows, m_foundStored};
}

void RowSet::restore(Snapshot snapshot)
{
    m_columns = std::move(snapshot.columns);
    m_widths = std::move(snapshot.widths);
    m_rows = std::move(snapshot.rows);
    m_foundStored = std::move(snapshot.foundStored);
    // The snapshot does not carry the key's position, so it is found again among the restored
    // columns.
    m_keyIndex = columnIndex(m_def.keyColumn);
    // Widths came with the rows: a later load on this set's own connection reads them again.
    m_widthsFrom.reset();
    m_current = m_rows.isEmpty() ? -1 : 0;
}

// sent is the snapshot a save started from and saved the one it ended with. Rows are paired by
// index alone, so none may be removed or reloaded in between; rows appended meanwhile lie beyond n
// and keep their state.
void RowSet::takeSaved(const Snapshot &sent, const Snapshot &saved)
{
    const qsizetype n = std::min({m_rows.size(), sent.rows.size(), saved.rows.size()});
    for (qsizetype i = 0; i < n; ++i) {
        const Row &before = sent.rows.at(i);
        const Row &after = saved.rows.at(i);
        if (before.state == RowState::Unchanged || after.state != RowState::Unchanged)
            continue; // not part of that save, or not written by it
        Row &row = m_rows[i];
        if (row.values == before.values && row.state == before.state) {
            row = after;
            continue;
        }
        // Changed again meanwhile: now a stored row with its key, whose change waits.
        row.key = after.key;
        if (m_keyIndex >= 0 && m_keyIndex < row.values.size())
            row.values[m_keyIndex] = after.key;
        // Say a New row was sent with "A" and the user typed "B" during the save. The row keeps
        // "B", takes the key the insert gave, and becomes Changed, so the next save updates it
        // instead of inserting it twice.
        row.state = RowState::Changed;
    }
    m_foundStored = saved.foundStored;
}

// Writes within one transaction in a fixed order: the lock, the changed rows, the new rows, then
// the new rows that no insert took. Row states and keys in memory change only after the commit, so
// after a failure the same rows are still pending and save() can be called again.
Status RowSet::save()
{
    m_foundStored.clear();
    QList<int> pending;
    for (int i = 0; i < count(); ++i) {
        if (m_rows.at(i).state != RowState::Unchanged)
            pending << i;
    }
    if (pending.isEmpty())
        return Status::success();
    if (!m_conn)
        return fail(QStringLiteral("No database connection was given to the list of %1").arg(m_def.table));
    if (m_def.lock) {
        if (const Status begun = m_conn->writeTransaction(); !begun)
            return fail(QStringLiteral("Cannot start a transaction on %1: %2").arg(m_def.table, begun.error));
    } else if (!m_conn->transaction()) {
        const QString why = m_conn->database().lastError().text();
        return fail(QStringLiteral("Cannot start a transaction on %1: %2").arg(m_def.table, why));
    }
    // The caller passes the error text before rollback() runs, so an error of the rollback cannot
    // replace the real reason.
    auto rollBack = [&](const QString &error) {
        m_conn->rollback();
        return fail(error);
    };
    if (m_def.lock && !Sql::text(m_conn->engine(), *m_def.lock).isEmpty()) {
        // run(), not runFirstRow(): PostgreSQL cannot prepare a LOCK.
        if (const auto locked = m_conn->run(*m_def.lock); !locked)
            return rollBack(locked.error);
    }
    // Gives the values in the order of names, which must be the order of the statement's
    // placeholders. A name that was not loaded is bound as null.
    auto bound = [&](const Row &row, const QStringList &names) {
        QVariantList values;
        values.reserve(names.size());
        for (const QString &name : names) {
            const int i = columnIndex(name);
            values << (i >= 0 ? row.values.at(i) : QVariant());
        }
        return values;
    };
    // Prepared once per connection (runFirstRow): a batch of thousands of rows
    // costs one exchange with the server per row, not three.
    auto update = [&](const Row &row, const QVariant &key) -> Status {
        if (!m_def.update || key.isNull())
            return Status::failure(QStringLiteral("Changed rows cannot be written to %1").arg(m_def.table));
        QVariantList values = bound(row, m_def.updateColumns);
        // The key is bound last, after all of updateColumns, so the update text must take it as
        // its final placeholder.
        values << key;
        const auto r = m_conn->runFirstRow(*m_def.update, values);
        if (!r)
            return r;
        // Another station deleted the row since it was loaded.
        if (r.rowsAffected != 1)
            return Status::failure(QStringLiteral("The row with %1 %2 is no longer in %3")
                                       .arg(m_def.keyColumn, key.toString(), m_def.table));
        return Status::success();
    };

    // Keys of inserted rows are kept aside until the commit holds.
    QList<std::pair<int, QVariant>> newKeys;
    QList<int> newRows;
    for (int i : std::as_const(pending)) {
        const Row &row = m_rows.at(i);
        if (row.state == RowState::New) {
            newRows << i;
            continue;
        }
        if (const Status s = update(row, row.key); !s)
            return rollBack(s.error);
    }

    // New rows that no insert took: stored already, by another user or by this save.
    QList<int> toFind;
    if (m_def.insertMany) {
        const int match = columnIndex(m_def.matchColumn);
        auto matchOf = [&](int i) { return m_rows.at(i).values.value(match).toString(); };
        QList<int> distinct;
        // One insert must not carry the same match value twice. Of new rows "12", "15", "12", the
        // first two go into distinct and the third waits in toFind, where it will find and update
        // the row the first one stored.
        QSet<QString> taken;
        for (int i : std::as_const(newRows)) {
            if (taken.contains(matchOf(i))) {
                toFind << i;
            } else {
                taken.insert(matchOf(i));
                distinct << i;
            }
        }
        // At least 1, or the loop would not advance. With a chunk of 500, 1200 rows go out as 500,
        // 500 and 200.
        const qsizetype chunk = qMax(1, m_def.insertManyRows);
        for (qsizetype from = 0; from < distinct.size(); from += chunk) {
            const qsizetype n = qMin(chunk, distinct.size() - from);
            QVariantList values;
            values.reserve(n * m_def.insertColumns.size());
            for (qsizetype k = from; k < from + n; ++k)
                values << bound(m_rows.at(distinct.at(k)), m_def.insertColumns);
            auto r = m_conn->runText(m_def.insertMany(m_conn->engine(), int(n)), values);
            if (!r.ok())
                return rollBack(r.error);
            // The insert must return the key in column 0 and the match value in column 1. Rows are
            // recognised by that value and not by the order they come back in; those not returned
            // were not inserted and are looked up below.
            QHash<QString, QVariant> keyOf;
            while (r.query.next())
                keyOf.insert(r.query.value(1).toString(), r.query.value(0));
            if (const Status finished = m_conn->finishStatement(r.query); !finished)
                return rollBack(finished.error);
            for (qsizetype k = from; k < from + n; ++k) {
                const int i = distinct.at(k);
                const auto found = keyOf.constFind(matchOf(i));
                if (found != keyOf.constEnd())
                    newKeys.append({i, *found});
                else
                    toFind << i;
            }
        }
    } else {
        for (int i : std::as_const(newRows)) {
            if (!m_def.insert)
                return rollBack(QStringLiteral("New rows cannot be written to %1").arg(m_def.table));
            const auto inserted = m_conn->runFirstRow(*m_def.insert, bound(m_rows.at(i), m_def.insertColumns));
            if (!inserted)
                return rollBack(inserted.error);
            // An insert that succeeds without giving a row stored nothing new, so the row that is
            // already there is looked up.
            if (inserted.hasRow && !inserted.values.isEmpty())
                newKeys.append({i, inserted.values.at(0)});
            else
                toFind << i;
        }
    }

    QList<int> foundStored;
    // Runs after all the inserts so that a duplicate within this save finds the row just stored.
    // The stored row is then overwritten with the new row's values, so among duplicates the last
    // one wins.
    for (int i : std::as_const(toFind)) {
        if (!m_def.findStored)
            return rollBack(QStringLiteral("%1 gave no %2 for a new row").arg(m_def.table, m_def.keyColumn));
        const Row &row = m_rows.at(i);
        const auto stored = m_conn->runFirstRow(*m_def.findStored, bound(row, m_def.findColumns));
        if (!stored)
            return rollBack(stored.error);
        const QVariant key = stored.hasRow && !stored.values.isEmpty() ? stored.values.at(0) : QVariant();
        if (key.isNull())
            return rollBack(QStringLiteral("%1 gave no %2 for a new row").arg(m_def.table, m_def.keyColumn));
        if (const Status s = update(row, key); !s)
            return rollBack(s.error);
        newKeys.append({i, key});
        foundStored << i;
    }
    if (!m_conn->commit())
        return rollBack(m_conn->database().lastError().text());

    // Duplicates of one stored row end up with the same key here. The key also goes into the key
    // column, so that value() reads it without a reload.
    for (const auto &[i, key] : std::as_const(newKeys)) {
        Row &row = m_rows[i];
        row.key = key;
        if (m_keyIndex >= 0)
            row.values[m_keyIndex] = key;
    }
    for (int i : std::as_const(pending))
        m_rows[i].state = RowState::Unchanged;
    // These are indexes into m_rows as it stands now; they do not follow a later removeAt() or
    // load().
    m_foundStored = std::move(foundStored);
    return Status::success();
}
