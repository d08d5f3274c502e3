#include "CallRecords.h"

namespace CallRecords {
namespace {

thread_local quint64 t_examined = 0;

char16_t lowerAscii(QStringView text, qsizetype i)
{
    ++t_examined;
    const char16_t c = text[i].unicode();
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

// The first code at or after from, or -1. A character is looked at at most
// twice: once as a possible "n", once as the letter after one.
qsizetype nextCode(QStringView text, qsizetype from)
{
    for (qsizetype i = from; i + 1 < text.size(); ++i) {
        if (lowerAscii(text, i) != u'n')
            continue;
        const char16_t kind = lowerAscii(text, i + 1);
        if (kind == u'n' || kind == u'a' || kind == u'c')
            return i;
    }
    return -1;
}

// Walks the records in order. The next code is looked for after the
// separator; a text shorter than a whole record therefore yields at most one.
// Returns where the scan stopped: from there on the text held no further code.
template<typename Visit>
qsizetype walk(QStringView text, Visit visit)
{
    qsizetype offset = 0;
    while (offset < text.size()) {
        const qsizetype at = nextCode(text, offset);
        if (at < 0)
            break;
        visit(at);
        offset = at + kRecordLength;
    }
    return qMin(offset, text.size());
}

qsizetype pointLength(QStringView text, qsizetype start)
{
    return qBound(qsizetype(0), text.size() - start - 2, qsizetype(4));
}

} // namespace

QList<Record> scan(QStringView text)
{
    QList<Record> records;
    walk(text, [&](qsizetype at) {
        records.append({text.mid(at, 2).toString(), text.mid(at + 2, pointLength(text, at)).toString(), at});
    });
    return records;
}

qsizetype unfinishedTail(QStringView text)
{
    qsizetype last = -1;
    const qsizetype consumed = walk(text, [&](qsizetype at) { last = at; });
    if (last >= 0 && pointLength(text, last) < 4)
        return last;
    // A lone "N" at the very end may be the first letter of the next record.
    if (!text.isEmpty() && text.size() - 1 >= consumed && lowerAscii(text, text.size() - 1) == u'n')
        return text.size() - 1;
    return -1;
}

quint64 charactersExamined()
{
    return t_examined;
}

QString printable(QStringView text, qsizetype limit)
{
    QString out;
    for (const QChar c : text.left(limit)) {
        if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c.unicode() < 32 || c.unicode() > 126)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (text.size() > limit)
        out += QStringLiteral("... (%1 more)").arg(text.size() - limit);
    return out;
}

} // namespace CallRecords
