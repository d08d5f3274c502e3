/*
 * Keeps the call point groups in a RowSet and lets callers work on one row at a time through the
 * shared view m_item. A search or Items() moves the current row, and with it what references
 * returned earlier show. Init() has to hand over a connection before the table can be reached.
 * Changes made through the view wait in memory for the next Save(), which Add() also triggers.
 */
#include "clsCallPointGroupItems.h"

#include "clsCallPoints.h"

#include <cfenv>
#include <cmath>

namespace {

RowSet::Definition definition()
{
    const QStringList written{QStringLiteral("Name"), QStringLiteral("StartRange"), QStringLiteral("EndRange")};
    return {QStringLiteral("CallPointGroups"), QStringLiteral("ID"),
            Sql::Id::AddCallPointGroup,  written,
            Sql::Id::UpdateCallPointGroup,     written};
}

} // namespace

clsCallPointGroupItems::clsCallPointGroupItems() : m_rows{definition()}
{
    // The view keeps the address of this object's m_rows, so a copied or moved list would have a
    // view on the wrong rows.
    m_item.Init(&m_rows);
}

void clsCallPointGroupItems::Init(DbConnectionPtr conn)
{
    m_rows.setConnection(std::move(conn));
}

int clsCallPointGroupItems::Load()
{
    if (!m_rows.load(Sql::Id::SelectCallPointGroups))
        return -1;
    return Count();
}

clsCallPointGroupItem &clsCallPointGroupItems::Items(int index)
{
    m_rows.moveToIndex(index);
    return m_item;
}

clsCallPointGroupItem &clsCallPointGroupItems::ItemsByID(int id)
{
    return Items(IndexOfID(id));
}

int clsCallPointGroupItems::IndexOfID(int id)
{
    int found = -1;
    for (int i = 0; i < Count() && found < 0; ++i) {
        bool ok = false;
        // An ID that does not convert reads as 0, so without the ok test it would match a search
        // for 0.
        if (m_rows.valueAt(i, u"ID").toLongLong(&ok) == id && ok)
            found = i;
    }
    m_rows.setCurrentIndex(found);
    return found;
}

int clsCallPointGroupItems::Add(const QString &name, qint16 startRange, qint16 endRange)
{
    if (!m_rows.appendRow())
        return -1;
    // appendRow() made the new row current, so the view now writes to it.
    m_item.setName(name);
    m_item.setStartRange(startRange);
    m_item.setEndRange(endRange);
    if (!Save())
        return -1;
    return Count() - 1;
}

bool clsCallPointGroupItems::Remove(int id)
{
    const DbConnectionPtr &conn = m_rows.connection();
    if (!conn) {
        m_rows.setLastError(QStringLiteral("No database connection was given to the group list"));
        return false;
    }
    const auto r = conn->run(Sql::Id::DeleteCallPointGroup, {id});
    if (!r.ok()) {
        m_rows.setLastError(r.error);
        return false;
    }
    // The delete has already succeeded here, so a false result from this line means that only the
    // reload failed.
    return Load() >= 0;
}

bool clsCallPointGroupItems::Save()
{
    return m_rows.save().ok();
}

std::optional<qint16> clsCallPointGroupItems::toRange(const QString &text)
{
    if (!clsCallPoints::isNumeric(text))
        return std::nullopt;
    // The default rounding mode rounds halves to even (2.5 gives 2, 3.5 gives 4).
    Q_ASSERT(std::fegetround() == FE_TONEAREST);
    const double rounded = std::nearbyint(text.toDouble());
    // Tested after rounding and before the cast: 32767.4 becomes 32767 and passes, 32767.5 becomes
    // 32768 and is refused.
    if (rounded < -32768.0 || rounded > 32767.0)
        return std::nullopt;
    return qint16(rounded);
}
