/*
 * Seeds calls for report tests, turns finished PDF and workbook files back into text, and supplies
 * a data source that breaks off part way. Both readers run an outside tool as a child process,
 * wait with a time limit and treat a timeout or a non-zero exit code as failure. The workbook
 * reader passes its script on the command line and gets the sheets back as JSON on standard
 * output.
 */
#include "ReportFixtures.h"

#include "database/Statements.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

void addCall(DbConnection &conn, const QString &code, const QString &name, const QDateTime &start, int seconds,
             const QString &type)
{
    // The insert returns a row whose first value is the id that closing needs; with 0 seconds the
    // call is closed at its own start time.
    auto r = conn.run(Sql::Id::InsertCall, {code, name, start, zeroDate(), type});
    QVERIFY2(r.ok() && r.query.next(), qPrintable(r.error));
    const int id = r.query.value(0).toInt();
    if (seconds >= 0)
        QVERIFY(conn.run(Sql::Id::CloseCall, {start.addSecs(seconds), id}).ok());
}

QStringList pdfLines(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {QStringLiteral("<pdftotext failed>")};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
        // Also drops the form feed pdftotext puts at a page's end, as it counts as whitespace.
        const QString l = line.simplified();
        if (!l.isEmpty())
            lines << l;
    }
    return lines;
}

namespace {

// Numbers keep six significant digits through %g: 12.50 becomes #12.5 and 1234567 becomes
// #1.23457e+06.
const char *const kWorkbookDump = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
out = []
for sheet in book.sheets():
    rows, bold = [], set()
    for r in range(sheet.nrows):
        cells = []
        for c in sheet.row(r):
            if c.ctype == xlrd.XL_CELL_NUMBER:
                cells.append("#%g" % c.value)
            else:
                cells.append(c.value)
                if c.value and book.font_list[book.xf_list[c.xf_index].font_index].bold:
                    bold.add(c.value)
        while cells and cells[-1] == "":
            cells.pop()
        rows.append("|".join(cells))
    out.append({"name": sheet.name, "rows": rows, "bold": sorted(bold)})
print(json.dumps(out))
)";

} // namespace

QList<Sheet> readWorkbook(const QString &path, QString *error)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kWorkbookDump), path});
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    QList<Sheet> sheets;
    for (const QJsonValue &v : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        Sheet s{v[QStringLiteral("name")].toString(), {}, {}};
        for (const QJsonValue &r : v[QStringLiteral("rows")].toArray())
            s.rows << r.toString();
        for (const QJsonValue &b : v[QStringLiteral("bold")].toArray())
            s.bold << b.toString();
        sheets << s;
    }
    return sheets;
}

FailingSource::FailingSource(QStringList columns, int rows, QString error)
    : m_columns(std::move(columns)), m_rows(rows), m_error(std::move(error))
{
}

// With rows = 2, next() moves m_row from -1 to 0 and 1, then returns false at 2, from where
// error() is set.
QVariantList FailingSource::row() const
{
    QVariantList values;
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        values << QString::number(m_row);
    return values;
}
