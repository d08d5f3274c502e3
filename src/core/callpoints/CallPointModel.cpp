/*
 * Presents a clsCallPoints list to Qt views as a flat two-column table. m_rows maps each table row
 * to a list index, so filtering only picks indexes; data() and setData() go through that map to
 * the list on each call. Setting or clearing the filter rebuilds the map. The list is held by
 * reference and must outlive the model.
 */
#include "CallPointModel.h"

#include "clsCallPoints.h"

#include <QFont>

CallPointModel::CallPointModel(clsCallPoints &list, QObject *parent) : QAbstractTableModel{parent}, m_list{list}
{
    m_rows = listedRows();
}

// Text that does not parse counts as 0, so such a call point passes a filter of 0 to 999 and fails
// one of 1 to 999.
double CallPointModel::numberValue(const QString &number)
{
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? value : 0;
}

void CallPointModel::setFilter(int start, int end, const QString &search)
{
    m_filtered = true;
    m_start = start;
    m_end = end;
    m_search = search;
    refresh();
}

void CallPointModel::clearFilter()
{
    // m_start and m_end keep their old values, which listedRows() ignores while m_filtered is
    // false. The search has to be emptied, because it is tested whatever m_filtered says.
    m_filtered = false;
    m_search.clear();
    refresh();
}

QList<int> CallPointModel::listedRows() const
{
    QList<int> rows;
    // Trimming only decides whether there is a search at all; the match below uses the text with
    // its blanks, so "ab " does not find "Cab1".
    const bool searching = !m_search.trimmed().isEmpty();
    for (int i = 0; i < m_list.Count(); ++i) {
        if (m_filtered) {
            const double number = numberValue(m_list.numberAt(i));
            if (number < m_start || number > m_end)
                continue;
        }
        if (searching && !m_list.displayNameAt(i).contains(m_search, Qt::CaseInsensitive))
            continue;
        rows.append(i);
    }
    return rows;
}

void CallPointModel::refresh()
{
    // The map must change between these two calls, so that views drop their old indexes before
    // they read rows again.
    beginResetModel();
    m_rows = listedRows();
    endResetModel();
}

void CallPointModel::refreshMarks()
{
    // An empty table has no corner cells to name in the signal.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {StateRole, Qt::FontRole, Qt::ToolTipRole});
}

int CallPointModel::listIndex(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : -1;
}

int CallPointModel::rowOfId(int id) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_list.idAt(m_rows.at(row)) == id)
            return row;
    }
    return -1;
}

// Compared as text, so "5" does not find a stored "0005".
int CallPointModel::rowOfNumber(const QString &number) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_list.numberAt(m_rows.at(row)) == number)
            return row;
    }
    return -1;
}

int CallPointModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CallPointModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CallPointModel::data(const QModelIndex &index, int role) const
{
    // Once this check passes, the row lies within m_rows, so at() below cannot run past its end.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int i = m_rows.at(index.row());
    // A list changed behind the model's back (remove, load) may be shorter now.
    if (i >= m_list.Count())
        return {};
    const RowSet::RowState state = m_list.stateAt(i);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return index.column() == NameColumn ? m_list.displayNameAt(i) : m_list.numberAt(i);
    case Qt::FontRole:
        if (state != RowSet::RowState::Unchanged) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        return {};
    case Qt::ToolTipRole:
        if (state == RowSet::RowState::New)
            return QStringLiteral("Added, not saved yet");
        if (state == RowSet::RowState::Changed)
            return QStringLiteral("Changed, not saved yet");
        return {};
    case KeyRole:
        return QStringLiteral("k%1").arg(m_list.idAt(i));
    case IdRole:
        return m_list.idAt(i);
    case StateRole:
        return int(state);
    default:
        return {};
    }
}

QVariant CallPointModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return QStringLiteral("Call Point");
    case NumberColumn:
        return QStringLiteral("Number");
    default:
        return {};
    }
}

Qt::ItemFlags CallPointModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == NameColumn)
        result |= Qt::ItemIsEditable;
    return result;
}

bool CallPointModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || index.column() != NameColumn ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    const int i = m_rows.at(index.row());
    // Items(i) moves the list's current row to the edited one, unlike the reads in data().
    if (i >= m_list.Count() || !m_list.Items(i).setDisplayName(value.toString()))
        return false;
    // The whole row is announced, without roles, because a rename can also change the state, font
    // and tooltip. The filter is not applied again, so a row whose new name no longer matches the
    // search stays until the next refresh().
    Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), ColumnCount - 1));
    Q_EMIT nameEdited(index.row());
    return true;
}
