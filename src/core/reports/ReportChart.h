#pragma once

#include "ReportPicture.h"

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// Charts for reports, drawn as a ReportPicture: bars and lines over a row of
// categories, a value axis on the left and, for a second kind of figure, one on
// the right, round ticks with gridlines, category labels thinned out where they
// would run together, and a legend under the title. The picture's table holds
// the figures: one row per category, one column per series.
namespace ReportChart {

// How an axis counts and writes its ticks.
enum class Scale {
    Count,   // whole numbers: 0, 5, 10; "1,200"
    Seconds, // lengths of time: ticks at round times, written as minutes and seconds ("2:30")
};

struct Series
{
    enum class Kind { Bars, Line };

    QString name;
    Kind kind{Kind::Line};
    QList<std::optional<double>> values; // one per category; none: no figure (a gap in a line)
    QColor colour;
    bool rightAxis{false};
};

struct Chart
{
    QString title;
    QSize size{9638, 3800}; // twips
    QString categoryTitle;  // under the labels, and the first column of the table
    QStringList categories;
    // The categories as the table names them (e.g. "10:00-10:59" for "10"); the labels when empty.
    QStringList tableCategories;
    QList<Series> series;
    Scale leftScale{Scale::Count};
    Scale rightScale{Scale::Seconds};
};

// The chart as a picture of chart.size.
ReportPicture draw(const Chart &chart);

// Round ticks from 0 up to at least `maximum`, at most `most` of them counting 0
// (the fewest that reach the maximum when the steps allow): steps of 1, 2 or 5
// times a power of ten for counts (never below 1), of round times for seconds.
QList<double> ticks(double maximum, Scale scale, int most = 6);
// Ticks of `count` steps reaching at least `maximum`, with the smallest round
// step that does: a right axis has as many steps as the left, so one set of
// gridlines serves both.
QList<double> ticksOfCount(double maximum, Scale scale, int count);
// A tick's or figure's text: "1,200" for a count, "2:30" for seconds.
QString valueText(double value, Scale scale);

} // namespace ReportChart
