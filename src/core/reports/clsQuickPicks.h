#pragma once

#include "clsQuickPick.h"
#include "database/DbConnection.h"
#include "database/RowSet.h"

#include <QString>

class Clock;

// The quick picks (table QuickPicks) as read by the last Load, in the order the
// server gave them, held apart from the database: nothing written to a row ever
// reaches the table. Rows are read through the list's one view, which Items
// positions and returns. Positions are 0-based.
class clsQuickPicks
{
public:
    // The periods are computed on the given clock (the computer's by default).
    explicit clsQuickPicks(const Clock *clock = nullptr);
    Q_DISABLE_COPY_MOVE(clsQuickPicks)

    // Keeps the shared connection for Load.
    void Init(DbConnectionPtr conn);

    // Reads the table afresh (reopening a closed connection first); the rows
    // held before and their in-memory changes are dropped. On failure the list
    // is left empty and the failure is given back.
    Status Load();
    // Empties the list in memory.
    void Clear() { m_rows.clear(); }
    // The rows by value, to read on a job's thread and hand over whole (see RowSet::Snapshot).
    RowSet::Snapshot snapshot() const { return m_rows.snapshot(); }
    void restore(RowSet::Snapshot snapshot) { m_rows.restore(std::move(snapshot)); }

    int Count() const { return m_rows.count(); }
    // The view on row index; an empty list does not move.
    clsQuickPick &Items(int index);
    // The view on the current row, without moving.
    clsQuickPick &SelectedItem() { return m_item; }
    // The first row, in the order read, whose Description equals the text
    // exactly (letter case included); -1 when none does. The list stays on the
    // last row it looked at.
    int IndexOf(const QString &QuickPickDescription);

private:
    RowSet m_rows;
    clsQuickPick m_item;
};
