#include "ReportTiff.h"

#include "ReportDocument.h"

#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QTemporaryFile>

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// Black and white when the plan uses only black and white (text is painted
// smoothed, so the pixels alone would never say so); otherwise grey when no
// painted pixel has a hue.
PageKind pageKind(const PlanPage &page, const QImage &image)
{
    bool bilevel = true;
    for (const PlacedBand &band : page.bands)
        bilevel = bilevel && isBlackOrWhite(band.background);
    for (const PlacedItem &item : page.items)
        bilevel = bilevel && isBlackOrWhite(item.color);
    if (bilevel)
        return PageKind::BlackAndWhite;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                return PageKind::Colour;
        }
    }
    return PageKind::Grey;
}

bool writePage(TIFF *tif, const QImage &rgb, PageKind kind, int page, int pages, const QString &title)
{
    const auto width = uint32_t(rgb.width());
    const auto height = uint32_t(rgb.height());
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(std::min(page, 0xFFFF)), uint16_t(std::min(pages, 0xFFFF)));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(kDpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(kDpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "Quorvel");
    if (!title.isEmpty())
        TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, title.toUtf8().constData());

    std::vector<uint8_t> row;
    switch (kind) {
    case PageKind::BlackAndWhite:
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4));
        TIFFSetField(tif, TIFFTAG_FILLORDER, uint16_t(FILLORDER_MSB2LSB));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
        row.resize((width + 7) / 8);
        break;
    case PageKind::Grey:
    case PageKind::Colour: {
        const bool grey = kind == PageKind::Grey;
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(grey ? 1 : 3));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
        // No predictor: on smoothed text it makes the page larger, not smaller.
        // Strips of about 256 KB: Deflate finds far less to share in libtiff's
        // default of 8 KB.
        TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
        row.resize(size_t(width) * (grey ? 1 : 3));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(std::max<size_t>(1, (256 * 1024) / row.size())));
        break;
    }
    }

    for (uint32_t y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(int(y)));
        switch (kind) {
        case PageKind::BlackAndWhite:
            // A set bit is black (min-is-white); smoothed edges go to the nearer of the two.
            std::memset(row.data(), 0, row.size());
            for (uint32_t x = 0; x < width; ++x) {
                if (qGray(line[x]) < 128)
                    row[x >> 3] |= uint8_t(0x80u >> (x & 7));
            }
            break;
        case PageKind::Grey:
            for (uint32_t x = 0; x < width; ++x)
                row[x] = uint8_t(qRed(line[x]));
            break;
        case PageKind::Colour:
            for (uint32_t x = 0; x < width; ++x) {
                row[3 * x] = uint8_t(qRed(line[x]));
                row[3 * x + 1] = uint8_t(qGreen(line[x]));
                row[3 * x + 2] = uint8_t(qBlue(line[x]));
            }
            break;
        }
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0)
            return false;
    }
    return TIFFWriteDirectory(tif) != 0;
}

} // namespace

Status writeReportTiff(ReportDocument &document, const QString &path)
{
    if (!document.layoutAll())
        return Status::failure(document.error());
    const auto cannotWrite = [&path](const QString &why) {
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(path, why));
    };

    // Opened first, so a folder that cannot take the file fails before any page is painted.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return cannotWrite(file.errorString());
    QTemporaryFile scratch;
    if (!scratch.open())
        return cannotWrite(scratch.errorString());

    QString tiffError;
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepTiffError, &tiffError);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreTiffWarning, nullptr);
    TIFF *tif = TIFFClientOpenExt("report", "w", &scratch, deviceRead, deviceWrite, deviceSeek, deviceClose, deviceSize,
                                  deviceMap, deviceUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        return cannotWrite(tiffError);

    const PagePlan &plan = document.plan();
    const QSize pixels(qRound(plan.pageSize.width() * double(kDpi) / 1440.0),
                       qRound(plan.pageSize.height() * double(kDpi) / 1440.0));
    // One page image at a time: a page of A4 at 200 dpi is about 15 MB.
    QImage image(pixels, QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(kDpi / 0.0254));
    image.setDotsPerMeterY(qRound(kDpi / 0.0254));
    bool written = !image.isNull();
    for (int page = 0; written && page < document.pageCount(); ++page) {
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            document.paintPage(page, painter);
        }
        written = writePage(tif, image, pageKind(plan.pages.at(page), image), page, document.pageCount(),
                            document.definition().title);
    }
    TIFFClose(tif);
    if (!written)
        return cannotWrite(image.isNull() ? QStringLiteral("out of memory for a page image") : tiffError);

    // Into the target's temporary file, which replaces the target on commit.
    if (!scratch.seek(0))
        return cannotWrite(scratch.errorString());
    QByteArray chunk;
    while (!(chunk = scratch.read(1 << 20)).isEmpty()) {
        if (file.write(chunk) != chunk.size())
            return cannotWrite(file.errorString());
    }
    if (scratch.error() != QFileDevice::NoError)
        return cannotWrite(scratch.errorString());
    if (!file.commit())
        return cannotWrite(file.errorString());
    return Status::success();
}
