#pragma once

#include "clsCallPointItem.h"
#include "database/DbConnection.h"
#include "database/RowSet.h"

#include <QString>

// The configured call points (table CallPoints) held in memory: loaded whole,
// sorted by number, searched and changed without a query per row, and written
// back in one batch. Rows added since the last Load stand at the end in the
// order added. Each user owns its own list and sees other lists' changes only
// after its next Load.
//
// Rows are read through the list's one view: Items, ItemsByID and ItemsByNumber
// position it and return it, so read or write what you need from one row before
// asking for another. Positions are 0-based.
//
// Failures are given by the return value; lastError() then says why.
class clsCallPoints
{
public:
    clsCallPoints();
    Q_DISABLE_COPY_MOVE(clsCallPoints)

    // Keeps the shared connection for Load, Save and Remove.
    void Init(DbConnectionPtr conn);

    // Reads the table afresh (reopening a closed connection first), dropping
    // every pending change. Returns Count; -1 on failure, the rows held before kept.
    int Load();
    // Rows in the list, new ones included; 0 before the first Load.
    int Count() const { return m_rows.count(); }

    // The view on row index; an index outside 0..Count-1 leaves no current row.
    clsCallPointItem &Items(int index);
    clsCallPointItem &ItemsByID(int id);
    // The number as decimal text, normalised as IndexOfCallPointNumber does.
    clsCallPointItem &ItemsByNumber(int number);
    // The view on the current row, without moving.
    clsCallPointItem &SelectedItem() { return m_item; }

    // Searches from the first row; the row found becomes current, none when
    // nothing matches. Each gives -1 when the list is empty or nothing matches.
    // The first row whose ID equals the id (numeric comparison; not numeric: -1).
    int IndexOfCallPointID(const QString &id);
    // The first row whose Value equals the number made four digits: leading
    // zeros dropped, "0000" put in front, the last four characters kept, so 1,
    // 0001 and 00001 find "0001" and 12345 finds "2345". Not numeric: -1.
    // Blanks are kept: " 12" looks for "0 12".
    int IndexOfCallPointNumber(const QString &number);
    // The first row whose DisplayValue equals the name exactly (letter case included).
    int IndexOfCallPointName(const QString &name);

    // Appends a call point, makes it current and saves the whole list. The
    // number is rounded (halves to even) and written with at least four digits;
    // a blank name becomes "<Point " + the number as given + ">". Returns the
    // new row's index; 0 with nothing added when the number is not numeric;
    // -1 when the number is out of range, the list was never loaded or the
    // save fails (the new row then stays pending).
    int Add(const QString &number, const QString &name);
    // Add without the save: the new row stays pending until Save, so many adds
    // cost one transaction. Returns the new row's index; 0 and -1 as Add.
    int Append(const QString &number, const QString &name);
    // Deletes the row from the table at once, then reloads, which drops every
    // pending change. False when either step fails (the list is as that step left it).
    bool Remove(int id);
    // Writes every new and changed row in one transaction; new rows get their
    // ID. False on failure, with nothing written and the rows still pending.
    // A new row whose number another user stored since the Load is not added
    // again: it is written over that call point and takes its ID.
    bool Save();
    // The new rows that the last Save wrote over a call point stored meanwhile, by index.
    QList<int> SavedOverStored() const { return m_rows.foundStored(); }
    // Empties the list in memory; the table is not touched.
    void Clear() { m_rows.clear(); }

    QString lastError() const { return m_rows.lastError(); }

    // The rows whole, by value, for a copy of this list that works on another thread
    // (see RowSet::Snapshot): restore() takes a load made there, takeSaved() a save.
    RowSet::Snapshot snapshot() const { return m_rows.snapshot(); }
    void restore(RowSet::Snapshot snapshot) { m_rows.restore(std::move(snapshot)); }
    void takeSaved(const RowSet::Snapshot &sent, const RowSet::Snapshot &saved) { m_rows.takeSaved(sent, saved); }

    // A row's fields and pending state read without moving the current row, for
    // views that walk the list while its user holds a position.
    int idAt(int index) const { return m_rows.valueAt(index, u"ID").toInt(); }
    QString numberAt(int index) const { return m_rows.valueAt(index, u"Value").toString(); }
    QString displayNameAt(int index) const { return m_rows.valueAt(index, u"DisplayValue").toString(); }
    RowSet::RowState stateAt(int index) const { return m_rows.state(index); }

    // The test behind every number argument: what a decimal number parser
    // accepts (surrounding blanks, a sign, a decimal point, an exponent).
    static bool isNumeric(const QString &text);
    // The Value that IndexOfCallPointNumber looks for ("1" and "00001" give "0001");
    // empty for text that is not numeric.
    static QString numberValue(const QString &number);

private:
    RowSet m_rows;
    clsCallPointItem m_item;
};
