/*
 * Builds report items, formats numbers and hands out font indexes for a page plan. The builders
 * fill plain structs and check nothing; what they do not set keeps the defaults of ReportItem.
 */
#include "ReportModel.h"

#include "PagePlan.h"

#include <QLocale>

#include <cmath>

// Compares exactly, letter case included, and gives the first of several items with the same name,
// or -1 when there is none.
int Band::indexOf(QStringView itemName) const
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).name == itemName)
            return int(i);
    }
    return -1;
}

ReportItem makeLabel(const QString &name, const QString &text, QRect rect, FontFace font, Qt::Alignment alignment,
                     QColor color)
{
    ReportItem item;
    item.kind = ReportItem::Kind::Label;
    item.name = name;
    item.text = text;
    item.rect = rect;
    item.font = std::move(font);
    item.alignment = alignment;
    item.color = color;
    return item;
}

ReportItem makeField(const QString &name, const QString &column, QRect rect, FontFace font, Qt::Alignment alignment,
                     QColor color)
{
    ReportItem item = makeLabel(name, QString(), rect, std::move(font), alignment, color);
    item.kind = ReportItem::Kind::Field;
    item.column = column;
    return item;
}

ReportItem makeLine(const QString &name, QLine line)
{
    ReportItem item;
    item.kind = ReportItem::Kind::Line;
    item.name = name;
    item.line = line;
    return item;
}

ReportItem makePicture(const QString &name, const QString &column, QRect rect)
{
    ReportItem item;
    item.kind = ReportItem::Kind::Picture;
    item.name = name;
    item.column = column;
    item.rect = rect;
    return item;
}

QString formatNumber(double value, const QString &format)
{
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 reads 0.3.
    if (format.isEmpty())
        return QLocale::c().toString(value, 'g', 15);
    const qsizetype point = format.indexOf(u'.');
    int decimals = 0;
    if (point >= 0) {
        // Counting stops at the first other character, and 0 and # count alike: "0.0#" gives two
        // decimals, so 1.5 prints as 1.50.
        for (qsizetype i = point + 1; i < format.size() && (format.at(i) == u'0' || format.at(i) == u'#'); ++i)
            ++decimals;
    }
    // Halves away from zero, as a printed figure is expected to round.
    const double scale = std::pow(10.0, decimals);
    // For 1234.5 and "#,##0" the scale is 1 and the text 1,235.
    const double rounded = std::round(value * scale) / scale;
    QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    if (!format.contains(u','))
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(rounded, 'f', decimals);
}

// Equal faces share one entry and new ones go at the end, so indexes handed out earlier stay
// valid.
int PagePlan::fontIndex(const FontFace &font)
{
    const qsizetype i = fonts.indexOf(font);
    if (i >= 0)
        return int(i);
    fonts.append(font);
    return int(fonts.size() - 1);
}
