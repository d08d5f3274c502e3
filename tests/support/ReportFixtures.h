#pragma once

#include "database/DbConnection.h"
#include "reports/ReportDataSource.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// Seeds the call `type` ("NN", "NA") of the call point `code` shown as `name`,
// started at `start` and cleared `seconds` later (left open when negative),
// through the station's own statements. A failure fails the running test.
void addCall(DbConnection &conn, const QString &code, const QString &name, const QDateTime &start, int seconds,
             const QString &type);

// Rows that stop with `error` after `rows` of them, as when the server goes
// away in the middle of a report: each row the row's number in every column.
// The lines pdftotext reads from a PDF (its layout kept), blanks folded and empty
// lines dropped; one line "<pdftotext failed>" when it cannot.
QStringList pdfLines(const QString &path);

// One sheet of a workbook as xlrd reads it (/usr/bin/python3): every row as its
// cells joined by "|" (empty cells kept between, trailing ones dropped), a number
// cell as "#" and the number; and the texts of the bold cells.
struct Sheet
{
    QString name;
    QStringList rows;
    QStringList bold;
};
// The sheets of a workbook; none, with why in `error`, when xlrd cannot read it.
QList<Sheet> readWorkbook(const QString &path, QString *error);

class FailingSource final : public ReportDataSource
{
public:
    explicit FailingSource(QStringList columns, int rows = 50, QString error = QStringLiteral("the server went away"));

    Status open() override { return Status::success(); }
    QStringList columns() const override { return m_columns; }
    bool next() override { return ++m_row < m_rows; }
    QVariantList row() const override;
    QString error() const override { return m_row >= m_rows ? m_error : QString(); }

private:
    QStringList m_columns;
    int m_rows;
    QString m_error;
    int m_row{-1};
};
