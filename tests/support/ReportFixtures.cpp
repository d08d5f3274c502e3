#include "ReportFixtures.h"

#include "database/Statements.h"

#include <QTest>

void addCall(DbConnection &conn, const QString &code, const QString &name, const QDateTime &start, int seconds,
             const QString &type)
{
    auto r = conn.run(Sql::Id::InsertCall, {code, name, start, zeroDate(), type});
    QVERIFY2(r.ok() && r.query.next(), qPrintable(r.error));
    const int id = r.query.value(0).toInt();
    if (seconds >= 0)
        QVERIFY(conn.run(Sql::Id::CloseCall, {start.addSecs(seconds), id}).ok());
}

FailingSource::FailingSource(QStringList columns, int rows, QString error)
    : m_columns(std::move(columns)), m_rows(rows), m_error(std::move(error))
{
}

QVariantList FailingSource::row() const
{
    QVariantList values;
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        values << QString::number(m_row);
    return values;
}
