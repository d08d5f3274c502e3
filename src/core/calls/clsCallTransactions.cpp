/*
 * Binds one RowSet to one row object, so the list and its rows share a single current position.
 * Init must supply the connection before LoadOpenCalls or Save.
 */
#include "clsCallTransactions.h"

namespace {

RowSet::Definition definition()
{
    // The list adds no rows: no insert. TransID is the identity and is never written.
    return {QStringLiteral("CallTransactions"),
            QStringLiteral("TransID"),
            std::nullopt,
            {},
            Sql::Id::UpdateCallTransaction,
            {QStringLiteral("CallPointCode"), QStringLiteral("CallPoint"), QStringLiteral("CallStart"),
             QStringLiteral("CallEnd"), QStringLiteral("CallClosed"), QStringLiteral("CallCode")}};
}

} // namespace

clsCallTransactions::clsCallTransactions() : m_rows{definition()}
{
    // The row object keeps this address, which stays valid because the list can be neither copied
    // nor moved.
    m_item.Init(&m_rows);
}

void clsCallTransactions::Init(DbConnectionPtr conn)
{
    m_rows.setConnection(std::move(conn));
}

int clsCallTransactions::LoadOpenCalls()
{
    if (!m_rows.load(Sql::Id::LoadOpenCalls))
        return -1;
    return Count();
}

clsCallTransaction &clsCallTransactions::Items(int index)
{
    // The move's result is not passed on: after a bad index the getters give their fallback
    // values.
    m_rows.moveToIndex(index);
    return m_item;
}

bool clsCallTransactions::Save()
{
    return m_rows.save().ok();
}
