/*
 * Gives access to the fields of one call point, the row that is current in the bound RowSet, and
 * keeps no copy of them.
 */
#include "clsCallPointItem.h"

#include "database/RowSet.h"

int clsCallPointItem::id() const
{
    // Unlike text(), this does not ask hasCurrent() first: the read reaches the row set even
    // without a current row, which lets the list's lastError() report it.
    if (!m_rows)
        return 0;
    return m_rows->value(u"ID").toInt();
}

QString clsCallPointItem::Number() const
{
    return text(u"Value");
}

QString clsCallPointItem::DisplayName() const
{
    return text(u"DisplayValue");
}

QString clsCallPointItem::listText() const
{
    const QString name = DisplayName();
    // Only a truly empty name falls back to the number; a name made of blanks is shown as it is.
    return name.isEmpty() ? Number() : name;
}

QString clsCallPointItem::text(QStringView column) const
{
    if (!m_rows || !m_rows->hasCurrent())
        return {};
    return m_rows->value(column).toString();
}

bool clsCallPointItem::setId(int id)
{
    return m_rows && m_rows->setValue(u"ID", id);
}

bool clsCallPointItem::setNumber(const QString &number)
{
    return m_rows && m_rows->setValue(u"Value", number);
}

bool clsCallPointItem::setDisplayName(const QString &name)
{
    return m_rows && m_rows->setValue(u"DisplayValue", name);
}
