#include "Biff8Writer.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Biff8 {

namespace {

void put8(QByteArray &out, int value)
{
    out.append(char(quint8(value)));
}

void put16(QByteArray &out, int value)
{
    const quint16 v = qToLittleEndian(quint16(value));
    out.append(reinterpret_cast<const char *>(&v), 2);
}

void put32(QByteArray &out, quint32 value)
{
    const quint32 v = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&v), 4);
}

void putDouble(QByteArray &out, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = qToLittleEndian(bits);
    out.append(reinterpret_cast<const char *>(&bits), 8);
}

bool needsWideChars(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; });
}

// The characters of `text`, one byte each or UTF-16.
void putChars(QByteArray &out, QStringView text, bool wide)
{
    for (const QChar c : text) {
        if (wide)
            put16(out, c.unicode());
        else
            put8(out, c.unicode());
    }
}

QByteArray stringBody(const QString &text, bool shortCount)
{
    const bool wide = needsWideChars(text);
    QByteArray out;
    if (shortCount)
        put8(out, int(text.size()));
    else
        put16(out, int(text.size()));
    put8(out, wide ? 1 : 0);
    putChars(out, text, wide);
    return out;
}

// Excel's 15 style XFs: Normal first, then the outline styles; cells refer to the first.
QByteArray styleXf(bool normal)
{
    QByteArray data;
    put16(data, 0);      // font
    put16(data, 0);      // format: General
    put16(data, 0xFFF5); // locked, a style, no parent
    put8(data, 0x20);    // bottom aligned
    put8(data, 0);
    put8(data, 0);
    put8(data, normal ? 0x00 : 0xF4); // the outline styles leave all but the font and format to Normal
    put32(data, 0);
    put32(data, 0);
    put16(data, 0x20C0); // pattern colours: automatic foreground and background
    return record(Xf, data);
}

} // namespace

QByteArray record(quint16 id, const QByteArray &data)
{
    Q_ASSERT(data.size() <= kMaxRecordData);
    QByteArray out;
    out.reserve(4 + data.size());
    put16(out, id);
    put16(out, int(data.size()));
    out.append(data);
    return out;
}

QByteArray unicodeString(const QString &text)
{
    return stringBody(text.left(0xFFFF), false);
}

QByteArray shortUnicodeString(const QString &text)
{
    return stringBody(text.left(0xFF), true);
}

QByteArray bof(bool worksheet)
{
    QByteArray data;
    put16(data, 0x0600);                      // BIFF8
    put16(data, worksheet ? 0x0010 : 0x0005); // worksheet or workbook globals
    put16(data, 0x0DBB);                      // build
    put16(data, 0x07CC);                      // year
    put32(data, 0);                           // file history
    put32(data, 0x00000006);                  // lowest version that can read it
    return record(Bof, data);
}

QByteArray number(int row, int column, int xf, double value)
{
    QByteArray data;
    put16(data, row);
    put16(data, column);
    put16(data, xf);
    putDouble(data, value);
    return record(Number, data);
}

QByteArray labelSst(int row, int column, int xf, quint32 index)
{
    QByteArray data;
    put16(data, row);
    put16(data, column);
    put16(data, xf);
    put32(data, index);
    return record(LabelSst, data);
}

QByteArray dimensions(int rows, int columns)
{
    QByteArray data;
    put32(data, 0);
    put32(data, quint32(rows));
    put16(data, 0);
    put16(data, columns);
    put16(data, 0);
    return record(Dimensions, data);
}

QByteArray colInfo(int column, int width256)
{
    QByteArray data;
    put16(data, column);
    put16(data, column);
    put16(data, std::clamp(width256, 0, 0xFFFF));
    put16(data, 15); // the default cell XF
    put16(data, 0);
    put16(data, 0);
    return record(ColInfo, data);
}

QByteArray boundSheet(quint32 bofOffset, const QString &name)
{
    QByteArray data;
    put32(data, bofOffset);
    put8(data, 0); // visible
    put8(data, 0); // worksheet
    data.append(shortUnicodeString(name));
    return record(BoundSheet, data);
}

QByteArray font(const QString &name, double points, bool bold, bool italic)
{
    QByteArray data;
    put16(data, qRound(points * 20)); // twentieths of a point
    put16(data, (bold ? 0x0001 : 0) | (italic ? 0x0002 : 0));
    put16(data, 0x7FFF); // the window text colour
    put16(data, bold ? 700 : 400);
    put16(data, 0); // no super- or subscript
    put8(data, 0);  // no underline
    put8(data, 0);  // family
    put8(data, 0);  // character set
    put8(data, 0);
    data.append(shortUnicodeString(name));
    return record(Font, data);
}

QByteArray xf(int font, NumberFormat format, bool style)
{
    if (style)
        return styleXf(font == 0 && format == NumberFormat::General);
    QByteArray data;
    put16(data, font);
    put16(data, int(format));
    put16(data, 0x0001); // locked, a cell, parent style Normal
    put8(data, 0x20);
    put8(data, 0);
    put8(data, 0);
    // Which attributes differ from Normal.
    put8(data, (format != NumberFormat::General ? 0x04 : 0) | (font != 0 ? 0x08 : 0));
    put32(data, 0);
    put32(data, 0);
    put16(data, 0x20C0);
    return record(Xf, data);
}

quint32 SharedStrings::add(const QString &text)
{
    ++m_references;
    const auto it = m_index.constFind(text);
    if (it != m_index.constEnd())
        return it.value();
    const auto index = quint32(m_strings.size());
    m_strings << text;
    m_index.insert(text, index);
    return index;
}

QByteArray SharedStrings::records(qint64 streamOffset) const
{
    // Excel wants a bucket of at least 8 strings and at most 128 buckets.
    const int perBucket = std::max(8, int(m_strings.size()) / 128 + 1);
    QByteArray buckets;

    QByteArray out;
    QByteArray data;
    quint16 id = Sst;
    put32(data, m_references);
    put32(data, quint32(m_strings.size()));
    const auto flush = [&] {
        out.append(record(id, data));
        data.clear();
        id = Continue;
    };

    for (qsizetype i = 0; i < m_strings.size(); ++i) {
        const QString text = m_strings.at(i).left(0xFFFF);
        const bool wide = needsWideChars(text);
        const int charSize = wide ? 2 : 1;
        // The count and flags are never split from the first character.
        if (data.size() + 3 + charSize > kMaxRecordData)
            flush();
        if (i % perBucket == 0) {
            put32(buckets, quint32(streamOffset + out.size() + 4 + data.size()));
            put16(buckets, int(4 + data.size()));
            put16(buckets, 0);
        }
        put16(data, int(text.size()));
        put8(data, wide ? 1 : 0);
        QStringView rest(text);
        while (!rest.isEmpty()) {
            const qsizetype room = (kMaxRecordData - data.size()) / charSize;
            if (room == 0) {
                // A string that goes on in the next record starts it with its flags byte again.
                flush();
                put8(data, wide ? 1 : 0);
                continue;
            }
            const qsizetype n = std::min(room, rest.size());
            putChars(data, rest.first(n), wide);
            rest = rest.sliced(n);
        }
    }
    flush();

    QByteArray ext;
    put16(ext, perBucket);
    ext.append(buckets);
    out.append(record(ExtSst, ext));
    return out;
}

QString sheetName(const QString &wanted)
{
    QString name;
    for (const QChar c : wanted) {
        if (!QStringView(u"[]:*?/\\").contains(c) && c.unicode() >= 0x20)
            name += c;
    }
    name = name.trimmed().left(31);
    return name.isEmpty() ? QStringLiteral("Sheet") : name;
}

Workbook::Workbook()
{
    // Fonts 0 to 3 are the defaults; index 4 is never used in BIFF, so the
    // fonts the cells ask for start at 5.
    for (int i = 0; i < 4; ++i)
        m_fonts << font(QStringLiteral("Arial"), 10, false, false);
}

int Workbook::cellFormat(const QString &fontName, double points, bool bold, bool italic, NumberFormat format)
{
    const QByteArray fontRecord = font(fontName, points, bold, italic);
    QByteArray key = fontRecord;
    put16(key, int(format));
    const auto it = m_cellXfIndex.constFind(key);
    if (it != m_cellXfIndex.constEnd())
        return it.value();
    qsizetype fontIndex = m_fonts.indexOf(fontRecord, 4);
    if (fontIndex < 0) {
        fontIndex = m_fonts.size();
        m_fonts << fontRecord;
    }
    const int xfIndex = 16 + int(m_cellXfs.size()); // after the 15 style XFs and the default cell XF
    m_cellXfs << xf(int(fontIndex) + 1, format, false);
    m_cellXfIndex.insert(key, xfIndex);
    return xfIndex;
}

void Workbook::addSheet(const QString &name)
{
    Sheet sheet;
    sheet.name = sheetName(name);
    // Names are unique in a workbook regardless of letter case.
    for (int n = 2;; ++n) {
        const bool taken = std::any_of(m_sheets.cbegin(), m_sheets.cend(), [&sheet](const Sheet &s) {
            return s.name.compare(sheet.name, Qt::CaseInsensitive) == 0;
        });
        if (!taken)
            break;
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        sheet.name = sheetName(name).left(31 - int(suffix.size())) + suffix;
    }
    m_sheets << sheet;
}

void Workbook::setColumnWidth(int column, int width256)
{
    Q_ASSERT(!m_sheets.isEmpty() && column >= 0 && column < kMaxColumns);
    QList<int> &widths = m_sheets.last().widths;
    if (widths.size() <= column)
        widths.resize(column + 1, -1);
    widths[column] = width256;
}

void Workbook::grow(int row, int column)
{
    Q_ASSERT(!m_sheets.isEmpty() && row >= 0 && row < kMaxRows && column >= 0 && column < kMaxColumns);
    Sheet &sheet = m_sheets.last();
    sheet.rows = std::max(sheet.rows, row + 1);
    sheet.columns = std::max(sheet.columns, column + 1);
}

void Workbook::addText(int row, int column, const QString &text, int format)
{
    grow(row, column);
    m_sheets.last().cells.append(labelSst(row, column, format, m_strings.add(text)));
}

void Workbook::addNumber(int row, int column, double value, int format)
{
    grow(row, column);
    m_sheets.last().cells.append(number(row, column, format, value));
}

QByteArray Workbook::stream() const
{
    QByteArray head = bof(false);
    head.append(record(CodePage, QByteArray::fromHex("b004"))); // 1200: UTF-16
    QByteArray window;
    for (const int v : {0x0168, 0x010E, 0x3A5C, 0x23BE, 0x0038, 0, 0, 1, 0x0258})
        put16(window, v); // position, size, tabs shown, first sheet active, tab bar width
    head.append(record(Window1, window));
    for (const QByteArray &f : m_fonts)
        head.append(f);
    for (int i = 0; i < 15; ++i)
        head.append(styleXf(i == 0));
    head.append(xf(0, NumberFormat::General, false)); // 15: the default cell format
    for (const QByteArray &x : m_cellXfs)
        head.append(x);
    head.append(record(Style, QByteArray::fromHex("008000ff"))); // Normal is built-in style 0 on XF 0

    QList<QByteArray> sheets;
    for (qsizetype i = 0; i < m_sheets.size(); ++i) {
        const Sheet &s = m_sheets.at(i);
        QByteArray body = bof(true);
        for (qsizetype c = 0; c < s.widths.size(); ++c) {
            if (s.widths.at(c) >= 0)
                body.append(colInfo(int(c), s.widths.at(c)));
        }
        body.append(dimensions(s.rows, s.columns));
        body.append(s.cells);
        QByteArray window2;
        // Grid, headings, zeros, outline symbols; the first sheet selected and shown.
        for (const int v : {i == 0 ? 0x06B6 : 0x00B6, 0, 0, 0x40, 0, 0, 0, 0, 0})
            put16(window2, v);
        body.append(record(Window2, window2));
        body.append(record(Eof, {}));
        sheets << body;
    }

    // The sheets' places are known once the globals' length is: the
    // BOUNDSHEET records have that length whatever offsets they hold.
    qint64 boundSheetsLength = 0;
    for (const Sheet &s : m_sheets)
        boundSheetsLength += boundSheet(0, s.name).size();
    const QByteArray strings = m_strings.records(head.size() + boundSheetsLength);
    qint64 offset = head.size() + boundSheetsLength + strings.size() + 4; // + EOF
    QByteArray out = head;
    for (qsizetype i = 0; i < m_sheets.size(); ++i) {
        out.append(boundSheet(quint32(offset), m_sheets.at(i).name));
        offset += sheets.at(i).size();
    }
    out.append(strings);
    out.append(record(Eof, {}));
    for (const QByteArray &s : sheets)
        out.append(s);
    return out;
}

Result<QByteArray> compoundFile(const QByteArray &stream)
{
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });

    // A stream under 4096 bytes would go to the container's small-block
    // store, which some readers of workbooks do not look in: pad it.
    QByteArray padded = stream;
    if (padded.size() < 4096)
        padded.append(QByteArray(4096 - padded.size(), '\0'));

    GsfOutput *sink = gsf_output_memory_new();
    GsfOutfile *ole = gsf_outfile_msole_new(sink);
    GsfOutput *workbook = gsf_outfile_new_child(ole, "Workbook", FALSE);
    bool ok = workbook &&
              gsf_output_write(workbook, size_t(padded.size()), reinterpret_cast<const guint8 *>(padded.constData()));
    if (workbook) {
        ok = gsf_output_close(workbook) && ok;
        g_object_unref(workbook);
    }
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
    QByteArray file;
    if (ok) {
        const auto *bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
        file = QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(gsf_output_size(sink)));
    }
    if (!gsf_output_is_closed(sink)) // closing the container closes it
        gsf_output_close(sink);
    g_object_unref(sink);
    if (!ok || file.isEmpty())
        return Status::failure(QStringLiteral("The workbook's container could not be made"));
    return file;
}

} // namespace Biff8
