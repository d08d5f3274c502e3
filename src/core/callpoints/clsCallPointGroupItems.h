#pragma once

#include "clsCallPointGroupItem.h"
#include "database/DbConnection.h"
#include "database/RowSet.h"

#include <QString>

#include <optional>

// The call point groups (table CallPointGroups) held in memory: named ranges of
// call point numbers, loaded whole sorted by StartRange, with rows added since
// the last Load at the end in the order added. Each user (the groups window,
// the call point editor, the report window) owns its own list and sees other
// lists' changes only after its next Load.
//
// Rows are read through the list's one view, which Items and ItemsByID position
// and return. Positions are 0-based. Failures are given by the return value;
// lastError() then says why.
class clsCallPointGroupItems
{
public:
    clsCallPointGroupItems();
    Q_DISABLE_COPY_MOVE(clsCallPointGroupItems)

    // Keeps the shared connection for Load, Save and Remove.
    void Init(DbConnectionPtr conn);

    // Reads the table afresh (reopening a closed connection first), dropping
    // every pending change. Returns Count; -1 on failure, the rows held before kept.
    int Load();
    // Rows in the list, new ones included; 0 before the first Load.
    int Count() const { return m_rows.count(); }

    // The view on row index; an index outside 0..Count-1 leaves no current row.
    clsCallPointGroupItem &Items(int index);
    clsCallPointGroupItem &ItemsByID(int id);
    // The view on the current row, without moving.
    clsCallPointGroupItem &SelectedItem() { return m_item; }

    // The first row whose ID equals the id, made current; -1 (and no current
    // row) when the list is empty or nothing matches.
    int IndexOfID(int id);

    // Appends a group with these values, makes it current and saves the whole
    // list; no checks of any kind (a start above the end is kept). Returns the
    // new row's index; -1 when the list was never loaded or the save fails
    // (the new row is then dropped again; other pending rows stay pending).
    int Add(const QString &name, qint16 startRange, qint16 endRange);
    // Deletes the group from the table at once, then reloads, which drops
    // every pending change. Call points are not touched. False when either
    // step fails (the list is as that step left it).
    bool Remove(int id);
    // Writes every new and changed row in one transaction; new rows get their
    // ID. False on failure, with nothing written and the rows still pending.
    bool Save();
    // Empties the list in memory; the table is not touched.
    void Clear() { m_rows.clear(); }

    QString lastError() const { return m_rows.lastError(); }

    // The rows whole, by value, for a copy of this list that works on another thread
    // (see RowSet::Snapshot): restore() takes a load made there, takeSaved() a save.
    RowSet::Snapshot snapshot() const { return m_rows.snapshot(); }
    void restore(RowSet::Snapshot snapshot) { m_rows.restore(std::move(snapshot)); }
    void takeSaved(const RowSet::Snapshot &sent, const RowSet::Snapshot &saved) { m_rows.takeSaved(sent, saved); }

    // A range number typed by the user: numeric text (as clsCallPoints::isNumeric
    // takes it) rounded to the nearest whole number, halves to even; nothing when
    // the text is not numeric or the number lies outside -32768..32767.
    static std::optional<qint16> toRange(const QString &text);

private:
    RowSet m_rows;
    clsCallPointGroupItem m_item;
};
