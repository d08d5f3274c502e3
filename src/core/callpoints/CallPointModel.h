#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

class clsCallPoints;

// A table of the call points a list holds, for list views: column 0 the display
// name (editable in place), column 1 the number. Rows follow the list's order and
// can be narrowed to a range of numbers and a name search. Rows whose change is
// not saved yet (renamed, or added and not written) are marked: StateRole gives
// the pending state, and they show in italics.
//
// The model reads the list without moving its current row. It does not see the
// list change by itself: after an add, a remove or a load, refresh(); after a
// save, refreshMarks().
class CallPointModel : public QAbstractTableModel
{
    Q_OBJECT

Q_SIGNALS:
    // A name was edited through setData; the list holds it as a pending change.
    void nameEdited(int row);

public:
    enum Column { NameColumn, NumberColumn, ColumnCount };
    enum Role {
        KeyRole = Qt::UserRole, // "k" followed by the call point's id
        IdRole,                 // the id as a number
        StateRole,              // RowSet::RowState as an int
    };

    explicit CallPointModel(clsCallPoints &list, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(CallPointModel)

    // Lists only call points whose number, read as a number, lies in start..end
    // (none when start is above end) and, for a search that is not blank after
    // trimming, whose name contains the search as typed, letter case ignored.
    void setFilter(int start, int end, const QString &search);
    // Lists every call point of the list.
    void clearFilter();
    // Rebuilds the rows from the list as it stands.
    void refresh();
    // Tells views that pending states may have changed (after a save).
    void refreshMarks();

    // The list index behind a row, -1 when there is no such row.
    int listIndex(int row) const;
    // The row that shows the call point with that id or that four-digit number; -1 when none.
    int rowOfId(int id) const;
    int rowOfNumber(const QString &number) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Renames the call point (column 0 only), cut to the column's width; not saved.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // A stored number read as a number, as the range test reads it (not numeric: 0).
    static double numberValue(const QString &number);

private:
    QList<int> listedRows() const;

    clsCallPoints &m_list;
    bool m_filtered{false};
    int m_start{0};
    int m_end{0};
    QString m_search;
    QList<int> m_rows; // list indexes, in list order
};
