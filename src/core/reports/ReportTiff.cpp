#include "ReportTiff.h"

#include "ReportDocument.h"

#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>
#include <QWaitCondition>

#include <libdeflate.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kDpi = 200;

// libtiff reads back what it wrote (to link each page's directory to the one
// before), so the pages go to a read-write scratch file through these calls
// and are copied into the target's QSaveFile once complete.
tmsize_t deviceRead(thandle_t handle, void *data, tmsize_t size)
{
    return tmsize_t(static_cast<QIODevice *>(handle)->read(static_cast<char *>(data), qint64(size)));
}

tmsize_t deviceWrite(thandle_t handle, void *data, tmsize_t size)
{
    return tmsize_t(static_cast<QIODevice *>(handle)->write(static_cast<const char *>(data), qint64(size)));
}

toff_t deviceSeek(thandle_t handle, toff_t offset, int whence)
{
    auto *device = static_cast<QIODevice *>(handle);
    qint64 to = qint64(offset);
    if (whence == SEEK_CUR)
        to += device->pos();
    else if (whence == SEEK_END)
        to += device->size();
    if (to < 0 || !device->seek(to))
        return toff_t(-1);
    return toff_t(to);
}

int deviceClose(thandle_t)
{
    return 0;
}

toff_t deviceSize(thandle_t handle)
{
    return toff_t(static_cast<QIODevice *>(handle)->size());
}

int deviceMap(thandle_t, void **, toff_t *)
{
    return 0;
}

void deviceUnmap(thandle_t, void *, toff_t) {}

// libtiff's complaints about this file: the last error becomes the failure's
// text; warnings are dropped (they go to stderr otherwise).
int keepTiffError(TIFF *, void *userData, const char *module, const char *format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    *static_cast<QString *>(userData) =
        module ? QString::fromLocal8Bit(module) + QStringLiteral(": ") + QString::fromLocal8Bit(text)
               : QString::fromLocal8Bit(text);
    return 1;
}

int ignoreTiffWarning(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

enum class PageKind { BlackAndWhite, Grey, Colour };

bool isBlackOrWhite(const QColor &color)
{
    if (!color.isValid())
        return true;
    const QRgb rgb = color.rgb();
    return rgb == qRgb(0, 0, 0) || rgb == qRgb(255, 255, 255);
}

bool isNeutral(const QColor &color)
{
    if (!color.isValid())
        return true;
    const QRgb rgb = color.rgb();
    return qRed(rgb) == qGreen(rgb) && qGreen(rgb) == qBlue(rgb);
}

// From the plan's colours alone: black and white when it uses only black and
// white (text is painted smoothed, so the pixels would never say so); grey when
// every colour is a grey, as smoothing between greys makes only other greys.
// A blank text paints nothing, so its colour does not count.
PageKind pageKind(const PlanPage &page)
{
    bool bilevel = true;
    bool neutral = true;
    const auto look = [&](const QColor &color) {
        bilevel = bilevel && isBlackOrWhite(color);
        neutral = neutral && isNeutral(color);
    };
    for (const PlacedBand &band : page.bands)
        look(band.background);
    for (const PlacedItem &item : page.items) {
        if (item.kind == PlacedItem::Kind::Picture) {
            for (const QColor &colour : item.picture.colours())
                look(colour);
        } else if (item.kind != PlacedItem::Kind::Text || !item.text.trimmed().isEmpty()) {
            look(item.color);
        }
    }
    return bilevel ? PageKind::BlackAndWhite : neutral ? PageKind::Grey : PageKind::Colour;
}

// Grey and colour pages go in strips of about 256 KB: Deflate finds far less
// to share in libtiff's default of 8 KB.
constexpr size_t kStripBytes = 256 * 1024;
// libdeflate's usual level: on report pages (long white runs) its level 1 is
// the slowest of all, and levels 2 to 5 save at most a tenth of the time for
// a file a few percent larger.
constexpr int kDeflateLevel = 6;

// One page as it is stored. A black-and-white page: its rows of 1 bit per
// pixel (set is black), left to libtiff's group 4 coder. A grey or colour page:
// its strips, already Deflate-compressed.
struct PageImage
{
    int page{0};
    PageKind kind{PageKind::BlackAndWhite};
    int width{0};
    int height{0};
    std::vector<uint8_t> rows;
    std::vector<std::vector<uint8_t>> strips;

    size_t rowBytes() const
    {
        return kind == PageKind::BlackAndWhite ? size_t(width + 7) / 8
                                               : size_t(width) * (kind == PageKind::Grey ? 1 : 3);
    }
    uint32_t rowsPerStrip() const
    {
        return kind == PageKind::BlackAndWhite ? uint32_t(height)
                                               : uint32_t(std::max<size_t>(1, kStripBytes / rowBytes()));
    }
};

// Paints pages into a canvas kept from page to page and makes them ready to
// store: 8-bit grey for pages without colour (a quarter of the memory to fill
// and nothing to convert), 32-bit RGB for the others. One per thread.
class PagePainter
{
public:
    PagePainter(const PagePlan &plan, QSize pixels)
        : m_plan(plan), m_pixels(pixels), m_deflate(libdeflate_alloc_compressor(kDeflateLevel))
    {
    }
    ~PagePainter()
    {
        if (m_deflate)
            libdeflate_free_compressor(m_deflate);
    }
    Q_DISABLE_COPY_MOVE(PagePainter)

    // False when memory ran out for the canvas or the compressor.
    bool paint(int page, PageImage &out)
    {
        out.page = page;
        out.kind = pageKind(*m_plan.page(page));
        out.width = m_pixels.width();
        out.height = m_pixels.height();
        const bool colour = out.kind == PageKind::Colour;
        QImage &canvas = colour ? m_rgb : m_grey;
        if (canvas.isNull()) {
            canvas = QImage(m_pixels, colour ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
            if (canvas.isNull())
                return false;
            canvas.setDotsPerMeterX(qRound(kDpi / 0.0254));
            canvas.setDotsPerMeterY(qRound(kDpi / 0.0254));
        }
        canvas.fill(Qt::white);
        {
            QPainter painter(&canvas);
            paintPlanPage(m_plan, page, painter);
        }

        const size_t rowBytes = out.rowBytes();
        m_rows.resize(rowBytes * size_t(out.height));
        for (int y = 0; y < out.height; ++y)
            storeRow(out, canvas.constScanLine(y), m_rows.data() + rowBytes * size_t(y));
        if (out.kind == PageKind::BlackAndWhite) {
            out.rows.swap(m_rows);
            out.strips.clear();
            return true;
        }

        if (!m_deflate)
            return false;
        out.rows.clear();
        const size_t stripBytes = rowBytes * out.rowsPerStrip();
        out.strips.resize((m_rows.size() + stripBytes - 1) / stripBytes);
        for (size_t i = 0; i < out.strips.size(); ++i) {
            const size_t from = i * stripBytes;
            const size_t bytes = std::min(stripBytes, m_rows.size() - from);
            std::vector<uint8_t> &strip = out.strips[i];
            strip.resize(libdeflate_zlib_compress_bound(m_deflate, bytes));
            strip.resize(libdeflate_zlib_compress(m_deflate, m_rows.data() + from, bytes, strip.data(), strip.size()));
            if (strip.empty())
                return false;
        }
        return true;
    }

private:
    static void storeRow(const PageImage &page, const uchar *line, uint8_t *row)
    {
        switch (page.kind) {
        case PageKind::BlackAndWhite:
            // Smoothed edges go to the nearer of the two.
            std::memset(row, 0, page.rowBytes());
            for (int x = 0; x < page.width; ++x) {
                if (line[x] < 128)
                    row[x >> 3] |= uint8_t(0x80u >> (x & 7));
            }
            break;
        case PageKind::Grey:
            std::memcpy(row, line, page.rowBytes());
            break;
        case PageKind::Colour: {
            const auto *pixels = reinterpret_cast<const QRgb *>(line);
            for (int x = 0; x < page.width; ++x) {
                row[3 * x] = uint8_t(qRed(pixels[x]));
                row[3 * x + 1] = uint8_t(qGreen(pixels[x]));
                row[3 * x + 2] = uint8_t(qBlue(pixels[x]));
            }
            break;
        }
        }
    }

    const PagePlan &m_plan;
    QSize m_pixels;
    libdeflate_compressor *m_deflate;
    QImage m_grey;
    QImage m_rgb;
    std::vector<uint8_t> m_rows;
};

// Paints and compresses pages on worker threads, a few pages ahead of the
// writer (memory stays bounded), and hands them over in page order. The
// workers stop when the pipeline is destroyed, whether every page was taken
// or not.
class PagePipeline
{
public:
    // Pages first to end - 1, which the plan holds until the pipeline is destroyed.
    PagePipeline(const PagePlan &plan, QSize pixels, int first, int end)
        : m_plan(plan), m_pixels(pixels), m_pages(end), m_next(first), m_taken(first)
    {
        const int workers = std::clamp(QThread::idealThreadCount(), 1, 4);
        m_ahead = workers + 1;
        for (int i = 0; i < workers; ++i) {
            m_threads.emplace_back(QThread::create([this] { work(); }));
            m_threads.back()->start();
        }
    }
    ~PagePipeline()
    {
        {
            QMutexLocker lock(&m_mutex);
            m_stop = true;
        }
        m_changed.wakeAll();
        for (const auto &thread : m_threads)
            thread->wait();
    }
    Q_DISABLE_COPY_MOVE(PagePipeline)

    // The next page in order; false when a worker could not make it.
    bool take(PageImage &out)
    {
        QMutexLocker lock(&m_mutex);
        const int page = m_taken;
        while (!m_failed && m_done.find(page) == m_done.end())
            m_changed.wait(&m_mutex);
        const auto found = m_done.find(page);
        if (found == m_done.end())
            return false;
        out = std::move(found->second);
        m_done.erase(found);
        ++m_taken;
        m_changed.wakeAll();
        return true;
    }

private:
    void work()
    {
        PagePainter painter(m_plan, m_pixels);
        PageImage image;
        for (;;) {
            int page = 0;
            {
                QMutexLocker lock(&m_mutex);
                while (!m_stop && !m_failed && m_next < m_pages && m_next >= m_taken + m_ahead)
                    m_changed.wait(&m_mutex);
                if (m_stop || m_failed || m_next >= m_pages)
                    return;
                page = m_next++;
            }
            const bool made = painter.paint(page, image);
            {
                QMutexLocker lock(&m_mutex);
                if (made)
                    m_done.emplace(page, std::move(image));
                else
                    m_failed = true;
            }
            m_changed.wakeAll();
            image = PageImage();
        }
    }

    const PagePlan &m_plan;
    const QSize m_pixels;
    const int m_pages;
    int m_next;
    int m_taken;
    int m_ahead{2};
    std::vector<std::unique_ptr<QThread>> m_threads;
    QMutex m_mutex;
    QWaitCondition m_changed;
    std::map<int, PageImage> m_done;
    bool m_failed{false};
    bool m_stop{false};
};

bool writePage(TIFF *tif, const PageImage &image, int pages, const QString &title)
{
    const auto width = uint32_t(image.width);
    const auto height = uint32_t(image.height);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(std::min(image.page, 0xFFFF)), uint16_t(std::min(pages, 0xFFFF)));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(kDpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(kDpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "Quorvel");
    if (!title.isEmpty())
        TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, title.toUtf8().constData());
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, image.rowsPerStrip());

    if (image.kind == PageKind::BlackAndWhite) {
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4));
        TIFFSetField(tif, TIFFTAG_FILLORDER, uint16_t(FILLORDER_MSB2LSB));
        // One strip, coded by libtiff.
        if (TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t *>(image.rows.data()), tmsize_t(image.rows.size())) < 0)
            return false;
    } else {
        const bool grey = image.kind == PageKind::Grey;
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(grey ? 1 : 3));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
        // No predictor: on smoothed text it makes the page larger, not smaller.
        TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
        // The strips were compressed by the workers: stored as they are.
        for (size_t i = 0; i < image.strips.size(); ++i) {
            const std::vector<uint8_t> &strip = image.strips[i];
            if (TIFFWriteRawStrip(tif, uint32_t(i), const_cast<uint8_t *>(strip.data()), tmsize_t(strip.size())) < 0)
                return false;
        }
    }
    return TIFFWriteDirectory(tif) != 0;
}

} // namespace

Status writeReportTiff(ReportDocument &document, const QString &path)
{
    // Opened first, so a folder that cannot take the file fails before any page is painted.
    QSaveFile file(path);
    if (Status opened = layOutAndOpen(document, file); !opened)
        return opened;
    QTemporaryFile scratch;
    if (!scratch.open())
        return cannotWrite(path, scratch.errorString());

    QString tiffError;
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepTiffError, &tiffError);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreTiffWarning, nullptr);
    TIFF *tif = TIFFClientOpenExt("report", "w", &scratch, deviceRead, deviceWrite, deviceSeek, deviceClose, deviceSize,
                                  deviceMap, deviceUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        return cannotWrite(path, tiffError);

    const PagePlan &plan = document.plan();
    const QSize pixels(qRound(plan.pageSize.width() * double(kDpi) / 1440.0),
                       qRound(plan.pageSize.height() * double(kDpi) / 1440.0));
    // Each page names the number of pages, when it is known before the first is
    // written; a document written as it is laid out says 0, "not known".
    const int pages = document.keepsPages() ? document.pageCount() : 0;
    bool painted = true;
    bool written = true;
    QString laidOut;
    // A slice of pages at a time: laid out, painted on the workers, written, let go.
    constexpr int kSlice = 64;
    for (int next = 0; written;) {
        if (!document.finished() && !document.layoutPages(next + kSlice)) {
            laidOut = document.error();
            break;
        }
        const int end = document.pageCount();
        {
            // A page of A4 at 200 dpi is about 4 MB in grey and 15 MB in colour
            // while it is painted; only a few are in hand at once.
            PagePipeline pipeline(plan, pixels, next, end);
            PageImage image;
            for (; written && next < end; ++next) {
                painted = pipeline.take(image);
                written = painted && writePage(tif, image, pages, document.definition().title);
            }
        }
        document.pagesWritten(next);
        if (document.finished())
            break;
    }
    TIFFClose(tif);
    if (!laidOut.isEmpty())
        return Status::failure(laidOut);
    if (!written)
        return cannotWrite(path, !painted ? QStringLiteral("out of memory for a page image") : tiffError);

    // Into the target's temporary file, which replaces the target on commit.
    if (Status copied = appendScratch(scratch, file, path); !copied)
        return copied;
    return commitReportFile(file, path);
}
