#include "CallPointFile.h"

#include "clsCallPoints.h"
#include "platform/PrivateFiles.h"
#include "platform/Windows1252.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

namespace CallPointFile {

namespace {

ExportResult exportFailure(int number, const QString &text)
{
    ExportResult r;
    r.errorNumber = number;
    r.errorText = text;
    return r;
}

// The lines of the text: ended by CR LF, or by a lone CR or LF as spreadsheets
// on other systems write them. The end of the last line's terminator is the
// end of the file, not the start of one more (empty) line.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines << text.mid(start, i - start);
            i += (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

// A number the list can store and find again: plain digits, 0 to 9999. Other
// numeric texts (" 12", "3.0", "-5", "12345") would be looked up as one number
// and stored as another, and so could add a second call point with a number
// the list already has.
bool isCallPointNumber(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    qsizetype first = 0;
    while (first < text.size() - 1 && text.at(first) == u'0')
        ++first;
    return text.size() - first <= 4;
}

struct DecodedFile
{
    QString text;
    bool utf8{false};
};

// Windows-1252 is the format's code page, but spreadsheets and editors today
// save UTF-8. A file is read as UTF-8 when it starts with the UTF-8 byte order
// mark, or when it holds bytes above 0x7F and every one of them belongs to a
// valid UTF-8 sequence: Windows-1252 text of real names practically never does
// ("K\xFCche" is not UTF-8, "K\xC3\xBCche" is "Küche"). Plain ASCII reads the
// same either way and counts as Windows-1252.
DecodedFile decodeFile(const QByteArray &bytes)
{
    const QByteArrayView bom("\xEF\xBB\xBF");
    if (bytes.startsWith(bom))
        return {QString::fromUtf8(QByteArrayView(bytes).sliced(bom.size())), true};
    const bool beyondAscii = std::any_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) > 0x7F; });
    if (beyondAscii) {
        // Stateless: a sequence cut off at the end of the file is an error too.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return {std::move(text), true};
    }
    return {Windows1252::decode(bytes), false};
}

// A line of the file that passed the checks, as the import will act on it.
struct Entry
{
    int lineNumber;
    QString number; // as written
    QString name;
    bool adds; // the number is neither in the list nor added by an earlier line
};

} // namespace

QString ExportResult::message(const QString &path) const
{
    if (ok())
        return QStringLiteral("Export of Call Points complete. Exported to '") + path + u'\'';
    return QStringLiteral("There was a problem Exporting the list of Call Points. ") + QString::number(errorNumber) +
           QStringLiteral(" - ") + errorText;
}

QString ImportResult::message() const
{
    if (ok())
        return {};
    QString text = QStringLiteral("There was a problem Importing the list of Call Points. ") +
                   QString::number(errorNumber) + QStringLiteral(" - ") + errorText;
    if (lineNumber > 0)
        text += QStringLiteral(" (line ") + QString::number(lineNumber) + u')';
    return text;
}

ExportResult exportCancelled()
{
    return exportFailure(Cancelled, QStringLiteral("Cancel was selected."));
}

ImportResult importCancelled()
{
    ImportResult r;
    r.errorNumber = Cancelled;
    r.errorText = QStringLiteral("Cancel was selected.");
    return r;
}

ExportResult exportCallPoints(clsCallPoints &points, const QString &path)
{
    // The whole file is built first: a name that cannot be written stops the
    // export before the file is touched.
    QByteArray bytes;
    const int count = points.Count();
    for (int i = 0; i < count; ++i) {
        const clsCallPointItem &item = points.Items(i);
        const QString number = item.Number();
        const QString name = item.DisplayName();
        if (name.contains(u'\r') || name.contains(u'\n')) {
            return exportFailure(CannotEncode,
                                 QStringLiteral("The name of call point %1 holds a line break").arg(number));
        }
        QString bad;
        const auto line = Windows1252::encode(QString(number + u',' + name), &bad);
        if (!line) {
            return exportFailure(CannotEncode, QStringLiteral("The name of call point %1 holds \"%2\", which a call "
                                                              "point file (Windows-1252) cannot hold")
                                                   .arg(number, bad));
        }
        bytes += *line;
        bytes += "\r\n";
    }

    QSaveFile file(path);
    // The site's numbers and names are for its administrators: owner only, as the
    // database is, whatever the umask and the rights of a file it replaces.
    if (!PrivateFiles::openSaveFile(file))
        return exportFailure(FileAccess, file.errorString());
    file.write(bytes);
    // A write that fails (a full disk) is told by the commit, which then keeps the old file.
    if (QString why; !PrivateFiles::commitSaveFile(file, &why))
        return exportFailure(FileAccess, why);

    ExportResult r;
    r.exported = count;
    return r;
}

ImportResult importCallPoints(clsCallPoints &points, const QString &path)
{
    ImportResult result;
    auto fail = [&result](int number, const QString &text, int line) {
        result.errorNumber = number;
        result.errorText = text;
        result.lineNumber = line;
        return result;
    };

    QFile file(path);
    if (!file.exists())
        return fail(FileNotFound, QStringLiteral("File not found: ") + path, 0);
    if (!file.open(QIODevice::ReadOnly))
        return fail(FileAccess, file.errorString(), 0);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(FileAccess, file.errorString(), 0);
    file.close();

    const DecodedFile decoded = decodeFile(bytes);
    result.utf8 = decoded.utf8;
    const QStringList lines = splitLines(decoded.text);

    // The list's rows by number, the first of each as IndexOfCallPointNumber
    // finds it: a look-up per line that does not walk the list keeps a large
    // file's import linear.
    QHash<QString, int> rowOf;
    rowOf.reserve(points.Count() + lines.size());
    for (int i = 0; i < points.Count(); ++i) {
        const QString value = points.numberAt(i);
        if (!rowOf.contains(value))
            rowOf.insert(value, i);
    }

    // First every line is checked, up to the first that fails; nothing changes yet.
    QList<Entry> entries;
    entries.reserve(lines.size());
    QSet<QString> known; // numbers added by earlier lines
    QSet<QString> seen;
    bool failed = false; // fail() has put the line's failure into result
    for (int i = 0; i < lines.size() && !failed; ++i) {
        const int lineNumber = i + 1;
        const QStringList fields = lines.at(i).split(u',');
        if (fields.size() < 2) {
            fail(NoNameField, QStringLiteral("The line has no name field (no \",\")"), lineNumber);
            failed = true;
            break;
        }
        const QString &number = fields.at(0);
        const QString &name = fields.at(1);
        // The same characters exactly: 3 and 0003 are two texts, and both act on 0003.
        if (seen.contains(number)) {
            fail(RepeatedNumber, QStringLiteral("The number \"%1\" is in the file twice").arg(number), lineNumber);
            failed = true;
            break;
        }
        seen.insert(number);

        if (!clsCallPoints::isNumeric(number)) {
            result.skipped << lineNumber;
            continue;
        }
        if (!isCallPointNumber(number)) {
            fail(OutOfRange, QStringLiteral("\"%1\" is not a call point number (0 to 9999 in digits)").arg(number),
                 lineNumber);
            failed = true;
            break;
        }
        const QString value = clsCallPoints::numberValue(number);
        const bool adds = !rowOf.contains(value) && !known.contains(value);
        if (adds)
            known.insert(value);
        entries.append(Entry{lineNumber, number, name, adds});
    }
    // An import that ends at a failing line saves up to its last add, as one
    // that saved at each add did; renames after that add stay pending in the list.
    qsizetype saved = entries.size();
    if (failed) {
        saved = 0;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries.at(i).adds)
                saved = i + 1;
        }
    }

    QList<int> addedRows; // the list row of each point in result.added
    auto apply = [&](const Entry &entry) {
        if (!entry.adds) {
            clsCallPointItem &item = points.Items(rowOf.value(clsCallPoints::numberValue(entry.number)));
            const QString before = item.DisplayName();
            item.setDisplayName(entry.name);
            if (item.DisplayName() != before)
                result.renamed << Point{item.Number(), item.DisplayName()};
            return true;
        }
        const int row = points.Append(entry.number, entry.name);
        if (row < 0)
            return false;
        rowOf.insert(clsCallPoints::numberValue(entry.number), row);
        const clsCallPointItem &item = points.Items(row);
        result.added << Point{item.Number(), item.DisplayName()};
        addedRows << row;
        return true;
    };
    for (qsizetype i = 0; i < saved; ++i) {
        if (!apply(entries.at(i))) {
            result.added.clear();
            return fail(DatabaseFailure, points.lastError(), entries.at(i).lineNumber);
        }
    }
    // One transaction for the whole file; a file that failed before any add saves nothing.
    if ((!failed || saved > 0) && !points.Save()) {
        result.added.clear();
        return fail(DatabaseFailure, points.lastError(), 0);
    }
    // Numbers that another user added since the list was loaded were written over,
    // not added twice: for this import they were renames.
    const QList<int> savedOver = points.SavedOverStored();
    if (!savedOver.isEmpty()) {
        const QSet<int> overStored(savedOver.cbegin(), savedOver.cend());
        QList<Point> added;
        for (qsizetype i = 0; i < result.added.size(); ++i)
            (overStored.contains(addedRows.at(i)) ? result.renamed : added) << result.added.at(i);
        result.added = std::move(added);
    }
    result.renamesSaved = result.renamed.size();
    for (qsizetype i = saved; i < entries.size(); ++i)
        apply(entries.at(i)); // renames only: every add lies before `saved`
    return result;
}

} // namespace CallPointFile
