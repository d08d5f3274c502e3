#pragma once

#include "DbConnection.h"
#include "Statements.h"
#include "platform/Result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <functional>
#include <optional>

// The rows of one query held apart from the database. The list classes read and
// change them in memory, one current row at a time, and write the pending rows
// back in one batch. A row set serves one table; the list class that owns it
// names the table, its key column and the statements that write rows back.
//
// Failures come back as a Status (or Result) with their text. The text is also
// kept as lastError() until the next failure, since the list classes that own a
// row set report their failures that way.
class RowSet
{
public:
    enum class RowState { Unchanged, Changed, New };

    struct Definition
    {
        QString table;
        // The identity column: read back after an insert, the key of every update.
        QString keyColumn;
        // Binds the values of insertColumns in order and answers the new key
        // (RETURNING, or OUTPUT INSERTED on SQL Server). None: the list adds no rows.
        std::optional<Sql::Id> insert;
        QStringList insertColumns;
        // Binds the values of updateColumns in order, then the row's key as loaded.
        std::optional<Sql::Id> update;
        QStringList updateColumns;
        // Savers that must take turns (so that an insert's check that its row is
        // not stored yet holds until the commit): save's transaction begins as
        // DbConnection::writeTransaction and runs this statement first, where the
        // engine has one. None: an ordinary transaction.
        std::optional<Sql::Id> lock{};
        // With an insert that answers no row when its row is stored already (by
        // another user since the load): binds the values of findColumns in order
        // and answers the stored row's key. The new row is then written over that
        // row by the update and takes its key.
        std::optional<Sql::Id> findStored{};
        QStringList findColumns{};
        // Used instead of insert when set: the text of a statement that inserts
        // `rows` new rows (binding insertColumns of each in turn) and answers the
        // key, then matchColumn, of each row it inserted. A row it leaves out has
        // its matchColumn stored already and is looked up with findStored, as is
        // a new row that repeats an earlier new row's matchColumn value.
        std::function<QString(Engine engine, int rows)> insertMany{};
        int insertManyRows{1}; // the most rows one statement takes
        QString matchColumn{};
    };

    explicit RowSet(Definition definition);
    Q_DISABLE_COPY_MOVE(RowSet)

    void setConnection(DbConnectionPtr connection) { m_conn = std::move(connection); }
    const DbConnectionPtr &connection() const { return m_conn; }

    // Runs the statement (reopening a closed connection first) and replaces every
    // row with its rows, all unchanged, the first one current. On failure keeps
    // the rows held.
    Status load(Sql::Id statement, const QVariantList &values = {});

    int count() const { return int(m_rows.size()); }
    // Column names as the engine answered them; look-ups ignore letter case.
    QStringList columns() const { return m_columns; }
    int columnIndex(QStringView name) const;
    // The declared width of a text column, -1 for any other column.
    int columnWidth(QStringView name) const;
    RowState state(int row) const { return m_rows.at(row).state; }
    bool hasPendingRows() const;

    // 0-based current row, -1 when there is none.
    int currentIndex() const { return m_current; }
    bool hasCurrent() const { return m_current >= 0; }
    // Makes a row current as a search left it; -1 or a row out of range leaves none.
    void setCurrentIndex(int row) { m_current = row >= 0 && row < count() ? row : -1; }
    // Positions on the 1-based row, taking the cheapest step so that walks in
    // either direction and repeated reads of one row cost at most one move:
    // the same row stays, then first, last, next, previous, else from the first
    // row forward. A position outside 1..count() leaves no current row.
    void moveTo(int position);
    // moveTo for the list classes' 0-based Items(index); any index past the end
    // leaves no current row.
    void moveToIndex(int index) { moveTo(index < count() ? index + 1 : count() + 1); }

    // A field of the current row; an invalid QVariant (and lastError) when there
    // is no current row or no such column.
    QVariant value(QStringView column) const;
    // A field of any row without moving; invalid when out of range.
    QVariant valueAt(int row, QStringView column) const;

    // The write rule. Text longer than the column's width is cut to the width;
    // a value equal to the stored one changes nothing, not even the row's state;
    // else the field is set and the row becomes changed (a new row stays new).
    // Fails when there is no current row or no such column.
    Status setValue(QStringView column, const QVariant &value);

    // Appends an empty new row and makes it current; gives its index. Fails
    // when the columns are not known yet (never loaded).
    Result<int> appendRow();
    // Drops a row from memory only; the table is not touched.
    Status removeAt(int row);
    // Drops every row with its pending change; the columns stay known.
    void clear();

    // Writes every new row (insert, reading its key back) and every changed row
    // (update by its key as loaded) in one transaction, then marks them
    // unchanged. Nothing pending: the database is not touched. On failure the
    // transaction is rolled back and the rows keep their keys and states.
    Status save();
    // The new rows of the last successful save that were found stored already
    // (see Definition::findStored) and written over the stored row, by index.
    QList<int> foundStored() const { return m_foundStored; }

    QString lastError() const { return m_lastError; }
    // The owner reports its own failures here, so one text tells the list's last failure.
    void setLastError(const QString &error) const { m_lastError = error; }

    struct Row
    {
        QVariantList values;
        QVariant key; // as loaded or inserted: what an update looks for
        RowState state{RowState::Unchanged};
    };
    // The rows with their columns, widths, keys and states, apart from any connection:
    // what a list hands whole, by value, to a job on another thread and takes back.
    struct Snapshot
    {
        QStringList columns;
        QList<int> widths;
        QList<Row> rows;
        QList<int> foundStored;
    };
    Snapshot snapshot() const;
    // Replaces every row, column and width with the snapshot's (a load made elsewhere);
    // the first row becomes current.
    void restore(Snapshot snapshot);
    // Takes the outcome of a save made elsewhere: `sent` is the snapshot of this set that
    // was saved, `saved` the same rows afterwards. Rows keep the keys the save gave them;
    // a row unchanged here since `sent` takes the saved state, one changed here since
    // (or added after it) keeps its change pending. The current row stays.
    void takeSaved(const Snapshot &sent, const Snapshot &saved);

private:

    void readWidths(const QList<bool> &textColumns);
    // Keeps the text as lastError() and gives it back as a failure.
    Status fail(const QString &error) const;

    Definition m_def;
    DbConnectionPtr m_conn;
    QStringList m_columns;
    QList<int> m_widths;
    // The connection whose catalog gave m_widths, so a reload on it reads none.
    std::weak_ptr<DbConnection> m_widthsFrom;
    int m_keyIndex{-1};
    QList<Row> m_rows;
    int m_current{-1};
    QList<int> m_foundStored;
    mutable QString m_lastError;
};
