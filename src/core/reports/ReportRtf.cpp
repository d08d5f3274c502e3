/*
 * Turns a laid-out report into RTF in two stages. Page by page, the printed lines become
 * paragraphs in a scratch file, while the font index and colour table that the page writer refers
 * to keep growing. Then the head with the finished tables goes into the target file, followed by
 * the scratch pages, the closing brace and the commit. Vertical places come from a running cursor
 * in twips: a paragraph's space before is the gap between the cursor and its line's top.
 */
#include "ReportRtf.h"

#include "ReportDocument.h"
#include "ReportLines.h"

#include <QHash>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>

namespace {

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

// The colour table: index 0 is the reader's automatic colour, so ours start at 1.
class ColourTable
{
public:
    int index(const QColor &colour)
    {
        // Alpha is masked off, so colours that differ only in transparency share an entry.
        const QRgb rgb = colour.rgb() & 0xFFFFFF;
        auto it = m_index.constFind(rgb);
        if (it != m_index.cend())
            return it.value();
        m_colours << rgb;
        // The size after appending is the index: the first colour gets 1.
        const int i = int(m_colours.size());
        m_index.insert(rgb, i);
        return i;
    }

    QByteArray rtf() const
    {
        // The lone semicolon is entry 0, the automatic colour.
        QByteArray out = "{\\colortbl;";
        for (const QRgb rgb : m_colours)
            out += "\\red" + number(qRed(rgb)) + "\\green" + number(qGreen(rgb)) + "\\blue" + number(qBlue(rgb)) + ';';
        return out + "}\n";
    }

private:
    QList<QRgb> m_colours;
    QHash<QRgb, int> m_index;
};

// Where the text of an item starts, ends or centres, in twips from the left margin.
struct TabStop
{
    int position{0};
    QByteArray kind; // "" left, "\\tqr" right, "\\tqc" centre
};

TabStop stopFor(const PlacedItem &item, int originX)
{
    const QRect &r = item.rect;
    // Left plus width, as QRect::right() is one less. With the margin at 720, a box at 2160 that
    // is 1440 wide gives 1440 for left, 2160 for centre and 2880 for right.
    if (item.alignment & Qt::AlignRight)
        return {r.left() + r.width() - originX, QByteArrayLiteral("\\tqr")};
    if (item.alignment & Qt::AlignHCenter)
        return {r.left() + r.width() / 2 - originX, QByteArrayLiteral("\\tqc")};
    return {r.left() - originX, {}};
}

// A stop closer than this to the margin is the margin itself: no tab needed.
constexpr int kAtMargin = 15;
// Pictures go into the file as PNG images of this resolution.
constexpr int kPictureDpi = 150;

class RtfPageWriter
{
public:
    // Keeps references only. The caller must enter a page's fonts before page() runs, because a
    // family missing from the index silently becomes font 0; colours may still be added while
    // writing.
    RtfPageWriter(const PagePlan &plan, const ReportDefinition &def, ColourTable &colours,
                  const QHash<QString, int> &fontIndex)
        : m_plan{plan}, m_def{def}, m_colours{colours}, m_fontIndex{fontIndex}
    {
    }

    QByteArray page(int number)
    {
        const PlanPage &page = *m_plan.page(number);
        QByteArray out;
        // The body starts at the top margin, the same value the head gives as \margt. Each line's
        // writer moves the cursor on past its paragraph.
        int cursor = m_def.marginTop;
        for (const PrintedLine &line : printedLines(page)) {
            if (line.rule)
                out += rule(page, line, cursor);
            else if (line.picture)
                out += picture(page, line, cursor);
            else
                out += textLine(page, line, cursor);
        }
        return out;
    }

private:
    QByteArray shading(const PlanPage &page, const PrintedLine &line)
    {
        const QColor &background = page.bands.at(line.band).background;
        return background.isValid() ? "\\cbpat" + number(m_colours.index(background)) : QByteArray();
    }

    QByteArray rule(const PlanPage &page, const PrintedLine &line, int &cursor)
    {
        // Only a level rule can be a paragraph border; a slanted one is left out.
        const PlacedItem &item = page.items.at(line.items.first());
        if (item.line.dy() != 0)
            return {};
        constexpr int kHeight = 15;
        // The ends may come in either order, and a rule that reaches into a margin is cut off
        // there, as the indents never go below 0.
        const int left = std::max(0, std::min(item.line.x1(), item.line.x2()) - m_def.marginLeft);
        const int right =
            std::max(0, m_plan.pageSize.width() - m_def.marginRight - std::max(item.line.x1(), item.line.x2()));
        // The thin paragraph ends at the line's top, so its bottom border is drawn from there.
        // With the cursor at 1000 and the top at 1200, before is 185 and the cursor ends at 1215.
        const int before = std::max(0, line.top - kHeight - cursor);
        // The border adds its own width under the paragraph.
        cursor += before + 2 * kHeight;
        const QColor colour = item.color.isValid() ? item.color : QColor(Qt::black);
        return "\\pard\\plain\\sb" + number(before) + "\\sa0\\sl-" + number(kHeight) + "\\slmult0\\li" + number(left) +
               "\\ri" + number(right) + shading(page, line) + "\\brdrb\\brdrs\\brdrw15\\brsp0\\brdrcf" +
               number(m_colours.index(colour)) + "\\fs2\\par\n";
    }

    // A paragraph holding the picture as a PNG image at its printed size.
    QByteArray picture(const PlanPage &page, const PrintedLine &line, int &cursor)
    {
        const PlacedItem &item = page.items.at(line.items.first());
        const QByteArray png = item.picture.png(kPictureDpi);
        // The cursor stays put, so the next line's gap takes in the space of the picture left out.
        if (png.isEmpty())
            return {};
        const QSize size = item.picture.size();
        const int before = std::max(0, line.top - cursor);
        cursor += before + item.rect.height();
        // No \sl here: an exact line height would cut the picture off. \picw and \pich are pixels
        // (7200 twips at 150 dpi make 750), the goal sizes are the printed twips.
        QByteArray out = "\\pard\\plain\\sb" + number(before) + "\\sa0\\li" +
                         number(std::max(0, item.rect.left() - m_def.marginLeft)) + shading(page, line) +
                         "{\\pict\\pngblip\\picw" + number(qRound(size.width() * kPictureDpi / 1440.0)) + "\\pich" +
                         number(qRound(size.height() * kPictureDpi / 1440.0)) + "\\picwgoal" +
                         number(item.rect.width()) + "\\pichgoal" + number(item.rect.height()) + '\n';
        const QByteArray hex = png.toHex();
        for (qsizetype at = 0; at < hex.size(); at += 128)
            out += hex.mid(at, 128) + '\n';
        return out + "}\\par\n";
    }

    QByteArray textLine(const PlanPage &page, const PrintedLine &line, int &cursor)
    {
        // At least 1, because \sl0 would mean automatic spacing; a negative \sl means exactly that
        // height.
        const int height = std::max(1, line.bottom - line.top);
        // A line that starts above the cursor follows without a gap, and later gaps shrink to make
        // up for it. With the cursor at 1000, a line from 950 to 1150 moves it to 1200, so a line
        // at 1300 gets 100 before it.
        const int before = std::max(0, line.top - cursor);
        cursor += before + height;
        QByteArray stops;
        QByteArray runs;
        // Below 0, so that a first right or centre stop at position 0 still counts as new.
        int lastStop = -1;
        bool first = true;
        for (int i : line.items) {
            const PlacedItem &item = page.items.at(i);
            const TabStop stop = stopFor(item, m_def.marginLeft);
            if (first && stop.kind.isEmpty() && stop.position < kAtMargin) {
                lastStop = 0;
            } else if (stop.position > lastStop) {
                // Each \tab jumps to the next stop, so stops must rise in step with the tabs.
                // After a right stop at 2880, a left item also at 2880 fails the test and gets a
                // blank instead.
                stops += stop.kind + "\\tx" + number(stop.position);
                runs += "\\tab";
                lastStop = stop.position;
            } else {
                // No room for a stop of its own: it follows the text before it.
                runs += ' ';
            }
            first = false;
            runs += run(item);
        }
        return "\\pard\\plain\\sb" + number(before) + "\\sa0\\sl-" + number(height) + "\\slmult0" +
               shading(page, line) + stops + runs + "\\par\n";
    }

    QByteArray run(const PlacedItem &item)
    {
        // The braces keep font, bold, italic and colour from running on into the next item.
        QByteArray out = "{";
        if (item.font >= 0 && item.font < m_plan.fonts.size()) {
            const FontFace &face = m_plan.fonts.at(item.font);
            // \fs counts half points: 9 points give 18, and 8.25 give 16.5, rounded to 17.
            out += "\\f" + number(m_fontIndex.value(face.family)) + "\\fs" + number(std::lround(face.points * 2));
            if (face.bold)
                out += "\\b";
            if (face.italic)
                out += "\\i";
        }
        out += "\\cf" + number(m_colours.index(item.color.isValid() ? item.color : QColor(Qt::black)));
        // The blank ends the control word and is not shown; without it, a text starting with a
        // digit would be read as part of the colour number.
        return out + ' ' + rtfText(item.text) + '}';
    }

    const PagePlan &m_plan;
    const ReportDefinition &m_def;
    ColourTable &m_colours;
    const QHash<QString, int> &m_fontIndex;
};

} // namespace

QByteArray rtfText(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u < 0x20) {
            out += ' ';
        } else if (u < 0x80) {
            out += char(u);
        } else {
            // The signed cast turns U+FF01 (65281) into -255. A character beyond U+FFFF takes two
            // escapes, one for each surrogate.
            out += "\\u" + number(qint16(u)) + '?';
        }
    }
    return out;
}

Status writeReportRtf(ReportDocument &document, const QString &path)
{
    QSaveFile file(path);
    if (Status opened = layOutAndOpen(document, file); !opened)
        return opened;
    const PagePlan &plan = document.plan();
    const ReportDefinition &def = document.definition();

    // The font and colour tables go before the pages and name all they use:
    // the pages go to a scratch file first (owner-only, as QTemporaryFile makes
    // it), and each page's colours join the table, in the order they stand on
    // it, before the page is written.
    QTemporaryFile pages;
    if (!pages.open())
        return cannotWrite(path, pages.errorString());
    QHash<QString, int> fontIndex;
    qsizetype fontsSeen = 0;
    ColourTable colours;
    // Black comes first, as entry 1: it stands in for items without a valid colour.
    colours.index(Qt::black);
    RtfPageWriter writer(plan, def, colours, fontIndex);
    const Status written = forEachPage(document, [&](int number) {
        // Goes on from where the page before stopped, so only fonts new to the plan are looked at.
        // Faces of one family share an index.
        for (; fontsSeen < plan.fonts.size(); ++fontsSeen) {
            const QString &family = plan.fonts.at(fontsSeen).family;
            if (!fontIndex.contains(family))
                fontIndex.insert(family, int(fontIndex.size()));
        }
        const PlanPage &page = *plan.page(number);
        // This settles the order of the entries only; a colour passed over here is still added
        // when the writer meets it.
        for (const PlacedBand &band : page.bands) {
            if (band.background.isValid())
                colours.index(band.background);
        }
        for (const PlacedItem &item : page.items) {
            if (item.kind != PlacedItem::Kind::Fill && item.color.isValid())
                colours.index(item.color);
        }
        QByteArray bytes = writer.page(number);
        // The break goes before every page but the first, so no empty page follows the last.
        if (number > 0)
            bytes.prepend("\\page\n");
        if (pages.write(bytes) != bytes.size())
            return cannotWrite(path, pages.errorString());
        return Status::success();
    });
    if (!written)
        return written;

    QByteArray fonts = "{\\fonttbl";
    // The indexes run from 0 without gaps, so every slot is filled and a family's place in the
    // list is its \f number.
    QList<QString> families(fontIndex.size());
    for (auto it = fontIndex.cbegin(); it != fontIndex.cend(); ++it)
        families[it.value()] = it.key();
    for (qsizetype i = 0; i < families.size(); ++i)
        fonts += "{\\f" + number(i) + "\\fnil\\fcharset0 " + rtfText(families.at(i)) + ";}";
    fonts += "}\n";

    QByteArray head = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n" + fonts + colours.rtf();
    head += "{\\*\\generator Quorvel;}{\\info{\\title " + rtfText(def.title) + "}}\n";
    head += "\\paperw" + number(plan.pageSize.width()) + "\\paperh" + number(plan.pageSize.height()) + "\\margl" +
            number(def.marginLeft) + "\\margr" + number(def.marginRight) + "\\margt" + number(def.marginTop) +
            "\\margb" + number(def.marginBottom) + "\\viewkind1\n\\sectd\n";
    if (file.write(head) != head.size())
        return cannotWrite(path, file.errorString());
    if (Status copied = appendScratch(pages, file, path); !copied)
        return copied;
    // Closes the group that the head opened with {\rtf1.
    if (file.write("}\n") != 2)
        return cannotWrite(path, file.errorString());
    return commitReportFile(file, path);
}
