/*
 * Holds the quick pick rows and lends out a single view on them. Items moves the one current row,
 * so a reference kept from an earlier call shows the new row afterwards.
 */
#include "clsQuickPicks.h"

namespace {

RowSet::Definition definition()
{
    // Read only: no statement writes a row back.
    return {QStringLiteral("QuickPicks"), QStringLiteral("QuickPickID"), std::nullopt, {}, std::nullopt, {}};
}

} // namespace

clsQuickPicks::clsQuickPicks(const Clock *clock) : m_rows{definition()}
{
    // The view keeps the address of m_rows, which is why the list must stay where it was built.
    m_item.Init(&m_rows, clock);
}

void clsQuickPicks::Init(DbConnectionPtr conn)
{
    m_rows.setConnection(std::move(conn));
}

Status clsQuickPicks::Load()
{
    Clear();
    return m_rows.load(Sql::Id::SelectQuickPicks);
}

clsQuickPick &clsQuickPicks::Items(int index)
{
    m_rows.moveToIndex(index);
    return m_item;
}

int clsQuickPicks::IndexOf(const QString &QuickPickDescription)
{
    for (int i = 0; i < Count(); ++i) {
        if (Items(i).Description() == QuickPickDescription)
            return i;
    }
    return -1;
}
