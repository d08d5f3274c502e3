// The BIFF8 records against bytes worked out by hand from the file format,
// and workbooks read back by xlrd.

#include "reports/Biff8Writer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every cell of every sheet as xlrd reads it: {"name", "rows": [[value, ...], ...]}.
const char *const kDump = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
out = []
for sheet in book.sheets():
    out.append({"name": sheet.name,
                "rows": [[c.value if c.ctype != xlrd.XL_CELL_NUMBER else {"number": c.value}
                          for c in sheet.row(r)] for r in range(sheet.nrows)]})
print(json.dumps(out))
)";

// Runs kDump in Python on the workbook and parses the JSON it prints, one object per sheet. A run
// over two minutes or a non-zero exit code gives an empty array, with Python's error output in
// error, so callers check the array's size before using it.
QJsonArray readWorkbook(const QString &path, QString *error)
{
    QProcess p;
    p.start("/usr/bin/python3", {"-c", kDump, path});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

} // namespace

// Tests the writer at two levels: single records compared byte by byte, and a whole workbook that
// an independent reader must understand. The byte rows catch a wrong field; the workbook catches
// errors in how records are split and joined.
class TestBiff8 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordBytes_data();
    void recordBytes();
    void longStringTableReadsBack();
    void sheetNames_data();
    void sheetNames();
};

void TestBiff8::recordBytes_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("expected"); // hex
    using namespace Biff8;
    // Numbers are little-endian: record id 0x0203, length 14, then row 1, column 2, format 15 and
    // the eight bytes of the double. The 14 is 2 + 2 + 2 + 8.
    QTest::addRow("NUMBER 3 at C2") << number(1, 2, 15, 3.0) << QByteArray("0302 0e00 0100 0200 0f00 0000000000000840");
    QTest::addRow("NUMBER -0.5") << number(0, 0, 16, -0.5) << QByteArray("0302 0e00 0000 0000 1000 000000000000e0bf");
    QTest::addRow("LABELSST string 5 at A1")
        << labelSst(0, 0, 16, 5) << QByteArray("fd00 0a00 0000 0000 1000 05000000");
    // 70000 is 0x00011170, so a string index above 16 bits must keep its third byte.
    QTest::addRow("LABELSST last row, last column")
        << labelSst(65535, 255, 17, 70000) << QByteArray("fd00 0a00 ffff ff00 1100 70110100");
    QTest::addRow("string, one byte a character") << unicodeString("é") << QByteArray("0100 00 e9");
    // One character above 255 puts the whole string in UTF-16: the flag byte is 01 and even the
    // plain a takes two bytes, 61 00.
    QTest::addRow("string, UTF-16 for a character over 255") << unicodeString("aΩ") << QByteArray("0200 01 6100 a903");
    QTest::addRow("short string") << shortUnicodeString("Ab") << QByteArray("02 00 4162");
    QTest::addRow("BOF of a worksheet") << bof(true) << QByteArray("0908 1000 0006 1000 bb0d cc07 00000000 06000000");
    QTest::addRow("BOF of the globals") << bof(false) << QByteArray("0908 1000 0006 0500 bb0d cc07 00000000 06000000");
    QTest::addRow("DIMENSIONS 3 rows 2 columns")
        << dimensions(3, 2) << QByteArray("0002 0e00 00000000 03000000 0000 0200 0000");
    // The length 0x0b counts the 4-byte offset, 2 bytes of options, the character count, the flag
    // byte and 3 characters.
    QTest::addRow("BOUNDSHEET") << boundSheet(0x1234, "Été") << QByteArray("8500 0b00 34120000 00 00 03 00 c974e9");
    // The height is in twentieths of a point, 9 * 20 = 180 = 0xb4, and the bold weight is 700 =
    // 0x02bc.
    QTest::addRow("FONT Arial 9 bold") << font("Arial", 9, true, false)
                                       << QByteArray("3100 1500 b400 0100 ff7f bc02 0000 00 00 00 00 05 00 417269616c");
    // A half point survives: 8.5 * 20 = 170 = 0xaa. The weight is the normal 400 = 0x0190, and the
    // record is one byte longer than Arial's for the sixth letter.
    QTest::addRow("FONT Tahoma 8.5 italic")
        << font("Tahoma", 8.5, false, true)
        << QByteArray("3100 1600 aa00 0200 ff7f 9001 0000 00 00 00 00 06 00 5461686f6d61");
    QTest::addRow("XF of a cell with font 5, #,##0")
        << xf(5, NumberFormat::Thousands, false)
        << QByteArray("e000 1400 0500 0300 0100 20 00 00 0c 00000000 00000000 c020");
    QTest::addRow("XF Normal style") << xf(0, NumberFormat::General, true)
                                     << QByteArray("e000 1400 0000 0000 f5ff 20 00 00 00 00000000 00000000 c020");
    // The width counts 256ths of a character, so 0x0C00 is 12 characters. Column 3 appears twice,
    // as first and last of the range.
    QTest::addRow("COLINFO") << colInfo(3, 0x0C00) << QByteArray("7d00 0c00 0300 0300 000c 0f00 0000 0000");

    SharedStrings strings;
    strings.add("a");
    strings.add("é");
    strings.add("a");
    strings.add("Ω");
    // SST: 4 cells refer to 3 strings; EXTSST: one bucket of up to 8, its first
    // string at stream offset 100 + 4 + 8, 12 bytes into the SST record.
    QTest::addRow("SST and EXTSST at offset 100")
        << strings.records(100)
        << QByteArray("fc00 1500 04000000 03000000 0100 00 61 0100 00 e9 0100 01 a903"
                      "ff00 0a00 0800 70000000 0c00 0000");
}

// fromHex skips the spaces that part the fields in the table. Both sides are compared as hex text
// so that a failure shows readable bytes.
void TestBiff8::recordBytes()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, expected);
    QCOMPARE(written.toHex(), QByteArray::fromHex(expected).toHex());
}

void TestBiff8::longStringTableReadsBack()
{
    // More strings than one record holds, among them strings cut by a record
    // boundary in one-byte and in UTF-16 form, and one longer than a record.
    QStringList texts;
    for (int i = 0; i < 1500; ++i)
        texts << QStringLiteral("Room %1 é").arg(i);
    // The x string needs 9000 bytes in one-byte form; the omegas force UTF-16 on their whole
    // string, so its 5003 characters take 10006 bytes.
    texts << QString(9000, u'x') << QString(5000, QChar(0x03A9)) + "end"
          << "O'Brien's Room";
    // These follow the long strings, so a byte lost or added at a record boundary would garble
    // them.
    for (int i = 0; i < 200; ++i)
        texts << QStringLiteral("Ωmega %1").arg(i);

    Biff8::Workbook book;
    book.addSheet("Strings");
    const int format = book.cellFormat("Arial", 9, false, false);
    // Text i goes to row i and column i % 3; the check after reading back uses the same rule.
    for (int i = 0; i < texts.size(); ++i)
        book.addText(i, i % 3, texts.at(i), format);
    book.addNumber(int(texts.size()), 0, 42, format);
    const QByteArray stream = book.stream();

    // The string table goes on in CONTINUE records, none over the limit.
    int continues = 0;
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        // The casts to uchar matter: where char is signed, a byte of 0x80 or more would be
        // negative and its sign bits would spoil the combined value.
        const auto id = quint16(uchar(stream[at]) | uchar(stream[at + 1]) << 8);
        const int length = uchar(stream[at + 2]) | uchar(stream[at + 3]) << 8;
        QVERIFY(length <= Biff8::kMaxRecordData);
        continues += id == Biff8::Continue ? 1 : 0;
        at += 4 + length;
        if (id == Biff8::Eof)
            break; // the globals end here
    }
    QVERIFY2(continues >= 3, qPrintable(QString::number(continues)));

    const Result<QByteArray> file = Biff8::compoundFile(stream);
    QVERIFY2(file.ok(), qPrintable(file.error));
    QTemporaryDir dir;
    QFile out(dir.filePath("strings.xls"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(*file);
    // Closing flushes the buffered bytes before Python opens the file by name.
    out.close();

    QString error;
    const QJsonArray sheets = readWorkbook(out.fileName(), &error);
    QVERIFY2(sheets.size() == 1, qPrintable(error));
    const QJsonArray rows = sheets.at(0)["rows"].toArray();
    // One row for each text and a last one for the number.
    QCOMPARE(rows.size(), texts.size() + 1);
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(rows.at(i).toArray().at(i % 3).toString(), texts.at(i));
    // The script wraps numeric cells in an object, so a number stored as text would not pass here.
    QCOMPARE(rows.last().toArray().at(0)["number"].toDouble(), 42.0);
}

void TestBiff8::sheetNames_data()
{
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("name");
    QTest::addRow("plain") << "Call Point Statistics"
                           << "Call Point Statistics";
    // Refused characters are dropped, not replaced, and the spaces between the words stay.
    QTest::addRow("characters Excel refuses") << "Calls [May]: a/b?*\\"
                                              << "Calls May ab";
    QTest::addRow("cut to 31") << QString(40, u'n') << QString(31, u'n');
    // Both characters are dropped, and the empty result falls back to a fixed name.
    QTest::addRow("nothing left") << "[]"
                                  << "Sheet";
}

void TestBiff8::sheetNames()
{
    QFETCH(QString, wanted);
    QFETCH(QString, name);
    QCOMPARE(Biff8::sheetName(wanted), name);
}

QTEST_MAIN(TestBiff8)
#include "tst_biff8.moc"
