/*
 * Gives typed access to the row that is current in a RowSet, and keeps no field values of its own.
 * Text getters go through text() and the two call dates through date(), while the setters hand
 * their value to RowSet::setValue. Which row is meant depends on where the owning list last moved,
 * so a reference kept across a move shows the new row. Until Init has bound the rows, getters give
 * their fallback value and setters return false.
 */
#include "clsCallTransaction.h"

#include "database/RowSet.h"

int clsCallTransaction::id() const
{
    // Asks for the value without testing hasCurrent() first; an invalid QVariant converts to 0.
    return m_rows ? m_rows->value(u"TransID").toInt() : 0;
}

QString clsCallTransaction::text(QStringView column) const
{
    if (!m_rows || !m_rows->hasCurrent())
        return {};
    return m_rows->value(column).toString();
}

QDateTime clsCallTransaction::date(QStringView column) const
{
    if (!m_rows)
        return {};
    const QVariant v = m_rows->value(column);
    // No value at all ends here, so the message below is kept for a value that was read but could
    // not be converted.
    if (!v.isValid())
        return {};
    const QDateTime dt = DbConnection::toDateTime(v);
    if (!dt.isValid())
        m_rows->setLastError(QStringLiteral("%1 does not read as a date: %2").arg(column, v.toString()));
    return dt;
}

QString clsCallTransaction::CallPointCode() const
{
    return text(u"CallPointCode");
}

QString clsCallTransaction::CallPointDisplay() const
{
    return text(u"CallPoint");
}

QString clsCallTransaction::CallCode() const
{
    return text(u"CallCode");
}

QDateTime clsCallTransaction::CallStart() const
{
    return date(u"CallStart");
}

QDateTime clsCallTransaction::CallEnd() const
{
    return date(u"CallEnd");
}

bool clsCallTransaction::CallClosed() const
{
    if (!m_rows || !m_rows->hasCurrent())
        return false;
    // The setter stores 1 or 0, and toBool() reads both back, whichever number type the column
    // has.
    return m_rows->value(u"CallClosed").toBool();
}

QDateTime clsCallTransaction::ServerDateTime() const
{
    if (!m_rows || !m_rows->hasCurrent())
        return zeroDate();
    const QDateTime dt = DbConnection::toDateTime(m_rows->value(u"ServerDateTime"));
    // Falls back on zeroDate() where date() would give an invalid time, and sets no error text.
    return dt.isValid() ? dt : zeroDate();
}

bool clsCallTransaction::setId(int id)
{
    return m_rows && m_rows->setValue(u"TransID", id);
}

bool clsCallTransaction::setCallPointCode(const QString &code)
{
    return m_rows && m_rows->setValue(u"CallPointCode", code);
}

bool clsCallTransaction::setCallPointDisplay(const QString &display)
{
    return m_rows && m_rows->setValue(u"CallPoint", display);
}

bool clsCallTransaction::setCallStart(const QDateTime &start)
{
    return m_rows && m_rows->setValue(u"CallStart", start);
}

bool clsCallTransaction::setCallEnd(const QDateTime &end)
{
    return m_rows && m_rows->setValue(u"CallEnd", end);
}

bool clsCallTransaction::setCallCode(const QString &code)
{
    return m_rows && m_rows->setValue(u"CallCode", code);
}

bool clsCallTransaction::setCallClosed(bool closed)
{
    // A number, not a bool: the column is a bit on SQL Server and SQLite, a smallint on PostgreSQL.
    return m_rows && m_rows->setValue(u"CallClosed", closed ? 1 : 0);
}

bool clsCallTransaction::setServerDateTime(const QDateTime &time)
{
    return m_rows && m_rows->setValue(u"ServerDateTime", time);
}
