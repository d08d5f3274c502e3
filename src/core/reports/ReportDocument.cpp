#include "ReportDocument.h"

#include "ReportFonts.h"
#include "platform/PrivateFiles.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

ReportDocument::ReportDocument(ReportDefinition definition, std::unique_ptr<ReportDataSource> source)
    : m_def{std::move(definition)}, m_source{std::move(source)}, m_layout{m_def, *m_source}
{
}

ReportDocument::~ReportDocument() = default;

void ReportDocument::paintPage(int page, QPainter &painter) const
{
    paintPlanPage(plan(), page, painter);
}

void ReportDocument::pagesWritten(int page)
{
    if (!keepsPages())
        m_layout.dropPagesBefore(page);
}

void paintPlanPage(const PagePlan &plan, int page, QPainter &painter)
{
    const PlanPage *held = plan.page(page);
    if (!held)
        return;
    const PlanPage &p = *held;
    painter.save();
    const QPaintDevice *device = painter.device();
    const qreal sx = device ? device->logicalDpiX() / 1440.0 : 96.0 / 1440.0;
    const qreal sy = device ? device->logicalDpiY() / 1440.0 : 96.0 / 1440.0;
    painter.scale(sx, sy);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);

    QList<QFont> fonts;
    fonts.reserve(plan.fonts.size());
    for (const FontFace &face : plan.fonts)
        fonts << ReportFonts::twipsFont(face);

    for (const PlacedItem &item : p.items) {
        switch (item.kind) {
        case PlacedItem::Kind::Fill:
            painter.fillRect(item.rect, item.color);
            break;
        case PlacedItem::Kind::Line:
            // One pixel at 96 dpi.
            painter.setPen(QPen(item.color.isValid() ? item.color : QColor(Qt::black), 15));
            painter.drawLine(item.line);
            break;
        case PlacedItem::Kind::Text: {
            if (item.font >= 0 && item.font < fonts.size())
                painter.setFont(fonts.at(item.font));
            painter.setPen(item.color.isValid() ? item.color : QColor(Qt::black));
            Qt::Alignment align = item.alignment;
            if (!(align & Qt::AlignVertical_Mask))
                align |= Qt::AlignTop;
            painter.drawText(QRectF(item.rect), int(align) | Qt::TextSingleLine, item.text);
            break;
        }
        case PlacedItem::Kind::Picture:
            item.picture.paint(painter, QRectF(item.rect));
            break;
        }
    }
    painter.restore();
}

Status layOutAndOpen(ReportDocument &document, QSaveFile &file)
{
    if (document.keepsPages() && !document.layoutAll())
        return Status::failure(document.error());
    // Reports hold names of patients' rooms and call times: owner-only, as the database is.
    if (!PrivateFiles::openSaveFile(file))
        return cannotWrite(file.fileName(), file.errorString());
    return Status::success();
}

Status forEachPage(ReportDocument &document, const std::function<Status(int page)> &write)
{
    // Pages laid out before they are written, when they are let go after.
    constexpr int kSlice = 32;
    int next = 0;
    for (;;) {
        if (!document.finished() && !document.layoutPages(next + kSlice))
            return Status::failure(document.error());
        for (; next < document.pageCount(); ++next) {
            if (Status written = write(next); !written)
                return written;
        }
        document.pagesWritten(next);
        if (document.finished())
            return Status::success();
    }
}

Status appendScratch(QIODevice &from, QSaveFile &file, const QString &path)
{
    if (!from.seek(0))
        return cannotWrite(path, from.errorString());
    QByteArray chunk;
    while (!(chunk = from.read(1 << 20)).isEmpty()) {
        if (file.write(chunk) != chunk.size())
            return cannotWrite(path, file.errorString());
    }
    if (from.atEnd())
        return Status::success();
    return cannotWrite(path, from.errorString());
}

Status cannotWrite(const QString &path, const QString &why)
{
    return Status::failure(QStringLiteral("Cannot write %1: %2").arg(path, why));
}

Status commitReportFile(QSaveFile &file, const QString &path)
{
    QString why;
    if (!PrivateFiles::commitSaveFile(file, &why))
        return cannotWrite(path, why);
    return Status::success();
}

Status writeReportPdf(ReportDocument &document, const QString &path)
{
    QSaveFile file(path);
    if (Status opened = layOutAndOpen(document, file); !opened)
        return opened;
    {
        QPdfWriter writer(&file);
        const QSize size = document.plan().pageSize;
        writer.setPageLayout(
            QPageLayout(QPageSize(QSizeF(size.width() / 1440.0, size.height() / 1440.0), QPageSize::Inch),
                        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        writer.setResolution(1200);
        writer.setTitle(document.definition().title);
        writer.setCreator(QStringLiteral("Quorvel"));
        QPainter painter;
        if (!painter.begin(&writer))
            return Status::failure(QStringLiteral("Cannot write %1").arg(path));
        const Status painted = forEachPage(document, [&](int page) {
            if (page > 0)
                writer.newPage();
            document.paintPage(page, painter);
            return Status::success();
        });
        painter.end();
        if (!painted)
            return painted;
    }
    return commitReportFile(file, path);
}
