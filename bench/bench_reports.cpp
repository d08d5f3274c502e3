// Speed of the call statistics report over 100,000 closed calls of 200 call
// points in one month, on both engines:
//  - `quorvelctl report --key CallPointStatistics` to PDF: wall time and peak
//    memory of the program (measured by /usr/bin/time);
//  - the first page of the same report laid out and painted in-process (what a
//    preview waits for before it shows something).
// Prints medians. Run: QT_QPA_PLATFORM=offscreen build/bench/bench_reports [sqlite|postgres]...

#include "BenchDatabase.h"
#include "reports/ReportCatalog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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

bool run(BenchDatabase &bench)
{
    auto conn = bench.connect();
    if (!fillMonthOfCalls(*conn, kCalls))
        return false;
    const QString folder = bench.database().folder();
    const QString udl = bench.database().writeDataLinkFile();
    const QString ctl = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/quorvelctl");

    // Wall time counts the waits of a busy machine; processor time does not.
    QList<double> seconds, megabytes, cpu;
    int pages = 0;
    for (int i = 0; i < kRuns; ++i) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/time"),
                {QStringLiteral("-f"), QStringLiteral("TIME %e %M %U %S"), ctl, QStringLiteral("--config"),
                 folder + QStringLiteral("/config"), QStringLiteral("--udl"), udl, QStringLiteral("report"),
                 QStringLiteral("--key"), QStringLiteral("CallPointStatistics"), QStringLiteral("--from"),
                 QStringLiteral("2024-05-01T00:00:00"), QStringLiteral("--to"), QStringLiteral("2024-05-31T23:59:59"),
                 QStringLiteral("--out"), folder + QStringLiteral("/stats.pdf")});
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            std::fprintf(stderr, "report failed: %s\n", p.readAllStandardError().constData());
            return false;
        }
        const QString err = QString::fromUtf8(p.readAllStandardError());
        const QString line = err.mid(err.lastIndexOf(QStringLiteral("TIME "))).trimmed();
        const QStringList parts = line.split(u' ');
        seconds << parts.value(1).toDouble();
        megabytes << parts.value(2).toDouble() / 1024.0;
        cpu << parts.value(3).toDouble() + parts.value(4).toDouble();
        pages = QString::fromUtf8(p.readAllStandardOutput()).section(u' ', 0, 0).toInt();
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

    std::printf("%-10s %d calls, %d pages: quorvelctl report to PDF median %.2f s (%.2f s of processor), peak %.0f MB; "
                "first page laid out and painted median %.0f ms\n",
                qPrintable(engineName(bench.engine())), kCalls, pages, median(seconds), median(cpu), median(megabytes),
                median(firstPageMs));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    return runOnEngines(QCoreApplication::arguments().mid(1), run);
}
