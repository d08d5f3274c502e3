#include "ReportDocument.h"

#include "ReportFonts.h"
#include "platform/PrivateFiles.h"

#include <QGlyphRun>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QSaveFile>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>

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

namespace {

// A report font as QPainter::drawText lays it out, and the same font's glyphs
// for drawing a plain text without that layout.
struct PaintFont
{
    QFont font;
    QRawFont raw;
    qreal ascent{0};
    qreal height{0};
};

// A text every character of which is below the combining marks (Latin,
// Latin-1 and Latin Extended) is one left-to-right run that needs no shaping:
// its glyphs are the font's own for each character, one after the other.
bool needsNoShaping(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x300; });
}

// The glyphs of plain texts, in one font and colour, drawn together: one glyph
// run per row instead of one text layout per field (a PDF writes each drawn
// text with its own state around it).
class GlyphBatch
{
public:
    explicit GlyphBatch(QPainter &painter) : m_painter{painter} {}
    ~GlyphBatch() { flush(); }
    Q_DISABLE_COPY_MOVE(GlyphBatch)

    // Adds a one-line text in its rect where QPainter::drawText(rect, align |
    // Qt::TextSingleLine, text) would draw it, placing the glyphs itself: most of
    // a long report's time went into laying out each text again. Returns false,
    // having added nothing, for a text that needs the full layout (other
    // scripts, a character the font lacks, a text that overflows its rect and
    // is clipped).
    bool add(const PaintFont &font, const QColor &colour, const QRectF &rect, Qt::Alignment align,
             const QString &text)
    {
        if (!font.raw.isValid() || !needsNoShaping(text))
            return false;
        if (text.isEmpty())
            return true;
        const QList<quint32> glyphs = font.raw.glyphIndexesForString(text);
        if (glyphs.size() != text.size() || std::find(glyphs.cbegin(), glyphs.cend(), 0u) != glyphs.cend())
            return false;
        const QList<QPointF> advances = font.raw.advancesForGlyphIndexes(glyphs, QRawFont::KernedAdvances);
        const qreal width = std::accumulate(advances.cbegin(), advances.cend(), 0.0,
                                            [](qreal sum, const QPointF &a) { return sum + a.x(); });
        if (width > rect.width() || font.height > rect.height())
            return false;
        qreal x = rect.left();
        if (align & Qt::AlignRight)
            x = rect.right() - width;
        else if (align & Qt::AlignHCenter)
            x = rect.left() + (rect.width() - width) / 2;
        qreal top = rect.top();
        if (align & Qt::AlignBottom)
            top = rect.bottom() - font.height;
        else if (align & Qt::AlignVCenter)
            top = rect.top() + (rect.height() - font.height) / 2;

        if (&font != m_font || colour != m_colour)
            flush();
        m_font = &font;
        m_colour = colour;
        m_glyphs += glyphs;
        QPointF at(x, top + font.ascent);
        for (const QPointF &advance : advances) {
            m_positions << at;
            at.rx() += advance.x();
        }
        return true;
    }

    // Draws what was added; whatever is painted next lies on top of it.
    void flush()
    {
        if (m_glyphs.isEmpty())
            return;
        QGlyphRun run;
        run.setRawFont(m_font->raw);
        run.setGlyphIndexes(m_glyphs);
        run.setPositions(m_positions);
        m_painter.setPen(m_colour);
        m_painter.drawGlyphRun(QPointF(0, 0), run);
        m_glyphs.clear();
        m_positions.clear();
    }

private:
    QPainter &m_painter;
    const PaintFont *m_font{nullptr};
    QColor m_colour;
    QList<quint32> m_glyphs;
    QList<QPointF> m_positions;
};

} // namespace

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

    QList<PaintFont> fonts;
    fonts.reserve(plan.fonts.size());
    for (const FontFace &face : plan.fonts) {
        PaintFont f;
        f.font = ReportFonts::twipsFont(face);
        f.raw = QRawFont::fromFont(f.font);
        const QFontMetricsF metrics(f.font);
        f.ascent = metrics.ascent();
        f.height = metrics.ascent() + metrics.descent();
        fonts << f;
    }

    {
        GlyphBatch batch(painter);
        int current = -1;
        for (const PlacedItem &item : p.items) {
            const QColor colour = item.color.isValid() ? item.color : QColor(Qt::black);
            if (item.kind != PlacedItem::Kind::Text)
                batch.flush();
            switch (item.kind) {
            case PlacedItem::Kind::Fill:
                painter.fillRect(item.rect, item.color);
                break;
            case PlacedItem::Kind::Line:
                // One pixel at 96 dpi.
                painter.setPen(QPen(colour, 15));
                painter.drawLine(item.line);
                break;
            case PlacedItem::Kind::Text: {
                if (item.font >= 0 && item.font < fonts.size())
                    current = item.font;
                Qt::Alignment align = item.alignment;
                if (!(align & Qt::AlignVertical_Mask))
                    align |= Qt::AlignTop;
                if (current >= 0 && batch.add(fonts.at(current), colour, QRectF(item.rect), align, item.text))
                    break;
                batch.flush();
                if (current >= 0)
                    painter.setFont(fonts.at(current).font);
                painter.setPen(colour);
                painter.drawText(QRectF(item.rect), int(align) | Qt::TextSingleLine, item.text);
                break;
            }
            case PlacedItem::Kind::Picture:
                item.picture.paint(painter, QRectF(item.rect));
                break;
            }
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

Status forEachSlice(ReportDocument &document, const std::function<Status(int from, int to)> &write)
{
    // Pages laid out before they are written, when they are let go after.
    constexpr int kSlice = 32;
    int next = 0;
    for (;;) {
        if (!document.finished() && !document.layoutPages(next + kSlice))
            return Status::failure(document.error());
        if (const int laidOut = document.pageCount(); next < laidOut) {
            if (Status written = write(next, laidOut); !written)
                return written;
            next = laidOut;
        }
        document.pagesWritten(next);
        if (document.finished())
            return Status::success();
    }
}

Status forEachPage(ReportDocument &document, const std::function<Status(int page)> &write)
{
    return forEachSlice(document, [&write](int from, int to) {
        for (int page = from; page < to; ++page) {
            if (Status written = write(page); !written)
                return written;
        }
        return Status::success();
    });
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

namespace {

// The pages of a PDF go to a thread of their own: while it paints a slice into
// the PDF writer (the larger part of the time: text drawn glyph by glyph and
// compressed), this thread lays out the next. A slice is a plan of its own,
// holding only its pages, so the layout may let go of them at once. At most
// kAhead slices wait, so memory stays bounded however long the report.
class PdfPagePainter
{
public:
    PdfPagePainter(QIODevice *file, const ReportDocument &document)
        : m_file{file}, m_size{document.plan().pageSize}, m_title{document.definition().title}
    {
        m_thread = std::thread([this] { run(); });
    }
    ~PdfPagePainter() { finish(); }
    Q_DISABLE_COPY_MOVE(PdfPagePainter)

    // Queues a slice; false once the painter has failed.
    bool add(PagePlan slice)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queue.size() < kAhead || m_failed; });
        if (m_failed)
            return false;
        m_queue.push_back(std::move(slice));
        m_changed.notify_all();
        return true;
    }
    // Paints what is queued and ends the PDF; false if the writer could not begin.
    bool finish()
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard lock(m_mutex);
                m_done = true;
            }
            m_changed.notify_all();
            m_thread.join();
        }
        return !m_failed;
    }

private:
    static constexpr std::size_t kAhead = 2;

    void run()
    {
        QPdfWriter writer(m_file);
        writer.setPageLayout(
            QPageLayout(QPageSize(QSizeF(m_size.width() / 1440.0, m_size.height() / 1440.0), QPageSize::Inch),
                        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        writer.setResolution(1200);
        writer.setTitle(m_title);
        writer.setCreator(QStringLiteral("Quorvel"));
        QPainter painter;
        const bool begun = painter.begin(&writer);
        bool first = true;
        for (;;) {
            PagePlan slice;
            {
                std::unique_lock lock(m_mutex);
                if (!begun)
                    m_failed = true;
                m_changed.wait(lock, [this] { return !m_queue.empty() || m_done || m_failed; });
                if (m_failed || m_queue.empty())
                    break;
                slice = std::move(m_queue.front());
                m_queue.pop_front();
                m_changed.notify_all();
            }
            for (int page = slice.firstPage; page < slice.pageCount(); ++page) {
                if (!first)
                    writer.newPage();
                first = false;
                paintPlanPage(slice, page, painter);
            }
        }
        if (begun)
            painter.end();
        m_changed.notify_all();
    }

    QIODevice *m_file;
    QSize m_size;
    QString m_title;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<PagePlan> m_queue;
    bool m_done{false};
    bool m_failed{false};
    std::thread m_thread;
};

} // namespace

Status writeReportPdf(ReportDocument &document, const QString &path)
{
    QSaveFile file(path);
    if (Status opened = layOutAndOpen(document, file); !opened)
        return opened;
    {
        PdfPagePainter pdf(&file, document);
        const Status handedOn = forEachSlice(document, [&](int from, int to) {
            const PagePlan &plan = document.plan();
            PagePlan slice;
            slice.pageSize = plan.pageSize;
            slice.fonts = plan.fonts;
            slice.firstPage = from;
            slice.pages = plan.pages.mid(from - plan.firstPage, to - from);
            return pdf.add(std::move(slice)) ? Status::success() : cannotWrite(path, QStringLiteral("the PDF writer failed"));
        });
        if (!pdf.finish())
            return Status::failure(QStringLiteral("Cannot write %1").arg(path));
        if (!handedOn)
            return handedOn;
    }
    return commitReportFile(file, path);
}
