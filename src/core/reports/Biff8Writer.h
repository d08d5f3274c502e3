#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// Excel 97-2003 workbooks (BIFF8): the records, the shared string table and
// the OLE2 container that holds the "Workbook" stream. Only what a report
// needs: text and number cells in General or "#,##0" format, fonts, column
// widths, any number of sheets.
namespace Biff8 {

constexpr int kMaxRecordData = 8224; // longer data goes on in CONTINUE records
constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;

enum Record : quint16 {
    Eof = 0x000A,
    Continue = 0x003C,
    Window1 = 0x003D,
    CodePage = 0x0042,
    ColInfo = 0x007D,
    BoundSheet = 0x0085,
    Font = 0x0031,
    ExtSst = 0x00FF,
    Sst = 0x00FC,
    LabelSst = 0x00FD,
    Xf = 0x00E0,
    Dimensions = 0x0200,
    Number = 0x0203,
    Window2 = 0x023E,
    Style = 0x0293,
    Bof = 0x0809,
};

// Built-in number formats (no FORMAT record needed).
enum class NumberFormat : quint16 { General = 0, Thousands = 3 /* #,##0 */ };

// One record: its id, the length of its data and the data.
QByteArray record(quint16 id, const QByteArray &data);

// A string as BIFF8 stores it: the count of characters (16 bits, or 8 for the
// short form of sheet and font names), a flags byte, then the characters as
// one byte each when all are below 256, else as UTF-16.
QByteArray unicodeString(const QString &text);
QByteArray shortUnicodeString(const QString &text);

QByteArray bof(bool worksheet);
QByteArray number(int row, int column, int xf, double value);
QByteArray labelSst(int row, int column, int xf, quint32 index);
QByteArray dimensions(int rows, int columns); // used range from A1: rows x columns (0: empty)
QByteArray colInfo(int column, int width256); // width in 1/256 of a character
QByteArray boundSheet(quint32 bofOffset, const QString &name);
QByteArray font(const QString &name, double points, bool bold, bool italic);
QByteArray xf(int font, NumberFormat format, bool style);

// The shared string table: each distinct text once, cells refer to it by index.
class SharedStrings
{
public:
    quint32 add(const QString &text);
    int uniqueCount() const { return int(m_strings.size()); }

    // SST with its CONTINUE records, then EXTSST (where Excel finds every
    // eighth string fast), as placed at `streamOffset` of the workbook stream.
    QByteArray records(qint64 streamOffset) const;

private:
    QList<QString> m_strings;
    QHash<QString, quint32> m_index;
    quint32 m_references{0};
};

// A workbook built in memory in reading order: cells of one sheet are added
// row by row, left to right.
class Workbook
{
public:
    Workbook();

    // A cell format with this font; each (font, format) pair once.
    int cellFormat(const QString &fontName, double points, bool bold, bool italic,
                   NumberFormat format = NumberFormat::General);
    // A new sheet; cells go to the newest one. The name is cut to Excel's rules.
    void addSheet(const QString &name);
    int sheetCount() const { return int(m_sheets.size()); }
    void setColumnWidth(int column, int width256);
    void addText(int row, int column, const QString &text, int format);
    void addNumber(int row, int column, double value, int format);

    // The "Workbook" stream.
    QByteArray stream() const;

private:
    struct Sheet
    {
        QString name;
        QByteArray cells;
        QList<int> widths;
        int rows{0};
        int columns{0};
    };
    void grow(int row, int column);

    QList<QByteArray> m_fonts;
    QList<QByteArray> m_cellXfs;
    QHash<QByteArray, int> m_cellXfIndex;
    QList<Sheet> m_sheets;
    SharedStrings m_strings;
};

// A legal sheet name: at most 31 characters, none of []:*?/\ and not empty.
QString sheetName(const QString &wanted);

// The OLE2 compound file holding `stream` as its "Workbook" stream.
Result<QByteArray> compoundFile(const QByteArray &stream);

} // namespace Biff8
