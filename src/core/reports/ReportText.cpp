#include "ReportText.h"

#include "ReportDocument.h"
#include "ReportLines.h"

#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

// 14.4 characters to the inch, about the average width of a character of the
// reports' 9 point fields: a column title that fits its box on paper fits its
// columns in the file.
constexpr int kTwipsPerColumn = 100;

int column(int twips, int originX)
{
    return std::max(0, int(std::lround(double(twips - originX) / kTwipsPerColumn)));
}

// Tabs and line breaks inside a text would break the columns.
QString oneLine(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return out;
}

// A picture's figures as lines of text at its left edge: its title, then the
// table, the first column to the left and the figures to the right of theirs.
QString pictureText(const ReportPicture &picture, int indent)
{
    const ReportPicture::Table &table = picture.table();
    QList<QStringList> rows;
    rows << table.heads;
    rows << table.rows;
    QList<qsizetype> widths;
    for (const QStringList &row : std::as_const(rows)) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths << 0;
            widths[c] = std::max(widths.at(c), oneLine(row.at(c)).size());
        }
    }
    const QString margin(indent, u' ');
    QString out;
    if (!table.title.isEmpty())
        out += margin + oneLine(table.title) + u'\n';
    for (const QStringList &row : std::as_const(rows)) {
        QString line = margin;
        for (qsizetype c = 0; c < row.size(); ++c) {
            const QString cell = oneLine(row.at(c));
            if (c == 0)
                line += cell.leftJustified(widths.at(c));
            else
                line += QStringLiteral("  ") + cell.rightJustified(widths.at(c));
        }
        while (line.endsWith(u' '))
            line.chop(1);
        if (!line.isEmpty())
            out += line + u'\n';
    }
    return out;
}

} // namespace

QString reportPageText(const PagePlan &plan, int page, int originX)
{
    QString out;
    const PlanPage *held = plan.page(page);
    if (!held)
        return out;
    const PlanPage &p = *held;
    for (const PrintedLine &line : printedLines(p)) {
        if (line.rule)
            continue;
        if (line.picture) {
            const PlacedItem &item = p.items.at(line.items.first());
            out += pictureText(item.picture, column(item.rect.left(), originX));
            continue;
        }
        QString text;
        for (int i : line.items) {
            const PlacedItem &item = p.items.at(i);
            const QString piece = oneLine(item.text);
            const int length = int(piece.size());
            int at = column(item.rect.left(), originX);
            if (item.alignment & Qt::AlignRight)
                at = column(item.rect.left() + item.rect.width(), originX) - length;
            else if (item.alignment & Qt::AlignHCenter)
                at = column(item.rect.left() + item.rect.width() / 2, originX) - length / 2;
            // A text that would run into the one before it starts one blank after it.
            const int end = int(text.size());
            at = std::max(at, end == 0 ? 0 : end + 1);
            text += QString(at - end, u' ');
            text += piece;
        }
        out += text;
        out += u'\n';
    }
    return out;
}

Status writeReportText(ReportDocument &document, const QString &path)
{
    QSaveFile file(path);
    if (Status opened = layOutAndOpen(document, file); !opened)
        return opened;
    const int originX = document.definition().marginLeft;
    const Status written = forEachPage(document, [&](int page) {
        QByteArray bytes = reportPageText(document.plan(), page, originX).toUtf8();
        if (page > 0)
            bytes.prepend('\f');
        if (file.write(bytes) != bytes.size())
            return cannotWrite(path, file.errorString());
        return Status::success();
    });
    if (!written)
        return written;
    return commitReportFile(file, path);
}
