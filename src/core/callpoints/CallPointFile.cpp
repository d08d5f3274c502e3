#include "CallPointFile.h"

#include "clsCallPoints.h"
#include "platform/Windows1252.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QStringList>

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
    if (!file.open(QIODevice::WriteOnly))
        return exportFailure(FileAccess, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        return exportFailure(FileAccess, file.errorString());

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

    const QStringList lines = splitLines(Windows1252::decode(bytes));
    QSet<QString> seen;
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNumber = i + 1;
        const QStringList fields = lines.at(i).split(u',');
        if (fields.size() < 2)
            return fail(NoNameField, QStringLiteral("The line has no name field (no \",\")"), lineNumber);
        const QString &number = fields.at(0);
        const QString &name = fields.at(1);
        // The same characters exactly: 3 and 0003 are two texts, and both act on 0003.
        if (seen.contains(number))
            return fail(RepeatedNumber, QStringLiteral("The number \"%1\" is in the file twice").arg(number),
                        lineNumber);
        seen.insert(number);

        if (!clsCallPoints::isNumeric(number)) {
            result.skipped << lineNumber;
            continue;
        }
        if (!isCallPointNumber(number)) {
            return fail(OutOfRange,
                        QStringLiteral("\"%1\" is not a call point number (0 to 9999 in digits)").arg(number),
                        lineNumber);
        }

        const int index = points.IndexOfCallPointNumber(number);
        if (index >= 0) {
            clsCallPointItem &item = points.Items(index);
            const QString before = item.DisplayName();
            item.setDisplayName(name);
            if (item.DisplayName() != before)
                result.renamed << Point{item.Number(), item.DisplayName()};
            continue;
        }
        const int added = points.Add(number, name);
        if (added < 0)
            return fail(DatabaseFailure, points.lastError(), lineNumber);
        // The add saved the whole list, every rename so far with it.
        result.renamesSaved = result.renamed.size();
        const clsCallPointItem &item = points.Items(added);
        result.added << Point{item.Number(), item.DisplayName()};
    }
    if (!points.Save())
        return fail(DatabaseFailure, points.lastError(), 0);
    result.renamesSaved = result.renamed.size();
    return result;
}

} // namespace CallPointFile
