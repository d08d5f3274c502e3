/*
 * Writes the laid-out report as one HTML document, with each page a fixed-size block and each
 * placed item a positioned element inside it. pageBlock turns a page's items into elements in
 * their stored order, so a band's fill comes before the texts that lie on it. Texts refer to their
 * font by its index in the plan, and writeReportHtml writes one style rule under the same index.
 * Because output goes through a QSaveFile, a return before commitReportFile leaves the existing
 * file untouched.
 */
#include "ReportHtml.h"

#include "ReportDocument.h"
#include "ReportFonts.h"

#include <QSaveFile>
#include <QTemporaryFile>

#include <cmath>
#include <numbers>

namespace {

// Twips as CSS points (20 twips to the point), without needless decimals.
QString pt(double twips)
{
    // 570 twips give "28.50" and then "28.5"; 200 give "10.00" and then "10". The chopping of
    // zeros stops at the point, so the 0 of 10 stays.
    QString text = QString::number(twips / 20.0, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text + QStringLiteral("pt");
}

// A family name as a quoted CSS string.
QString cssFamily(const QString &family)
{
    QString name = family;
    // These characters could end the quoted string or the style element the name is written into,
    // so they are dropped rather than escaped.
    name.remove(u'"').remove(u'\\').remove(u'<').remove(u'>');
    return u'"' + name + u'"';
}

QString fontRule(int index, const FontFace &face)
{
    QStringList families;
    families << cssFamily(face.family);
    for (const QString &standIn : ReportFonts::candidates(face.family)) {
        if (!families.contains(cssFamily(standIn)))
            families << cssFamily(standIn);
    }
    families << QStringLiteral("sans-serif");
    QString rule =
        QStringLiteral(".f%1{font-family:%2;font-size:%3").arg(index).arg(families.join(u','), pt(face.points * 20));
    if (face.bold)
        rule += QStringLiteral(";font-weight:bold");
    if (face.italic)
        rule += QStringLiteral(";font-style:italic");
    return rule + QStringLiteral("}\n");
}

QString box(const QRect &rect)
{
    return QStringLiteral("left:%1;top:%2;width:%3;height:%4")
        .arg(pt(rect.left()), pt(rect.top()), pt(rect.width()), pt(rect.height()));
}

QString ruleBlock(const PlacedItem &item)
{
    // Class r draws a rule as a box of no height with a top border; a vertical one swaps that for
    // a left border. A slanted one is a horizontal rule of the line's length turned about its
    // first point: from (0,0) to (300,400) it is 500 twips long, "25pt", at 53.130 degrees. With y
    // running downwards, CSS turns clockwise for positive angles, so the atan2 angle needs no
    // change of sign.
    const QLine &l = item.line;
    QString style;
    if (l.dy() == 0) {
        style = QStringLiteral("left:%1;top:%2;width:%3")
                    .arg(pt(std::min(l.x1(), l.x2())), pt(l.y1()), pt(std::abs(l.dx())));
    } else if (l.dx() == 0) {
        style = QStringLiteral("left:%1;top:%2;height:%3;border-top:none;border-left:0.75pt solid")
                    .arg(pt(l.x1()), pt(std::min(l.y1(), l.y2())), pt(std::abs(l.dy())));
    } else {
        const double length = std::hypot(double(l.dx()), double(l.dy()));
        const double degrees = std::atan2(double(l.dy()), double(l.dx())) * 180.0 / std::numbers::pi;
        style = QStringLiteral("left:%1;top:%2;width:%3;transform-origin:0 0;transform:rotate(%4deg)")
                    .arg(pt(l.x1()), pt(l.y1()), pt(length), QString::number(degrees, 'f', 3));
    }
    if (item.color.isValid() && item.color != QColor(Qt::black))
        style += QStringLiteral(";border-color:") + item.color.name();
    return QStringLiteral("<div class=\"r\" style=\"%1\"></div>\n").arg(style);
}

QString textBlock(const PlacedItem &item)
{
    QString style = box(item.rect);
    if (item.alignment & Qt::AlignRight)
        style += QStringLiteral(";text-align:right");
    else if (item.alignment & Qt::AlignHCenter)
        style += QStringLiteral(";text-align:center");
    if (item.color.isValid() && item.color != QColor(Qt::black))
        style += QStringLiteral(";color:") + item.color.name();
    // One arg call fills all three places at once, so a "%1" within the report's text is left as
    // printed.
    return QStringLiteral("<div class=\"t f%1\" style=\"%2\">%3</div>\n")
        .arg(QString::number(item.font), style, htmlText(item.text));
}

QString pageBlock(const PlanPage &page, int number, int top)
{
    QString out = QStringLiteral("<div class=\"page\" id=\"page%1\" style=\"top:%2\">\n").arg(number).arg(pt(top));
    for (const PlacedItem &item : page.items) {
        switch (item.kind) {
        case PlacedItem::Kind::Fill:
            out += QStringLiteral("<div class=\"b\" style=\"%1;background:%2\"></div>\n")
                       .arg(box(item.rect), item.color.name());
            break;
        case PlacedItem::Kind::Line:
            out += ruleBlock(item);
            break;
        case PlacedItem::Kind::Text:
            out += textBlock(item);
            break;
        case PlacedItem::Kind::Picture:
            // Its place inline: the page's style sheet stays as the reports without pictures have it.
            out += QStringLiteral("<div class=\"p\" style=\"position:absolute;%1\">\n").arg(box(item.rect)) +
                   item.picture.svg(QStringLiteral("100%"), QStringLiteral("100%")) + QStringLiteral("</div>\n");
            break;
        }
    }
    return out + QStringLiteral("</div>\n");
}

} // namespace

QString htmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Each character is looked at once, so the ampersand that an escape begins with is not escaped
    // again. Line breaks and tabs are below 0x20 too and become blanks.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '\'':
            out += QStringLiteral("&#39;");
            break;
        default:
            // Control characters are not allowed in HTML text.
            out += c.unicode() < 0x20 ? QChar(u' ') : c;
        }
    }
    return out;
}

Status writeReportHtml(ReportDocument &document, const QString &path)
{
    QSaveFile file(path);
    if (Status opened = layOutAndOpen(document, file); !opened)
        return opened;
    const PagePlan &plan = document.plan();
    const QSize size = plan.pageSize;
    constexpr int kGap = 240; // twips between pages on screen

    // The head names every font the pages use, known once every page is laid
    // out: the pages go to a scratch file first (owner-only, as QTemporaryFile makes it).
    QTemporaryFile pages;
    if (!pages.open())
        return cannotWrite(path, pages.errorString());
    const Status written = forEachPage(document, [&](int page) {
        // Pages are stacked with a gap above each: on a page 16838 twips high, the first starts at
        // 240 and the second at 240 + 17078 = 17318.
        const QByteArray block =
            pageBlock(*plan.page(page), page + 1, kGap + page * (size.height() + kGap)).toUtf8();
        if (pages.write(block) != block.size())
            return cannotWrite(path, pages.errorString());
        return Status::success();
    });
    if (!written)
        return written;

    QString head = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                                  "<meta name=\"generator\" content=\"Quorvel\"/>\n<title>%1</title>\n<style>\n")
                       .arg(htmlText(document.definition().title));
    head += QStringLiteral("body{margin:0;background:#808080}\n");
    // max keeps the page one gap from the left edge when the window is too narrow to centre it;
    // otherwise half the window less half the page centres it.
    head += QStringLiteral(".page{position:absolute;left:max(%1,calc(50% - %2));width:%3;height:%4;overflow:hidden;"
                           "background:#fff;box-shadow:0 0 4pt #404040}\n")
                .arg(pt(kGap), pt(size.width() / 2.0), pt(size.width()), pt(size.height()));
    head += QStringLiteral(".t,.b,.r{position:absolute;margin:0;padding:0}\n"
                           ".t{white-space:pre;line-height:normal}\n"
                           ".r{height:0;border-top:0.75pt solid #000}\n");
    for (int i = 0; i < plan.fonts.size(); ++i)
        head += fontRule(i, plan.fonts.at(i));
    // For print the pages return to the normal flow, so that break-after can act on them. Their
    // top is set in the style attribute, which a plain rule cannot override, hence the !important.
    head += QStringLiteral("@page{size:%1 %2;margin:0}\n"
                           "@media print{body{background:none}.page{position:relative;top:auto!important;left:0;"
                           "box-shadow:none;break-after:page}}\n")
                .arg(pt(size.width()), pt(size.height()));
    head += QStringLiteral("</style>\n</head>\n<body>\n");
    QByteArray bytes = head.toUtf8();
    if (file.write(bytes) != bytes.size())
        return cannotWrite(path, file.errorString());
    if (Status copied = appendScratch(pages, file, path); !copied)
        return copied;
    bytes = QByteArrayLiteral("</body>\n</html>\n");
    if (file.write(bytes) != bytes.size())
        return cannotWrite(path, file.errorString());
    return commitReportFile(file, path);
}
