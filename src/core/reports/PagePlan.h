#pragma once

#include "ReportModel.h"
#include "ReportPicture.h"

#include <QColor>
#include <QLine>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

// The laid-out report: per page, the bands as placed and every item in page
// coordinates (twips from the page's top left corner). Painting, printing and
// the file writers all read this one plan.

struct PlacedBand
{
    BandKind kind{BandKind::Detail};
    QString name;
    int top{0};
    int height{0};
    QColor background;
    int firstItem{0}; // its items in the page's list: firstItem .. firstItem + itemCount - 1
    int itemCount{0};
};

struct PlacedItem
{
    enum class Kind { Text, Line, Fill, Picture };

    Kind kind{Kind::Text};
    QString name;
    QRect rect; // text, fill and picture
    QLine line; // line
    QString text;
    int font{-1}; // index into PagePlan::fonts
    Qt::Alignment alignment{Qt::AlignLeft};
    QColor color;
    int band{-1}; // index into the page's bands
    ReportPicture picture;
};

struct PlanPage
{
    QList<PlacedBand> bands;
    QList<PlacedItem> items;
};

struct PagePlan
{
    QSize pageSize;
    QList<FontFace> fonts; // each font once; items refer to them by index
    // The pages held: page firstPage + i is pages[i]. An export that writes pages
    // as they are laid out lets go of those written, so firstPage moves on.
    QList<PlanPage> pages;
    int firstPage{0};

    int fontIndex(const FontFace &font);
    // Pages laid out so far, those let go included.
    int pageCount() const { return firstPage + int(pages.size()); }
    // A page (from 0) while it is held; null before firstPage or past the last.
    const PlanPage *page(int number) const
    {
        const int i = number - firstPage;
        return i >= 0 && i < pages.size() ? &pages.at(i) : nullptr;
    }
};
