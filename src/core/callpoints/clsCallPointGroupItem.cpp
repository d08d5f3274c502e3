/*
 * Reads and writes one call point group through a borrowed RowSet pointer, holding no field values
 * of its own. What a getter returns therefore changes as soon as the owning list moves its current
 * row. Getters fall back to 0 or empty text when the view is unbound or no row is current, and the
 * text and key for lists are built from them.
 */
#include "clsCallPointGroupItem.h"

#include "database/RowSet.h"

#include <limits>

int clsCallPointGroupItem::id() const
{
    if (!m_rows || !m_rows->hasCurrent())
        return 0;
    return m_rows->value(u"ID").toInt();
}

QString clsCallPointGroupItem::Name() const
{
    if (!m_rows || !m_rows->hasCurrent())
        return {};
    return m_rows->value(u"Name").toString();
}

qint16 clsCallPointGroupItem::range(QStringView column) const
{
    if (!m_rows || !m_rows->hasCurrent())
        return 0;
    bool ok = false;
    // Read as 64 bits so that the limits can be tested before narrowing: 40000 gives 0 here, where
    // a plain cast would give -25536.
    const qlonglong value = m_rows->value(column).toLongLong(&ok);
    if (!ok || value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max())
        return 0;
    return qint16(value);
}

qint16 clsCallPointGroupItem::StartRange() const
{
    return range(u"StartRange");
}

qint16 clsCallPointGroupItem::EndRange() const
{
    return range(u"EndRange");
}

bool clsCallPointGroupItem::setName(const QString &name)
{
    return m_rows && m_rows->setValue(u"Name", name);
}

bool clsCallPointGroupItem::setStartRange(qint16 value)
{
    return m_rows && m_rows->setValue(u"StartRange", int(value));
}

bool clsCallPointGroupItem::setEndRange(qint16 value)
{
    return m_rows && m_rows->setValue(u"EndRange", int(value));
}

bool clsCallPointGroupItem::holds(int number) const
{
    return StartRange() <= number && number <= EndRange();
}

QString clsCallPointGroupItem::listText() const
{
    // Joined, not arg()'d: a name may itself hold "%1".
    return Name() + QStringLiteral(" (") + QString::number(StartRange()) + QStringLiteral(" - ") +
           QString::number(EndRange()) + u')';
}

QString clsCallPointGroupItem::listKey() const
{
    // A group not saved yet has id 0 and so gives "k0", which idFromListKey() turns back into 0.
    return QStringLiteral("k") + QString::number(id());
}

int clsCallPointGroupItem::idFromListKey(const QString &key)
{
    if (!key.startsWith(u'k'))
        return 0;
    // Everything after the "k" must parse: "k12" gives 12, while "k" and "k12x" give 0.
    bool ok = false;
    const int id = key.mid(1).toInt(&ok);
    return ok ? id : 0;
}
