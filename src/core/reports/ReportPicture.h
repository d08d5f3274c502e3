#pragma once

#include "ReportModel.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMetaType>
#include <QPolygon>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class QPainter;
class QRectF;

// A drawing on a report page (a chart): a short list of shapes in its own
// twips, (0, 0) at its top left corner, and the figures it shows as a small
// table. Painted by the page painter (preview, printing, PDF, TIFF), written
// as SVG into HTML and as a PNG picture into RTF; a spreadsheet or plain text
// gets the table instead. Copies share the shapes.
class ReportPicture
{
public:
    struct Shape
    {
        enum class Kind { Rect, Polyline, Ellipse, Text };

        Kind kind{Kind::Rect};
        QString role; // what the shape stands for ("bar", "axis", a series name); SVG class
        QRect rect;   // rectangle, ellipse, text box
        QPolygon points;
        QColor fill;   // rectangle, ellipse; invalid: none
        QColor stroke; // outline, line or text colour; invalid: none
        int strokeWidth{15};
        QString text;
        FontFace font;
        Qt::Alignment alignment{Qt::AlignLeft | Qt::AlignVCenter};
    };

    // The figures behind the drawing: a title, column titles and rows of texts.
    struct Table
    {
        QString title;
        QStringList heads;
        QList<QStringList> rows;
    };

    ReportPicture() = default;
    explicit ReportPicture(QSize size);

    bool isNull() const { return !d; }
    QSize size() const;
    const QList<Shape> &shapes() const;
    const Table &table() const;

    void addRect(const QRect &rect, const QColor &fill, const QString &role = {}, const QColor &stroke = {});
    void addPolyline(const QPolygon &points, const QColor &stroke, int width, const QString &role = {});
    void addEllipse(const QRect &rect, const QColor &fill, const QString &role = {});
    void addText(const QRect &rect, const QString &text, const FontFace &font, Qt::Alignment alignment,
                 const QColor &colour = Qt::black, const QString &role = {});
    void setTable(Table table);

    // Paints the drawing into `target` (in the painter's coordinates), scaled from size().
    void paint(QPainter &painter, const QRectF &target) const;
    // The drawing as an SVG element, viewBox in twips, `width` and `height` as given (CSS lengths);
    // every element has an end tag, so an HTML reader that knows no SVG reads it too.
    QString svg(const QString &width, const QString &height) const;
    // The drawing as a PNG image at `dpi` dots per inch, on white.
    QByteArray png(int dpi) const;
    // Every colour the drawing uses.
    QList<QColor> colours() const;

    friend bool operator==(const ReportPicture &a, const ReportPicture &b) { return a.d == b.d; }

private:
    struct Data
    {
        QSize size;
        QList<Shape> shapes;
        Table table;
    };
    Data &data();

    std::shared_ptr<Data> d;
};

Q_DECLARE_METATYPE(ReportPicture)
