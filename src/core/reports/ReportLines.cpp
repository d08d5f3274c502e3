/*
 * Turns one page of the plan into lines of print, one band at a time, so items of different bands
 * never share a line. Rules and pictures become lines as they are met, while texts are collected,
 * sorted by height and then joined into lines. The result holds indexes into the page's items, so
 * it is of use only together with that page.
 */
#include "ReportLines.h"

#include <algorithm>

QList<PrintedLine> printedLines(const PlanPage &page)
{
    QList<PrintedLine> lines;
    for (qsizetype b = 0; b < page.bands.size(); ++b) {
        const PlacedBand &band = page.bands.at(b);
        QList<int> texts;
        QList<PrintedLine> bandLines;
        for (int i = band.firstItem; i < band.firstItem + band.itemCount && i < page.items.size(); ++i) {
            const PlacedItem &item = page.items.at(i);
            if (item.kind == PlacedItem::Kind::Text && !item.text.isEmpty()) {
                texts << i;
            } else if (item.kind == PlacedItem::Kind::Line) {
                PrintedLine rule;
                rule.band = int(b);
                rule.top = std::min(item.line.y1(), item.line.y2());
                // The bottom is exclusive: a level rule at y 300 gives top 300 and bottom 301.
                rule.bottom = std::max(item.line.y1(), item.line.y2()) + 1;
                rule.rule = true;
                rule.items << i;
                bandLines << rule;
            } else if (item.kind == PlacedItem::Kind::Picture) {
                PrintedLine picture;
                picture.band = int(b);
                picture.top = item.rect.top();
                picture.bottom = item.rect.top() + item.rect.height();
                picture.picture = true;
                picture.items << i;
                bandLines << picture;
            }
        }
        // Sorted top first, so the item that opens a line is its highest and no later one stands
        // above it.
        std::stable_sort(texts.begin(), texts.end(), [&page](int l, int r) {
            const QRect &a = page.items.at(l).rect;
            const QRect &c = page.items.at(r).rect;
            return a.top() != c.top() ? a.top() < c.top() : a.left() < c.left();
        });
        // An item joins the line while it starts above the middle of the
        // line's first item: fields of one row share a top, but a label of a
        // larger font may sit a little lower on the same line.
        for (int i : texts) {
            const QRect &rect = page.items.at(i).rect;
            PrintedLine *line = nullptr;
            for (PrintedLine &l : bandLines) {
                if (l.rule || l.picture || l.items.isEmpty())
                    continue;
                const QRect &first = page.items.at(l.items.first()).rect;
                // With a first item at top 100 and height 240, tops 100 to 219 join and 220 opens
                // a new line.
                if (rect.top() >= first.top() && rect.top() < first.top() + std::max(1, first.height() / 2))
                    line = &l;
            }
            if (!line) {
                PrintedLine l;
                l.band = int(b);
                l.top = rect.top();
                l.bottom = rect.top();
                bandLines << l;
                line = &bandLines.last();
            }
            line->items << i;
            line->bottom = std::max(line->bottom, rect.top() + rect.height());
        }
        // Sorting by left edge waits until all texts are placed, since the test above measures
        // against the item that opened the line.
        for (PrintedLine &l : bandLines) {
            if (!l.rule && !l.picture)
                std::stable_sort(l.items.begin(), l.items.end(), [&page](int x, int y) {
                    return page.items.at(x).rect.left() < page.items.at(y).rect.left();
                });
        }
        // On equal tops, rules and pictures come before texts, as they were gathered first.
        std::stable_sort(bandLines.begin(), bandLines.end(),
                         [](const PrintedLine &x, const PrintedLine &y) { return x.top < y.top; });
        lines << bandLines;
    }
    return lines;
}
