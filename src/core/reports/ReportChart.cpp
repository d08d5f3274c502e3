/*
 * Draws bar and line series into a ReportPicture and attaches the same figures to it as a table.
 * draw finds the largest value of each axis, chooses the ticks from it and scales heights to the
 * top tick, so the ticks must be settled before any bar, line or point is placed. Shapes are added
 * back to front: grid, bars, lines with their points, then axes and category labels. ticks serves
 * a lone axis, ticksOfCount a pair that shares gridlines.
 */
#include "ReportChart.h"

#include "modFunctions.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ReportChart {

namespace {

const QColor kGrid(0xD9, 0xD9, 0xD9);
const QColor kAxis(0x40, 0x40, 0x40);
const QColor kLabel(0x40, 0x40, 0x40);

FontFace arial(qreal points, bool bold = false)
{
    return FontFace{QStringLiteral("Arial"), points, bold};
}

// The round steps of an axis, smallest first, up to one that reaches `maximum` in `count` steps.
double roundStep(double maximum, Scale scale, int count)
{
    count = std::max(1, count);
    if (scale == Scale::Seconds) {
        static constexpr double kSteps[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                            600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
        // Steps that read well as times. For a maximum of 1000 seconds in 5 steps, 120 reaches
        // only 600, so 300 is taken and the axis could go to 1500.
        for (const double step : kSteps) {
            if (step * count >= maximum)
                return step;
        }
        // Beyond a day a step: whole days, by the steps of counts.
        return 86400 * roundStep(std::ceil(maximum / 86400), Scale::Count, count);
    }
    // Tries 1, 2, 5, 10, 20, 50 and so on. A maximum of 37 in 5 steps gives 10, since 5 reaches
    // only 25. The result is at least 1, even for a maximum of 0, so callers can divide by it.
    for (double power = 1;; power *= 10) {
        for (const double m : {1.0, 2.0, 5.0}) {
            if (m * power * count >= maximum)
                return m * power;
        }
    }
}

QList<double> ticksOf(double step, int count)
{
    QList<double> out;
    for (int i = 0; i <= count; ++i)
        out << step * i;
    return out;
}

} // namespace

QList<double> ticks(double maximum, Scale scale, int most)
{
    // `most` counts the tick at zero too, hence one step fewer.
    const int steps = std::max(1, most - 1);
    const double step = roundStep(std::max(0.0, maximum), scale, steps);
    // Drops steps the maximum does not need: 37 with a step of 10 ends at 40, not 50. The 1e-9
    // keeps a rounding error just above a whole number from adding a step, and a maximum of 0
    // still gets one step.
    const int count = std::max(1, int(std::ceil(maximum / step - 1e-9)));
    return ticksOf(step, count);
}

QList<double> ticksOfCount(double maximum, Scale scale, int count)
{
    // Unlike ticks, this keeps all the steps: 37 in 5 steps runs to 50. Two axes given the same
    // count therefore get equally many ticks.
    count = std::max(1, count);
    return ticksOf(roundStep(std::max(0.0, maximum), scale, count), count);
}

QString valueText(double value, Scale scale)
{
    if (scale == Scale::Seconds)
        return modFunctions::FormatCallLength(qint64(std::llround(value)));
    // A fixed locale, so 12345 reads 12,345 whatever the machine's own settings.
    QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    return locale.toString(qint64(std::llround(value)));
}

ReportPicture draw(const Chart &chart)
{
    ReportPicture picture(chart.size);
    const int width = chart.size.width();
    const int height = chart.size.height();
    const qsizetype n = chart.categories.size();
    bool hasRight = false;
    double leftMax = 0;
    double rightMax = 0;
    for (const Series &s : chart.series) {
        hasRight = hasRight || s.rightAxis;
        // Each series raises the maximum of its own axis only. Both start at 0, so negative values
        // never move them.
        double &maximum = s.rightAxis ? rightMax : leftMax;
        for (const std::optional<double> &v : s.values) {
            if (v)
                maximum = std::max(maximum, *v);
        }
    }

    // The figures, for the formats that hold no drawings.
    ReportPicture::Table table;
    table.title = chart.title;
    table.heads << chart.categoryTitle;
    for (const Series &s : chart.series)
        table.heads << s.name;
    for (qsizetype i = 0; i < n; ++i) {
        // Without an entry in tableCategories the row takes the label of the axis.
        QStringList row{chart.tableCategories.value(i, chart.categories.at(i))};
        for (const Series &s : chart.series) {
            // A series shorter than the categories yields empty values here and in the loops
            // below, so it counts as having gaps. In the table a gap is an empty text, not a 0.
            const std::optional<double> v = s.values.value(i);
            row << (v ? valueText(*v, s.rightAxis ? chart.rightScale : chart.leftScale) : QString());
        }
        table.rows << row;
    }
    picture.setTable(table);

    picture.addText(QRect(0, 0, width, 300), chart.title, arial(11, true), Qt::AlignLeft | Qt::AlignVCenter,
                    Qt::black, QStringLiteral("title"));

    // The right margin widens when a second axis needs room for its tick labels. The 560 below the
    // plot holds the category labels (70 to 290 under it) and the category title (from 310).
    const int left = 900;
    const int right = width - (hasRight ? 900 : 250);
    const int top = 760;
    const int bottom = height - 560;
    const int plotHeight = bottom - top;

    // The legend: a swatch and the name of each series, left to right.
    int x = left;
    for (const Series &s : chart.series) {
        const int mid = 470;
        if (s.kind == Series::Kind::Bars) {
            picture.addRect(QRect(x, mid - 70, 220, 140), s.colour, QStringLiteral("legend"));
        } else {
            picture.addPolyline(QPolygon({QPoint(x, mid), QPoint(x + 220, mid)}), s.colour, 30,
                                QStringLiteral("legend"));
            picture.addEllipse(QRect(x + 65, mid - 45, 90, 90), s.colour, QStringLiteral("legend"));
        }
        const QString name = s.name + (hasRight ? (s.rightAxis ? QStringLiteral(" (right axis)")
                                                               : QStringLiteral(" (left axis)"))
                                                : QString());
        // The width is estimated from the number of characters, without font metrics: 5 letters
        // give 545, so the next swatch starts 1045 further right.
        const int textWidth = int(name.size()) * 85 + 120;
        picture.addText(QRect(x + 300, mid - 120, textWidth, 240), name, arial(8), Qt::AlignLeft | Qt::AlignVCenter,
                        kLabel, QStringLiteral("legend"));
        x += 300 + textWidth + 200;
    }

    // Value axes: the left one's round ticks; with a right axis, both get the
    // number of steps (4 to 6) at which their tops waste the least height, so
    // one set of gridlines serves both.
    QList<double> leftTicks = ticks(leftMax, chart.leftScale);
    QList<double> rightTicks;
    if (hasRight) {
        // The axis top relative to the maximum: 37 costs 40/37 in 4 steps but 50/37 in 5. An axis
        // without positive values costs the same for each count, so the other one decides.
        const auto waste = [](double maximum, Scale scale, int count) {
            const double top = roundStep(maximum, scale, count) * count;
            return maximum > 0 ? top / maximum : 1.0;
        };
        int best = 4;
        double least = std::numeric_limits<double>::max();
        for (int count = 4; count <= 6; ++count) {
            const double w = waste(leftMax, chart.leftScale, count) + waste(rightMax, chart.rightScale, count);
            // The small margin makes a tie keep the lower count.
            if (w < least - 1e-9) {
                least = w;
                best = count;
            }
        }
        leftTicks = ticksOfCount(leftMax, chart.leftScale, best);
        rightTicks = ticksOfCount(rightMax, chart.rightScale, best);
    }
    // With a right axis both lists have this many steps, which lets the loop below index them
    // together.
    const int steps = int(leftTicks.size()) - 1;
    const double leftTop = leftTicks.last();
    const double rightTop = hasRight ? rightTicks.last() : 1;
    // y grows downwards, so 0 lies on `bottom` and the top tick on `top`. With a plot height of
    // 2000, the value 20 on an axis to 40 sits 1000 above the bottom.
    const auto yOf = [&](double value, double axisTop) {
        return bottom - int(std::lround(value / axisTop * plotHeight));
    };
    for (int i = 0; i <= steps; ++i) {
        const int y = yOf(leftTicks.at(i), leftTop);
        // No gridline at zero, where the category axis is drawn later.
        if (i > 0)
            picture.addPolyline(QPolygon({QPoint(left, y), QPoint(right, y)}), kGrid, 10, QStringLiteral("grid"));
        picture.addText(QRect(0, y - 110, left - 90, 220), valueText(leftTicks.at(i), chart.leftScale), arial(7.5),
                        Qt::AlignRight | Qt::AlignVCenter, kLabel, QStringLiteral("tick"));
        if (hasRight)
            picture.addText(QRect(right + 90, y - 110, width - right - 90, 220),
                            valueText(rightTicks.at(i), chart.rightScale), arial(7.5), Qt::AlignLeft | Qt::AlignVCenter,
                            kLabel, QStringLiteral("tick"));
    }

    // Bars first, lines over them.
    const double band = n > 0 ? double(right - left) / double(n) : 0;
    // Each centre is rounded from the exact band width, so rounding errors do not add up across
    // the plot.
    const auto centre = [&](qsizetype i) { return left + int(std::lround(band * (double(i) + 0.5))); };
    for (const Series &s : chart.series) {
        if (s.kind != Series::Kind::Bars)
            continue;
        const double axisTop = s.rightAxis ? rightTop : leftTop;
        // Bars fill 60% of their band, 300 of 500, but stay at least 15 wide when the categories
        // are many.
        const int barWidth = std::max(15, int(band * 0.6));
        for (qsizetype i = 0; i < n; ++i) {
            const std::optional<double> v = s.values.value(i);
            if (!v || *v <= 0)
                continue;
            const int y = yOf(*v, axisTop);
            picture.addRect(QRect(centre(i) - barWidth / 2, y, barWidth, bottom - y), s.colour, QStringLiteral("bar"));
        }
    }
    for (const Series &s : chart.series) {
        if (s.kind != Series::Kind::Line)
            continue;
        const double axisTop = s.rightAxis ? rightTop : leftTop;
        // A day or hour without a figure breaks the line.
        QPolygon run;
        const auto endRun = [&] {
            // A run of one point makes no line; it is left to the points drawn below.
            if (run.size() > 1)
                picture.addPolyline(run, s.colour, 30, QStringLiteral("line"));
            run.clear();
        };
        for (qsizetype i = 0; i < n; ++i) {
            const std::optional<double> v = s.values.value(i);
            if (!v) {
                endRun();
                continue;
            }
            run << QPoint(centre(i), yOf(*v, axisTop));
        }
        // The last run has no gap after it to end it.
        endRun();
        // Points, where there is room for them; a lone figure shows as its point alone.
        const int dot = band >= 120 ? 90 : band >= 50 ? 50 : 0;
        for (qsizetype i = 0; i < n; ++i) {
            const std::optional<double> v = s.values.value(i);
            // Outside the list value() gives an empty value, so the first and last categories
            // count as having a gap beside them.
            const bool lone = v && !s.values.value(i - 1) && !s.values.value(i + 1);
            const int size = dot > 0 ? dot : lone ? 50 : 0;
            if (v && size > 0)
                picture.addEllipse(QRect(centre(i) - size / 2, yOf(*v, axisTop) - size / 2, size, size), s.colour,
                                   QStringLiteral("point"));
        }
    }

    // Axes over the plot.
    picture.addPolyline(QPolygon({QPoint(left, top - 60), QPoint(left, bottom), QPoint(right, bottom)}), kAxis, 15,
                        QStringLiteral("axis"));
    if (hasRight)
        picture.addPolyline(QPolygon({QPoint(right, bottom), QPoint(right, top - 60)}), kAxis, 15,
                            QStringLiteral("axis"));

    // Category labels, every k-th where they would run together.
    qsizetype longest = 1;
    for (const QString &c : chart.categories)
        longest = std::max(longest, c.size());
    // Also an estimate by character count. Labels of 5 characters get 500; with bands of 250, (500
    // + 60) / 250 rounds up to 3, so every third category is labelled, 750 apart.
    const int labelWidth = int(longest) * 80 + 100;
    // A label's width and a little room, whatever the rounding of the centres.
    const qsizetype every =
        band > 0 ? std::max<qsizetype>(1, qsizetype(std::ceil((labelWidth + 60) / band))) : 1;
    for (qsizetype i = 0; i < n; i += every) {
        picture.addPolyline(QPolygon({QPoint(centre(i), bottom), QPoint(centre(i), bottom + 50)}), kAxis, 15,
                            QStringLiteral("axis"));
        picture.addText(QRect(centre(i) - labelWidth / 2, bottom + 70, labelWidth, 220), chart.categories.at(i),
                        arial(7.5), Qt::AlignHCenter | Qt::AlignVCenter, kLabel, QStringLiteral("category"));
    }
    picture.addText(QRect(left, height - 250, right - left, 230), chart.categoryTitle, arial(8),
                    Qt::AlignHCenter | Qt::AlignVCenter, kLabel, QStringLiteral("category-title"));
    return picture;
}

} // namespace ReportChart
