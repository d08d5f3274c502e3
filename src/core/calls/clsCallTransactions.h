#pragma once

#include "clsCallTransaction.h"
#include "database/DbConnection.h"
#include "database/RowSet.h"

#include <QString>

// The open calls, and the calls closed within the last 5 seconds by the
// server's clock, loaded in one query and then held apart from the database:
// assist calls ("NA") before normal calls ("NN"), each group oldest first.
// Each load replaces the whole content; between loads it does not follow the
// table.
//
// Rows are read through the list's one row object: Items positions it and
// returns it, so read a row completely before asking for another one (or
// letting other events run). Indexes are 0-based.
//
// Failures are given by the return value; lastError() then says why.
class clsCallTransactions
{
public:
    clsCallTransactions();
    Q_DISABLE_COPY_MOVE(clsCallTransactions)

    // Keeps the shared connection; the list never closes it.
    void Init(DbConnectionPtr conn);

    // Loads the open and just-closed calls, reopening a closed connection
    // first. Returns Count; -1 on failure, the rows held before kept.
    int LoadOpenCalls();
    // Loaded rows; 0 before the first load.
    int Count() const { return m_rows.count(); }
    // The row object on row index; an index outside 0..Count-1 leaves no current row.
    clsCallTransaction &Items(int index);
    // The row object on the current row, without moving.
    clsCallTransaction &SelectedItem() { return m_item; }
    // Empties the list in memory; Count is then 0.
    void Clear() { m_rows.clear(); }
    // Writes every changed row back (by TransID) in one transaction. False on
    // failure, with nothing written and the rows still pending.
    bool Save();
    // Drops one row from the loaded list (the table is not touched); false when
    // the index is out of range.
    bool RemoveAt(int index) { return m_rows.removeAt(index).ok(); }

    QString lastError() const { return m_rows.lastError(); }

private:
    RowSet m_rows;
    clsCallTransaction m_item;
};
