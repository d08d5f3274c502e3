/*
 * Holds the call point table in a RowSet and finds, adds, removes and saves rows in it. The
 * searches walk the rows in order, stop at the first match and make it current, and the shared
 * view m_item then reads and writes that row. IDs and numbers given as text are parsed by
 * toNumber(), so they accept the same forms. Append() changes only memory and Add() follows it
 * with Save(), while Remove() goes straight to the table and reloads.
 */
#include "clsCallPoints.h"

#include <cmath>
#include <limits>

namespace {

// The std::nullopt stands where the group list names its insert statement; inserts here go through
// insertMany instead.
RowSet::Definition definition()
{
    const QStringList written{QStringLiteral("Value"), QStringLiteral("DisplayValue")};
    // A number is stored at most once, whoever adds it at the same time: the
    // savers take turns, and the insert leaves out a number another user stored
    // since the load; such a row is written over the stored one instead.
    RowSet::Definition d{QStringLiteral("CallPoints"), QStringLiteral("ID"), std::nullopt, written,
                         Sql::Id::UpdateCallPoint,     written};
    d.lock = Sql::Id::LockCallPoints;
    d.findStored = Sql::Id::SelectCallPointId;
    d.findColumns = QStringList{QStringLiteral("Value")};
    // Thousands of imported call points go in a few statements, not one each.
    d.insertMany = Sql::insertCallPointsIfAbsent;
    d.insertManyRows = Sql::kMaxInsertedCallPoints;
    d.matchColumn = QStringLiteral("Value");
    return d;
}

double toNumber(const QString &text, bool *ok)
{
    // QString::toDouble takes the C locale's form and ignores surrounding blanks.
    const double value = text.toDouble(ok);
    if (*ok && !std::isfinite(value))
        *ok = false;
    return value;
}

// Rounds to the nearest whole number, halves to the even one (2.5 gives 2).
double roundHalfEven(double value)
{
    // floor goes down for negative values too, so the fraction lies from 0 up to but not including
    // 1: -2.5 splits into -3 and 0.5.
    const double down = std::floor(value);
    const double fraction = value - down;
    if (fraction > 0.5)
        return down + 1;
    if (fraction < 0.5)
        return down;
    // Exactly halfway: 3.5 has 3 below it, which is odd, and gives 4; -2.5 has -3 below it and
    // gives -2.
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

} // namespace

clsCallPoints::clsCallPoints() : m_rows{definition()}
{
    m_item.Init(&m_rows);
}

void clsCallPoints::Init(DbConnectionPtr conn)
{
    m_rows.setConnection(std::move(conn));
}

bool clsCallPoints::isNumeric(const QString &text)
{
    bool ok = false;
    toNumber(text, &ok);
    return ok;
}

int clsCallPoints::Load()
{
    if (!m_rows.load(Sql::Id::SelectCallPoints))
        return -1;
    return Count();
}

clsCallPointItem &clsCallPoints::Items(int index)
{
    m_rows.moveToIndex(index);
    return m_item;
}

clsCallPointItem &clsCallPoints::ItemsByID(int id)
{
    return Items(IndexOfCallPointID(QString::number(id)));
}

clsCallPointItem &clsCallPoints::ItemsByNumber(int number)
{
    return Items(IndexOfCallPointNumber(QString::number(number)));
}

int clsCallPoints::IndexOfCallPointID(const QString &id)
{
    bool ok = false;
    const double wanted = toNumber(id, &ok);
    int found = -1;
    for (int i = 0; ok && i < Count() && found < 0; ++i) {
        bool isInt = false;
        const qlonglong rowId = m_rows.valueAt(i, u"ID").toLongLong(&isInt);
        // Compared as numbers, so "12" and "12.0" both find ID 12 and "12.5" finds nothing.
        if (isInt && double(rowId) == wanted)
            found = i;
    }
    m_rows.setCurrentIndex(found);
    return found;
}

QString clsCallPoints::numberValue(const QString &number)
{
    if (!isNumeric(number))
        return {};
    // The size test ends the loop for text made only of zeros: "000" has nothing left after them
    // and gives "0000".
    qsizetype zeros = 0;
    while (zeros < number.size() && number.at(zeros) == u'0')
        ++zeros;
    return (QStringLiteral("0000") + number.mid(zeros)).right(4);
}

int clsCallPoints::IndexOfCallPointNumber(const QString &number)
{
    if (Count() == 0 || !isNumeric(number)) {
        // Leaves no current row, just as a search without a match does, so the view does not go on
        // showing the previous row.
        m_rows.setCurrentIndex(-1);
        return -1;
    }
    const QString wanted = numberValue(number);
    int found = -1;
    for (int i = 0; i < Count() && found < 0; ++i) {
        if (m_rows.valueAt(i, u"Value").toString() == wanted)
            found = i;
    }
    m_rows.setCurrentIndex(found);
    return found;
}

int clsCallPoints::IndexOfCallPointName(const QString &name)
{
    int found = -1;
    for (int i = 0; i < Count() && found < 0; ++i) {
        // An empty name finds the first row that has no name.
        if (m_rows.valueAt(i, u"DisplayValue").toString() == name)
            found = i;
    }
    m_rows.setCurrentIndex(found);
    return found;
}

int clsCallPoints::Add(const QString &number, const QString &name)
{
    // Append() returns 0 both for text that is not numeric and for the first row of an empty list.
    // Only a grown Count() tells the two apart, so the result alone cannot decide whether to save.
    const int before = Count();
    const int added = Append(number, name);
    if (Count() == before)
        return added; // nothing appended: 0 or -1 as Append gave
    if (!Save())
        return -1;
    return added;
}

int clsCallPoints::Append(const QString &number, const QString &name)
{
    bool ok = false;
    const double value = toNumber(number, &ok);
    if (!ok) {
        m_rows.setLastError(QStringLiteral("\"%1\" is not a call point number").arg(number));
        return 0;
    }
    const double rounded = roundHalfEven(value);
    // The range is tested on the double, because converting a value outside 32 bits to qint32 is
    // undefined.
    if (rounded < std::numeric_limits<qint32>::min() || rounded > std::numeric_limits<qint32>::max()) {
        m_rows.setLastError(QStringLiteral("The call point number %1 is out of range").arg(number));
        return -1;
    }
    // The absolute value below is taken in 64 bits, since -2147483648 has no positive counterpart
    // in 32.
    const qint32 whole = qint32(rounded);
    // At least four digits, the sign in front: 5 gives 0005, -5 gives -0005.
    QString formatted = QStringLiteral("%1").arg(qAbs(qint64(whole)), 4, 10, QLatin1Char('0'));
    if (whole < 0)
        formatted.prepend(u'-');
    // The placeholder uses the number as typed, not the padded form: "7" without a name is stored
    // as 0007 and named "<Point 7>". A name that is not blank keeps its surrounding blanks.
    const QString shown = name.trimmed().isEmpty() ? QStringLiteral("<Point ") + number + QStringLiteral(">") : name;

    // The list is first touched here, so a refused number leaves the rows and the current row as
    // they were.
    if (!m_rows.appendRow())
        return -1;
    m_item.setNumber(formatted);
    m_item.setDisplayName(shown);
    return Count() - 1;
}

bool clsCallPoints::Remove(int id)
{
    const DbConnectionPtr &conn = m_rows.connection();
    if (!conn) {
        m_rows.setLastError(QStringLiteral("No database connection was given to the call point list"));
        return false;
    }
    const auto r = conn->run(Sql::Id::DeleteCallPoint, {id});
    if (!r.ok()) {
        m_rows.setLastError(r.error);
        return false;
    }
    // The row is already deleted when the reload starts. If the reload fails, the result is false
    // and the list still holds the deleted call point until a later Load() succeeds.
    return Load() >= 0;
}

bool clsCallPoints::Save()
{
    return m_rows.save().ok();
}
