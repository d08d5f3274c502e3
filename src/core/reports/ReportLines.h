#pragma once

#include "PagePlan.h"

#include <QList>

// A page of the plan read as lines of print, the way the text and RTF writers
// need it: band by band, top to bottom, the text items that stand at about the
// same height gathered into one line, left to right. A rule (a line item) and a
// picture are lines of their own.
struct PrintedLine
{
    int band{-1};     // index into the page's bands
    int top{0};       // twips from the page's top
    int bottom{0};    // one past the lowest twip of its items
    bool rule{false};    // a rule: items holds the one line item
    bool picture{false}; // a picture: items holds the one picture item
    QList<int> items; // indexes into the page's items, left to right
};

QList<PrintedLine> printedLines(const PlanPage &page);
