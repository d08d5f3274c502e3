#include "CallRecords.h"

namespace CallRecords {
namespace {

struct Scan
{
    QList<Record> records;
    qsizetype consumed{0}; // the scanned text from here on held no further code
};

Scan scanText(const QString &text)
{
    Scan s;
    const QString lower = text.toLower();
    qsizetype offset = 0; // the remaining text is text.mid(offset)
    while (offset < text.size()) {
        qsizetype best = -1;
        for (const auto *code : {u"nn", u"na", u"nc"}) {
            const qsizetype at = lower.indexOf(QStringView(code), offset);
            if (at >= 0 && (best < 0 || at < best))
                best = at;
        }
        if (best < 0)
            break;
        s.records.append({text.mid(best, 2), text.mid(best + 2, 4), best});
        // A remaining text shorter than a whole record is used up; else the
        // separator after the point code is skipped, whatever it is.
        offset = (text.size() - offset < 7) ? text.size() : best + 7;
    }
    s.consumed = qMin(offset, text.size());
    return s;
}

} // namespace

QList<Record> scan(const QString &text)
{
    return scanText(text).records;
}

qsizetype unfinishedTail(const QString &text)
{
    const Scan s = scanText(text);
    if (!s.records.isEmpty()) {
        const Record &last = s.records.last();
        if (last.point.size() < 4)
            return last.start;
    }
    // A lone "N" at the very end may be the first letter of the next record.
    if (!text.isEmpty() && text.back().toLower() == u'n' && text.size() - 1 >= s.consumed)
        return text.size() - 1;
    return -1;
}

} // namespace CallRecords
