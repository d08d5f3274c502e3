#pragma once

#include <QString>

class RowSet;

// The view through which a call point list's rows are read and written: it
// always shows the list's current row. Writes touch memory only until the
// list's Save, and go through the write rule (same value: nothing; text cut to
// the column's width: Value 4, DisplayValue 30, or 15 before the schema upgrade).
class clsCallPointItem
{
public:
    clsCallPointItem() = default;
    Q_DISABLE_COPY_MOVE(clsCallPointItem)

    // Binds the view to a list's rows; the list does it once, when it is created.
    void Init(RowSet *rows) { m_rows = rows; }

    // The current row's ID; 0 (never an identity) when there is no current row,
    // the list's lastError() then says so. A new row reads 0 until it is saved.
    int id() const;
    // The current row's Value and DisplayValue; empty text when there is no
    // current row or the field cannot be read.
    QString Number() const;
    QString DisplayName() const;
    // The text lists and reports show for the call point: its name, or its
    // number when it has none.
    QString listText() const;

    // Setters return false when there is no current row (lastError() of the list).
    // The ID is the table's identity: Save never writes it, so a changed id
    // lasts only in memory.
    bool setId(int id);
    bool setNumber(const QString &number);
    bool setDisplayName(const QString &name);

private:
    QString text(QStringView column) const;

    RowSet *m_rows{nullptr};
};
