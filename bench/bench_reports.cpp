// Speed of the call statistics report over 100,000 closed calls of 200 call
// points in one month, on both engines:
//  - `quorvelctl report --key CallPointStatistics` to each export format (.pdf
//    .txt .htm .rtf .xls .tif): wall time and peak memory of the program
//    (measured by /usr/bin/time);
//  - the first page of the same report laid out and painted in-process (what a
//    preview waits for before it shows something);
//  - the same report written in-process as TIFF and as an Excel workbook: wall
//    time and the peak resident memory of this process during the write (the
//    peak is reset before each write). QUORVEL_BENCH_KEEP=folder keeps the files.
// Prints medians. Run: QT_QPA_PLATFORM=offscreen build/bench/bench_reports [sqlite|postgres]...

#include "BenchDatabase.h"
#include "reports/ReportCatalog.h"
#include "reports/ReportExcel.h"
#include "reports/ReportTiff.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kCalls = 100'000;
constexpr int kRuns = 3;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

ReportRequest may()
{
    ReportRequest request;
    request.key = QStringLiteral("CallPointStatistics");
    request.from = QDateTime(QDate(2024, 5, 1), QTime(0, 0));
    request.to = QDateTime(QDate(2024, 5, 31), QTime(23, 59, 59));
    request.printedAt = QDateTime::currentDateTime();
    return request;
}

// Resets the process's peak resident memory to what it holds now (Linux).
void resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Writes the report `runs` times with `writer`; prints medians of time and peak memory.
bool benchWriter(BenchDatabase &bench, const DbConnectionPtr &conn, const char *format, const QString &path,
                 Status (*writer)(ReportDocument &, const QString &), int runs)
{
    QList<double> seconds, megabytes;
    int pages = 0;
    for (int i = 0; i < runs; ++i) {
        resetPeakMemory();
        QElapsedTimer timer;
        timer.start();
        auto report = createReport(conn, may());
        if (!report)
            return false;
        if (const Status s = writer(**report, path); !s) {
            std::fprintf(stderr, "%s: %s\n", format, qPrintable(s.error));
            return false;
        }
        seconds << double(timer.elapsed()) / 1000.0;
        megabytes << statusMegabytes("VmHWM");
        pages = (*report)->pageCount();
    }
    std::printf("%-10s %d pages to %s in-process (%d run%s): median %.2f s, peak %.0f MB, file %.1f MB\n",
                qPrintable(engineName(bench.engine())), pages, format, runs, runs == 1 ? "" : "s", median(seconds),
                median(megabytes), double(QFileInfo(path).size()) / (1024.0 * 1024.0));
    const QString keep = qEnvironmentVariable("QUORVEL_BENCH_KEEP");
    if (!keep.isEmpty()) {
        const QString kept = keep + u'/' + engineName(bench.engine()) + u'-' + QFileInfo(path).fileName();
        QFile::remove(kept);
        QFile::copy(path, kept);
    }
    return true;
}

bool run(BenchDatabase &bench)
{
    auto conn = bench.connect();
    if (!fillMonthOfCalls(*conn, kCalls))
        return false;
    const QString folder = bench.database().folder();
    const QString udl = bench.database().writeDataLinkFile();
    const QString ctl = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/quorvelctl");

    // Wall time counts the waits of a busy machine; processor time does not.
    // Each export format in turn, chosen by the file's extension; a format the
    // program cannot write is reported and the others go on.
    int pages = 0;
    for (const QString &extension : {QStringLiteral("pdf"), QStringLiteral("txt"), QStringLiteral("htm"),
                                     QStringLiteral("rtf"), QStringLiteral("xls"), QStringLiteral("tif")}) {
        QList<double> seconds, megabytes, cpu;
        QString failure;
        const QString out = folder + QStringLiteral("/stats.") + extension;
        for (int i = 0; i < kRuns && failure.isEmpty(); ++i) {
            QProcess p;
            p.start(QStringLiteral("/usr/bin/time"),
                    {QStringLiteral("-f"), QStringLiteral("TIME %e %M %U %S"), ctl, QStringLiteral("--config"),
                     folder + QStringLiteral("/config"), QStringLiteral("--udl"), udl, QStringLiteral("report"),
                     QStringLiteral("--key"), QStringLiteral("CallPointStatistics"), QStringLiteral("--from"),
                     QStringLiteral("2024-05-01T00:00:00"), QStringLiteral("--to"),
                     QStringLiteral("2024-05-31T23:59:59"), QStringLiteral("--out"), out});
            const bool finished = p.waitForFinished(600000);
            const QString err = QString::fromUtf8(p.readAllStandardError());
            if (!finished || p.exitCode() != 0) {
                const qsizetype at = err.indexOf(QStringLiteral("quorvelctl report: "));
                failure = (at >= 0 ? err.mid(at) : err).section(u'\n', 0, 0);
                break;
            }
            const QString line = err.mid(err.lastIndexOf(QStringLiteral("TIME "))).trimmed();
            const QStringList parts = line.split(u' ');
            seconds << parts.value(1).toDouble();
            megabytes << parts.value(2).toDouble() / 1024.0;
            cpu << parts.value(3).toDouble() + parts.value(4).toDouble();
            pages = QString::fromUtf8(p.readAllStandardOutput()).section(u' ', 0, 0).toInt();
        }
        if (!failure.isEmpty()) {
            std::printf("%-10s quorvelctl report to .%s failed: %s\n", qPrintable(engineName(bench.engine())),
                        qPrintable(extension), qPrintable(failure));
            if (extension == u"pdf")
                return false;
            continue;
        }
        std::printf("%-10s %d calls, %d pages: quorvelctl report to .%s median %.2f s (%.2f s of processor), "
                    "peak %.0f MB, file %.1f MB\n",
                    qPrintable(engineName(bench.engine())), kCalls, pages, qPrintable(extension), median(seconds),
                    median(cpu), median(megabytes), double(QFileInfo(out).size()) / 1e6);
    }

    QList<double> firstPageMs;
    DbConnectionPtr shared = bench.connect();
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto report = createReport(shared, may());
        if (!report || !(*report)->layoutPages(1))
            return false;
        QImage image(794, 1123, QImage::Format_ARGB32_Premultiplied); // A4 at 96 dpi
        image.fill(Qt::white);
        QPainter painter(&image);
        (*report)->paintPage(0, painter);
        painter.end();
        firstPageMs << double(timer.elapsed());
    }

    // Where the time goes: the layout pass alone (query and rows), then painting.
    QList<double> layoutMs, paintMs;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto report = createReport(shared, may());
        if (!report || !(*report)->layoutAll())
            return false;
        layoutMs << double(timer.restart());
        QImage image(794, 1123, QImage::Format_ARGB32_Premultiplied);
        for (int page = 0; page < (*report)->pageCount(); ++page) {
            QPainter painter(&image);
            (*report)->paintPage(page, painter);
        }
        paintMs << double(timer.elapsed());
    }
    std::printf("%-10s layout of every page median %.0f ms; painting every page to an image median %.0f ms\n",
                qPrintable(engineName(bench.engine())), median(layoutMs), median(paintMs));

    std::printf("%-10s first page laid out and painted median %.0f ms\n", qPrintable(engineName(bench.engine())),
                median(firstPageMs));

    return benchWriter(bench, shared, "Excel", folder + QStringLiteral("/stats.xls"), writeReportExcel, kRuns) &&
           benchWriter(bench, shared, "TIFF", folder + QStringLiteral("/stats.tif"), writeReportTiff, kRuns);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    return runOnEngines(QCoreApplication::arguments().mid(1), run);
}
