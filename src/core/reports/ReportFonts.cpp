/*
 * Turns a report font into a QFont measured in twips, using the first installed family among its
 * candidates. twipsFont asks resolveFamily, which walks the list from candidates and remembers the
 * answer.
 */
#include "ReportFonts.h"

#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <cmath>

namespace ReportFonts {

QStringList candidates(const QString &family)
{
    const QString key = family.trimmed().toLower();
    const QString liberation = QStringLiteral("Liberation Sans");
    const QString dejavu = QStringLiteral("DejaVu Sans");
    QStringList list{family};
    if (key == u"arial" || key == u"trebuchet ms" || key == u"helvetica")
        list << liberation << dejavu;
    else
        list << dejavu << liberation;
    return list;
}

QString resolveFamily(const QString &family)
{
    // The cache is shared by all threads and lasts for the process, so a font installed later is
    // not seen for a family already looked up.
    static QMutex mutex;
    static QHash<QString, QString> resolved;
    QMutexLocker lock(&mutex);
    if (const auto found = resolved.constFind(family); found != resolved.constEnd())
        return *found;
    QString use;
    const QStringList installed = QFontDatabase::families();
    for (const QString &candidate : candidates(family)) {
        if (installed.contains(candidate, Qt::CaseInsensitive)) {
            use = candidate;
            break;
        }
    }
    if (use.isEmpty())
        use = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    resolved.insert(family, use);
    return use;
}

QFont twipsFont(const FontFace &face)
{
    QFont font(resolveFamily(face.family));
    // 8.5 pt becomes 170 pixels; the floor of 1 is there because setPixelSize needs a size above
    // zero.
    font.setPixelSize(qMax(1, int(std::lround(face.points * 20))));
    font.setBold(face.bold);
    font.setItalic(face.italic);
    // Metrics at this size are the design's own; hinting would distort them
    // once the painter scales twips down to the device.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferOutline);
    return font;
}

} // namespace ReportFonts
