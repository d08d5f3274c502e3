/*
 * Feeds rows to a report one at a time, from memory or from a database query. In both sources
 * open() comes first and places the reader before the first row; each next() that returns true
 * then makes one row current for row().
 */
#include "ReportDataSource.h"

#include <QSqlError>
#include <QSqlRecord>

TableDataSource::TableDataSource(QStringList columns, QList<QVariantList> rows)
    : m_columns{std::move(columns)}, m_rows{std::move(rows)}
{
}

Status TableDataSource::open()
{
    m_current = -1;
    return Status::success();
}

bool TableDataSource::next()
{
    if (m_current + 1 >= m_rows.size()) {
        // Parks the index past the end, where row() gives an empty list: two rows step through 0,
        // 1, then 2 with false, however often it is called again.
        m_current = m_rows.size();
        return false;
    }
    ++m_current;
    return true;
}

SqlDataSource::SqlDataSource(DbConnectionPtr conn, Sql::Id statement, QVariantList values)
    : m_conn{std::move(conn)}, m_statement{statement}, m_values(std::move(values)) // parentheses: braces would nest the list in one QVariant
{
}

Status SqlDataSource::open()
{
    m_error.clear();
    if (!m_conn || (!m_conn->isOpen() && !m_conn->open())) {
        m_error = m_conn ? m_conn->lastError() : QStringLiteral("There is no database connection");
        return Status::failure(m_error);
    }
    DbConnection::Result r = m_conn->run(m_statement, m_values);
    if (!r.ok()) {
        m_error = r.error;
        return Status::failure(m_error);
    }
    const QSqlRecord record = r.query.record();
    m_columns.clear();
    for (int i = 0; i < record.count(); ++i)
        m_columns << record.fieldName(i);
    m_query.emplace(std::move(r.query));
    return Status::success();
}

bool SqlDataSource::next()
{
    if (!m_query || !m_query->next()) {
        // A false from the query means either the end or a failure; only a valid error tells them
        // apart.
        if (m_query && m_query->lastError().isValid())
            m_error = m_query->lastError().text().simplified();
        m_row.clear();
        return false;
    }
    const int n = int(m_columns.size());
    m_row.resize(n);
    for (int i = 0; i < n; ++i)
        m_row[i] = m_query->value(i);
    return true;
}

void SqlDataSource::release()
{
    // The query goes before the connection it runs on; the column names stay readable.
    m_query.reset();
    m_row.clear();
    m_conn.reset();
}
