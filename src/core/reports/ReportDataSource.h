#pragma once

#include "database/DbConnection.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// The rows of a report, read once, in order. The layout pass holds only the
// current row, so a source of any length costs the memory of one row.
class ReportDataSource
{
public:
    virtual ~ReportDataSource() = default;
    // Prepares the rows (runs the query); a failure is given back with its text.
    virtual Status open() = 0;
    virtual QStringList columns() const = 0;
    // Moves to the next row; false at the end of the data or on a failure (error()).
    virtual bool next() = 0;
    virtual QVariantList row() const = 0;
    // Why the last open() or next() failed; empty when it did not.
    virtual QString error() const { return {}; }
    // Gives back what reading held (a query, a connection); next() returns false after it.
    virtual void release() {}
};

// Rows held in memory (a report's own small tables, tests).
class TableDataSource final : public ReportDataSource
{
public:
    TableDataSource(QStringList columns, QList<QVariantList> rows);
    Status open() override;
    QStringList columns() const override { return m_columns; }
    bool next() override;
    QVariantList row() const override { return m_rows.value(m_current); }

private:
    QStringList m_columns;
    QList<QVariantList> m_rows;
    qsizetype m_current{-1};
};

// One statement of the statements module, its values bound, read forward only.
class SqlDataSource final : public ReportDataSource
{
public:
    SqlDataSource(DbConnectionPtr conn, Sql::Id statement, QVariantList values);
    Status open() override;
    QStringList columns() const override { return m_columns; }
    bool next() override;
    QVariantList row() const override { return m_row; }
    QString error() const override { return m_error; }
    void release() override;

private:
    DbConnectionPtr m_conn;
    Sql::Id m_statement;
    QVariantList m_values;
    std::optional<QSqlQuery> m_query;
    QStringList m_columns;
    QVariantList m_row;
    QString m_error;
};
