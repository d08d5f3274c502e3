#include "ReportExcel.h"

#include "Biff8Writer.h"
#include "ReportDocument.h"
#include "platform/PrivateFiles.h"

#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace {

// Left edges closer than this (an eighth of an inch) are one column: titles
// indented a little stay above the column they head.
constexpr int kColumnSnap = 180;
// Twips per character of Excel's default font, for column widths.
constexpr int kTwipsPerChar = 105;

// A cell of a picture's table has no font of the plan: these stand for Arial 9.
constexpr int kTableFont = -1;
constexpr int kTableHeadFont = -2;

struct Cell
{
    int column;
    QString text;
    int font;
};

// The columns: each distinct left edge of a text, over the whole report, in
// order; and the column of every left edge used.
struct Columns
{
    QList<int> edges;
    QHash<int, int> ofLeft;

    int of(int left) const { return std::min(ofLeft.value(left), Biff8::kMaxColumns - 1); }
};

Columns columnsOf(const PagePlan &plan)
{
    QList<int> lefts;
    for (const PlanPage &page : plan.pages) {
        for (const PlacedItem &item : page.items) {
            if (item.kind == PlacedItem::Kind::Text || item.kind == PlacedItem::Kind::Picture)
                lefts << item.rect.left();
        }
    }
    std::sort(lefts.begin(), lefts.end());
    lefts.erase(std::unique(lefts.begin(), lefts.end()), lefts.end());
    Columns columns;
    for (const int left : lefts) {
        if (columns.edges.isEmpty() || left - columns.edges.last() >= kColumnSnap)
            columns.edges << left;
        columns.ofLeft.insert(left, int(columns.edges.size()) - 1);
    }
    return columns;
}

// The printed lines of one band: its texts by their top edge, a text joining
// the line above when it starts within that line's upper half.
QList<QList<Cell>> bandLines(const PlanPage &page, const PlacedBand &band, const Columns &columns)
{
    QList<const PlacedItem *> texts;
    for (int i = band.firstItem; i < band.firstItem + band.itemCount && i < page.items.size(); ++i) {
        const PlacedItem &item = page.items.at(i);
        if (item.kind == PlacedItem::Kind::Text)
            texts << &item;
    }
    std::stable_sort(texts.begin(), texts.end(),
                     [](const PlacedItem *a, const PlacedItem *b) { return a->rect.top() < b->rect.top(); });
    QList<QList<Cell>> lines;
    int lineTop = 0;
    int lineMid = 0;
    QList<Cell> line;
    const auto finish = [&lines, &line] {
        std::stable_sort(line.begin(), line.end(), [](const Cell &a, const Cell &b) { return a.column < b.column; });
        // Two texts in one column share the cell.
        QList<Cell> merged;
        for (const Cell &c : line) {
            if (!merged.isEmpty() && merged.last().column == c.column)
                merged.last().text += QLatin1Char(' ') + c.text;
            else
                merged << c;
        }
        if (!merged.isEmpty())
            lines << merged;
        line.clear();
    };
    for (const PlacedItem *item : texts) {
        if (!line.isEmpty() && item->rect.top() >= lineMid)
            finish();
        if (line.isEmpty()) {
            lineTop = item->rect.top();
            lineMid = lineTop + std::max(1, item->rect.height() / 2);
        }
        const QString text = item->text.trimmed();
        if (!text.isEmpty())
            line << Cell{columns.of(item->rect.left()), text, item->font};
    }
    finish();
    // A picture holds no cells: its figures take its place, the title, the
    // column titles and a line per row, from the picture's column on.
    for (int i = band.firstItem; i < band.firstItem + band.itemCount && i < page.items.size(); ++i) {
        const PlacedItem &item = page.items.at(i);
        if (item.kind != PlacedItem::Kind::Picture)
            continue;
        const ReportPicture::Table &table = item.picture.table();
        const int first = columns.of(item.rect.left());
        const auto tableLine = [&](const QStringList &texts, int font) {
            QList<Cell> cells;
            for (qsizetype c = 0; c < texts.size() && first + c < Biff8::kMaxColumns; ++c) {
                if (!texts.at(c).trimmed().isEmpty())
                    cells << Cell{first + int(c), texts.at(c).trimmed(), font};
            }
            if (!cells.isEmpty())
                lines << cells;
        };
        tableLine({table.title}, kTableHeadFont);
        tableLine(table.heads, kTableHeadFont);
        for (const QStringList &row : table.rows)
            tableLine(row, kTableFont);
    }
    return lines;
}

} // namespace

std::optional<double> reportNumber(const QString &text)
{
    // No leading zero but a lone one, no trailing zero after the point: the
    // cell then shows exactly the printed text. At most 15 digits, all exact.
    static const QRegularExpression plain(QStringLiteral("^-?(0|[1-9][0-9]{0,14})(\\.[0-9]{0,13}[1-9])?$"));
    static const QRegularExpression grouped(QStringLiteral("^-?[1-9][0-9]{0,2}(,[0-9]{3}){1,4}$"));
    if (plain.match(text).hasMatch()) {
        if (std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); }) > 15)
            return std::nullopt;
        return text.toDouble();
    }
    if (grouped.match(text).hasMatch())
        return QString(text).remove(QLatin1Char(',')).toDouble();
    return std::nullopt;
}

Status writeReportExcel(ReportDocument &document, const QString &path)
{
    if (!document.layoutAll())
        return Status::failure(document.error());
    const PagePlan &plan = document.plan();
    const Columns columns = columnsOf(plan);
    const QList<int> &edges = columns.edges;

    Biff8::Workbook book;
    const QString sheetName =
        document.definition().title.isEmpty() ? document.definition().name : document.definition().title;
    int row = Biff8::kMaxRows; // a first sheet is begun below
    int rightEdge = 0;
    for (const PlanPage &page : plan.pages) {
        for (const PlacedItem &item : page.items) {
            if (item.kind == PlacedItem::Kind::Text)
                rightEdge = std::max(rightEdge, item.rect.right());
        }
    }
    const auto beginSheet = [&] {
        book.addSheet(sheetName);
        for (int c = 0; c < edges.size() && c < Biff8::kMaxColumns; ++c) {
            const int next = c + 1 < edges.size() ? edges.at(c + 1) : std::max(rightEdge, edges.at(c) + 1440);
            book.setColumnWidth(c, (next - edges.at(c)) * 256 / kTwipsPerChar);
        }
        row = 0;
    };

    QHash<quint64, int> formats; // (plan font, number format) -> cell format
    const auto format = [&](int font, Biff8::NumberFormat numberFormat) {
        const quint64 key = (quint64(quint32(font)) << 16) | quint64(numberFormat);
        const auto it = formats.constFind(key);
        if (it != formats.constEnd())
            return it.value();
        const FontFace face = font >= 0 && font < plan.fonts.size() ? plan.fonts.at(font)
                              : font == kTableHeadFont     ? FontFace{QStringLiteral("Arial"), 9, true}
                              : font == kTableFont         ? FontFace{QStringLiteral("Arial"), 9}
                                                           : FontFace{};
        const int xf = book.cellFormat(face.family, face.points, face.bold, face.italic, numberFormat);
        formats.insert(key, xf);
        return xf;
    };

    for (const PlanPage &page : plan.pages) {
        for (const PlacedBand &band : page.bands) {
            for (const QList<Cell> &line : bandLines(page, band, columns)) {
                if (row == Biff8::kMaxRows)
                    beginSheet();
                for (const Cell &cell : line) {
                    if (const std::optional<double> n = reportNumber(cell.text)) {
                        const auto numberFormat = cell.text.contains(QLatin1Char(',')) ? Biff8::NumberFormat::Thousands
                                                                                       : Biff8::NumberFormat::General;
                        book.addNumber(row, cell.column, *n, format(cell.font, numberFormat));
                    } else {
                        book.addText(row, cell.column, cell.text, format(cell.font, Biff8::NumberFormat::General));
                    }
                }
                ++row;
            }
        }
    }
    if (book.sheetCount() == 0)
        beginSheet(); // a report without any text is one empty sheet

    const Result<QByteArray> file = Biff8::compoundFile(book.stream());
    if (!file)
        return cannotWrite(path, file.error);
    QSaveFile out(path);
    if (!PrivateFiles::openSaveFile(out) || out.write(*file) != file->size())
        return cannotWrite(path, out.errorString());
    return commitReportFile(out, path);
}
