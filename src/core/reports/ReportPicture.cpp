/*
 * Keeps a drawing as a list of shapes in twips and gives it out in two ways: painted through
 * QPainter, which the PNG export also uses, or written as SVG text. The add methods append shapes,
 * and both outputs walk the list in that order, so a later shape covers an earlier one. The data
 * sits behind a shared pointer that may be null: readers fall back to empty values, while writers
 * go through data(), which creates it, or copies it first when it is shared.
 */
#include "ReportPicture.h"

#include "ReportFonts.h"
#include "ReportHtml.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPen>

namespace {

// Returned by reference when there is no data, so they have to outlive the call.
const QList<ReportPicture::Shape> kNoShapes;
const ReportPicture::Table kNoTable;

// An invalid colour means unpainted, which SVG spells none. name() gives #rrggbb, without the
// alpha.
QString colourText(const QColor &colour)
{
    return colour.isValid() ? colour.name() : QStringLiteral("none");
}

// Starts with a space, so it can follow the tag name directly and leaves no gap when there is no
// role.
QString classAttribute(const QString &role)
{
    return role.isEmpty() ? QString() : QStringLiteral(" class=\"%1\"").arg(htmlText(role));
}

// Where a line of text of this size stands in its box: SVG places text by its
// baseline. The ascent of the report fonts is about four fifths of their size.
int baseline(const ReportPicture::Shape &shape)
{
    // A point is 20 twips, so a 10 point font has size 200. In a box from 0 with height 300 its
    // baseline falls at 160 for top, 260 for bottom and 220 otherwise.
    const double size = shape.font.points * 20;
    const QRect &r = shape.rect;
    if (shape.alignment & Qt::AlignTop)
        return r.top() + int(size * 0.8);
    if (shape.alignment & Qt::AlignBottom)
        return r.bottom() + 1 - int(size * 0.2);
    return r.top() + r.height() / 2 + int(size * 0.35);
}

} // namespace

ReportPicture::ReportPicture(QSize size) : d{std::make_shared<Data>()}
{
    d->size = size;
}

// Has to be called for each change: writing through d directly would also alter the drawing of
// other holders of the same data. After the copy this object is the one owner of its data.
ReportPicture::Data &ReportPicture::data()
{
    if (!d)
        d = std::make_shared<Data>();
    else if (d.use_count() > 1)
        d = std::make_shared<Data>(*d);
    return *d;
}

QSize ReportPicture::size() const
{
    return d ? d->size : QSize();
}

const QList<ReportPicture::Shape> &ReportPicture::shapes() const
{
    return d ? d->shapes : kNoShapes;
}

const ReportPicture::Table &ReportPicture::table() const
{
    return d ? d->table : kNoTable;
}

void ReportPicture::addRect(const QRect &rect, const QColor &fill, const QString &role, const QColor &stroke)
{
    Shape s;
    s.kind = Shape::Kind::Rect;
    s.rect = rect;
    s.fill = fill;
    s.stroke = stroke;
    s.role = role;
    data().shapes << s;
}

void ReportPicture::addPolyline(const QPolygon &points, const QColor &stroke, int width, const QString &role)
{
    Shape s;
    s.kind = Shape::Kind::Polyline;
    s.points = points;
    s.stroke = stroke;
    s.strokeWidth = width;
    s.role = role;
    data().shapes << s;
}

void ReportPicture::addEllipse(const QRect &rect, const QColor &fill, const QString &role)
{
    Shape s;
    s.kind = Shape::Kind::Ellipse;
    s.rect = rect;
    s.fill = fill;
    s.role = role;
    data().shapes << s;
}

// The text colour is kept in stroke, where paint(), svg() and colours() look for it.
void ReportPicture::addText(const QRect &rect, const QString &text, const FontFace &font, Qt::Alignment alignment,
                            const QColor &colour, const QString &role)
{
    Shape s;
    s.kind = Shape::Kind::Text;
    s.rect = rect;
    s.text = text;
    s.font = font;
    s.alignment = alignment;
    s.stroke = colour;
    s.role = role;
    data().shapes << s;
}

// paint() does not draw the table; svg() takes its title.
void ReportPicture::setTable(Table table)
{
    data().table = std::move(table);
}

void ReportPicture::paint(QPainter &painter, const QRectF &target) const
{
    // An empty size would make the scale below divide by zero.
    if (!d || d->size.isEmpty())
        return;
    painter.save();
    painter.translate(target.topLeft());
    // From here on a unit is a twip: a drawing 1440 wide in a target 96 wide is scaled by 1/15.
    // The two directions are scaled apart, so a target of other proportions stretches the drawing.
    painter.scale(target.width() / d->size.width(), target.height() / d->size.height());
    for (const Shape &s : d->shapes) {
        switch (s.kind) {
        case Shape::Kind::Rect:
            painter.setRenderHint(QPainter::Antialiasing, false);
            if (s.fill.isValid())
                painter.fillRect(s.rect, s.fill);
            if (s.stroke.isValid()) {
                painter.setPen(QPen(s.stroke, s.strokeWidth));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(s.rect);
            }
            break;
        case Shape::Kind::Polyline: {
            // Level and upright lines stay crisp; slanted ones are smoothed.
            bool straight = true;
            // The points (0,0), (100,0), (100,50) count as straight; one slanted step turns
            // smoothing on for the whole line.
            for (qsizetype i = 1; i < s.points.size() && straight; ++i)
                straight = s.points.at(i).x() == s.points.at(i - 1).x() || s.points.at(i).y() == s.points.at(i - 1).y();
            painter.setRenderHint(QPainter::Antialiasing, !straight);
            QPen pen(s.stroke.isValid() ? s.stroke : QColor(Qt::black), s.strokeWidth);
            // Flat caps end the line at its last point; Qt's default square cap would run half the
            // width beyond.
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            painter.drawPolyline(s.points);
            break;
        }
        case Shape::Kind::Ellipse:
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(Qt::NoPen);
            painter.setBrush(s.fill.isValid() ? s.fill : QColor(Qt::black));
            painter.drawEllipse(s.rect);
            painter.setBrush(Qt::NoBrush);
            break;
        case Shape::Kind::Text:
            painter.setFont(ReportFonts::twipsFont(s.font));
            painter.setPen(s.stroke.isValid() ? s.stroke : QColor(Qt::black));
            // Text wider than its box runs over the edge instead of being cut.
            painter.drawText(QRectF(s.rect), int(s.alignment) | Qt::TextSingleLine | Qt::TextDontClip, s.text);
            break;
        }
    }
    painter.restore();
}

// The caller's width and height go in as they are and set the shown size, while viewBox keeps the
// coordinates in twips, so shapes are written unscaled.
QString ReportPicture::svg(const QString &width, const QString &height) const
{
    const QSize size = this->size();
    QString out = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                                 "viewBox=\"0 0 %3 %4\">\n")
                      .arg(width, height)
                      .arg(size.width())
                      .arg(size.height());
    if (!table().title.isEmpty())
        out += QStringLiteral("<title>%1</title>\n").arg(htmlText(table().title));
    for (const Shape &s : shapes()) {
        switch (s.kind) {
        case Shape::Kind::Rect:
            out += QStringLiteral("<rect%1 x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\" fill=\"%6\"")
                       .arg(classAttribute(s.role))
                       .arg(s.rect.x())
                       .arg(s.rect.y())
                       .arg(s.rect.width())
                       .arg(s.rect.height())
                       .arg(colourText(s.fill));
            if (s.stroke.isValid())
                out += QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\"").arg(s.stroke.name()).arg(s.strokeWidth);
            out += QStringLiteral("></rect>\n");
            break;
        case Shape::Kind::Polyline: {
            QStringList points;
            points.reserve(s.points.size());
            for (const QPoint &p : s.points)
                points << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
            out += QStringLiteral("<polyline%1 points=\"%2\" fill=\"none\" stroke=\"%3\" stroke-width=\"%4\" "
                                  "stroke-linejoin=\"round\"></polyline>\n")
                       .arg(classAttribute(s.role), points.join(u' '), colourText(s.stroke))
                       .arg(s.strokeWidth);
            break;
        }
        case Shape::Kind::Ellipse:
            out += QStringLiteral("<ellipse%1 cx=\"%2\" cy=\"%3\" rx=\"%4\" ry=\"%5\" fill=\"%6\"></ellipse>\n")
                       .arg(classAttribute(s.role))
                       .arg(s.rect.x() + s.rect.width() / 2.0)
                       .arg(s.rect.y() + s.rect.height() / 2.0)
                       .arg(s.rect.width() / 2.0)
                       .arg(s.rect.height() / 2.0)
                       .arg(colourText(s.fill));
            break;
        case Shape::Kind::Text: {
            int x = s.rect.left();
            QString anchor = QStringLiteral("start");
            // For a box with left 100 and width 200, right-aligned text ends at 300 and centred
            // text has its middle at 200.
            if (s.alignment & Qt::AlignRight) {
                x = s.rect.right() + 1;
                anchor = QStringLiteral("end");
            } else if (s.alignment & Qt::AlignHCenter) {
                x = s.rect.left() + s.rect.width() / 2;
                anchor = QStringLiteral("middle");
            }
            QStringList families;
            // Quotes inside a name are removed, since each name is put in single quotes within a
            // double-quoted attribute.
            for (const QString &family : ReportFonts::candidates(s.font.family))
                families << QStringLiteral("'%1'").arg(QString(family).remove(u'\'').remove(u'"'));
            // Stays unquoted: in quotes it would name a font, not the generic family.
            families << QStringLiteral("sans-serif");
            out += QStringLiteral("<text%1 x=\"%2\" y=\"%3\" text-anchor=\"%4\" font-family=\"%5\" font-size=\"%6\"")
                       .arg(classAttribute(s.role))
                       .arg(x)
                       .arg(baseline(s))
                       .arg(anchor, htmlText(families.join(u',')))
                       .arg(s.font.points * 20);
            if (s.font.bold)
                out += QStringLiteral(" font-weight=\"bold\"");
            if (s.stroke.isValid() && s.stroke != QColor(Qt::black))
                out += QStringLiteral(" fill=\"%1\"").arg(s.stroke.name());
            out += QStringLiteral(">%1</text>\n").arg(htmlText(s.text));
            break;
        }
        }
    }
    return out + QStringLiteral("</svg>\n");
}

QByteArray ReportPicture::png(int dpi) const
{
    const QSize size = this->size();
    if (size.isEmpty())
        return {};
    // At 96 dpi, 2880 by 1440 twips become 192 by 96 pixels; a very thin drawing keeps at least
    // one pixel each way.
    const QSize pixels(qMax(1, qRound(size.width() * dpi / 1440.0)), qMax(1, qRound(size.height() * dpi / 1440.0)));
    QImage image(pixels, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // PNG stores its resolution per metre, and an inch is 0.0254 metres: 96 dpi becomes 3780.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    // A new QImage holds undefined pixels, and the shapes may leave parts of it bare.
    image.fill(Qt::white);
    {
        // The block ends the painter before the image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        paint(painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

// Lists each valid fill and stroke colour once, in order of first use, with a shape's fill before
// its stroke.
QList<QColor> ReportPicture::colours() const
{
    QList<QColor> colours;
    for (const Shape &s : shapes()) {
        for (const QColor &c : {s.fill, s.stroke}) {
            if (c.isValid() && !colours.contains(c))
                colours << c;
        }
    }
    return colours;
}
