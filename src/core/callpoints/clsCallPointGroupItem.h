#pragma once

#include <QString>
#include <QtGlobal>

class RowSet;

// The view through which a group list's rows are read and written; it always
// shows the list's current row. Writes touch memory only until the list's
// Save and go through the row set's write rule (same value: nothing; a name
// longer than the column's 50 characters is cut).
//
// The ranges are 16-bit numbers although the columns hold 32 bits: a stored
// value outside -32768..32767 reads as 0, like a missing row.
class clsCallPointGroupItem
{
public:
    clsCallPointGroupItem() = default;
    Q_DISABLE_COPY_MOVE(clsCallPointGroupItem)

    // Binds the view to a list's rows; the list does it once, when it is created.
    void Init(RowSet *rows) { m_rows = rows; }

    // The current row's ID; 0 (never an identity) when there is no current row.
    // A new row reads 0 until it is saved.
    int id() const;
    // Empty text when there is no current row.
    QString Name() const;
    // 0 when there is no current row or the stored value does not fit 16 bits.
    qint16 StartRange() const;
    qint16 EndRange() const;

    // Setters return false when there is no current row (lastError() of the list).
    bool setName(const QString &name);
    bool setStartRange(qint16 value);
    bool setEndRange(qint16 value);

    // Whether a call point numbered `number` belongs to the current group:
    // StartRange <= number <= EndRange. A group whose start lies above its end
    // holds nothing.
    bool holds(int number) const;
    // The text lists show for the group: "West Wing (0 - 999)".
    QString listText() const;
    // The key a list row or drop-down entry carries for the group: "k" and the id.
    QString listKey() const;

    // The id a list key stands for ("k12" gives 12); 0 when the text is no such key.
    static int idFromListKey(const QString &key);

private:
    qint16 range(QStringView column) const;

    RowSet *m_rows{nullptr};
};
