// Speed of the call statistics report over 100,000 closed calls of 200 call
// points in one month (or --calls N, 26 seconds apart from 1 May 2024), on both
// engines:
//  - `quorvelctl report --key CallPointStatistics` to each export format (.pdf
//    .txt .htm .rtf .xls .tif): wall time and peak memory of the program
//    (measured by /usr/bin/time);
//  - the peer: the same listing written to PDF by Python's reportlab
//    (bench/reportlab_statistics.py), as a site would script it instead, and
//    quorvelctl's speed against it. The peer needs Debian's python3-reportlab and,
//    for PostgreSQL, python3-psycopg2:
//        sudo apt-get install python3-reportlab python3-psycopg2
//    (./test does not install them; without them the peer is reported as skipped);
//  - every other report of the registry over the same calls to PDF (the
//    Response Times among them), each against the peer;
//  - the first page of the same report laid out and painted in-process (what a
//    preview waits for before it shows something);
//  - the same report written in-process as TIFF and as an Excel workbook: wall
//    time and the peak resident memory of this process during the write (the
//    peak is reset before each write). QUORVEL_BENCH_KEEP=folder keeps the files.
// With more than 100,000 calls only the PDFs and the peer run.
// Prints medians. Run: QT_QPA_PLATFORM=offscreen build/bench/bench_reports [--calls N] [sqlite|postgres]...

#include "BenchDatabase.h"
#include "PgServer.h"
#include "reports/ReportCatalog.h"
#include "reports/ReportExcel.h"
#include "reports/ReportRegistry.h"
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
#include <functional>

namespace {

int kCalls = 100'000;
constexpr int kRuns = 3;
// fillMonthOfCalls's calls start 26 seconds apart from 1 May 2024.
constexpr int kCallSpacing = 26;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// May 2024, or as many days from 1 May as the calls take.
QDateTime periodEnd()
{
    const QDateTime lastStart = QDateTime(QDate(2024, 5, 1), QTime(0, 0)).addSecs(qint64(kCalls) * kCallSpacing);
    const QDateTime endOfMay(QDate(2024, 5, 31), QTime(23, 59, 59));
    return lastStart < endOfMay ? endOfMay : QDateTime(lastStart.date().addDays(1), QTime(23, 59, 59));
}

ReportRequest may()
{
    ReportRequest request;
    request.key = QStringLiteral("CallPointStatistics");
    request.from = QDateTime(QDate(2024, 5, 1), QTime(0, 0));
    request.to = periodEnd();
    request.printedAt = QDateTime::currentDateTime();
    return request;
}

// One run of a program timed by /usr/bin/time: wall and processor seconds, peak
// memory, what it printed; a failure's first line.
struct Timed
{
    double seconds{0};
    double cpu{0};
    double megabytes{0};
    QString out;
    QString failure;
};

Timed timed(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/time"),
            QStringList{QStringLiteral("-f"), QStringLiteral("TIME %e %M %U %S"), program} + arguments);
    Timed t;
    const bool finished = p.waitForFinished(3600000);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    t.out = QString::fromUtf8(p.readAllStandardOutput());
    if (!finished || p.exitCode() != 0) {
        const qsizetype at = err.indexOf(QStringLiteral("report: "));
        t.failure = (at >= 0 ? err.mid(at) : err).section(u'\n', 0, 0).trimmed();
        if (t.failure.isEmpty())
            t.failure = QStringLiteral("exit %1").arg(p.exitCode());
        return t;
    }
    const QStringList parts = err.mid(err.lastIndexOf(QStringLiteral("TIME "))).trimmed().split(u' ');
    t.seconds = parts.value(1).toDouble();
    t.megabytes = parts.value(2).toDouble() / 1024.0;
    t.cpu = parts.value(3).toDouble() + parts.value(4).toDouble();
    return t;
}

// The medians of `runs` runs; the failure of the first that failed.
Timed medians(int runs, const std::function<Timed()> &run)
{
    QList<double> seconds, cpu, megabytes;
    Timed out;
    for (int i = 0; i < runs; ++i) {
        const Timed t = run();
        if (!t.failure.isEmpty())
            return t;
        seconds << t.seconds;
        cpu << t.cpu;
        megabytes << t.megabytes;
        out.out = t.out;
    }
    out.seconds = median(seconds);
    out.cpu = median(cpu);
    out.megabytes = median(megabytes);
    return out;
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

// The peer's arguments to read this database.
QStringList peerSource(BenchDatabase &bench)
{
    TestDatabase &db = bench.database();
    if (bench.engine() == Engine::Sqlite)
        return {QStringLiteral("--sqlite"), db.folder() + QStringLiteral("/data/quorvel.db")};
    return {QStringLiteral("--postgres"), QStringLiteral("host=127.0.0.1 port=%1 dbname=quorvel user=quorvel password=%2")
                                              .arg(db.server()->port())
                                              .arg(QString::fromLatin1(TestDatabase::kLoginPassword))};
}

bool run(BenchDatabase &bench)
{
    auto conn = bench.connect();
    if (!fillMonthOfCalls(*conn, kCalls))
        return false;
    const QString folder = bench.database().folder();
    const QString udl = bench.database().writeDataLinkFile();
    const QString ctl = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/quorvelctl");
    const QString engine = engineName(bench.engine());
    const QString from = may().from.toString(Qt::ISODate);
    const QString to = may().to.toString(Qt::ISODate);
    const auto report = [&](const QString &key, const QString &out, const QStringList &extra = {}) {
        return timed(ctl, QStringList{QStringLiteral("--config"), folder + QStringLiteral("/config"),
                                      QStringLiteral("--udl"), udl, QStringLiteral("report"), QStringLiteral("--key"),
                                      key, QStringLiteral("--from"), from, QStringLiteral("--to"), to,
                                      QStringLiteral("--out"), out} +
                              extra);
    };
    const bool large = kCalls > 100'000;

    // Wall time counts the waits of a busy machine; processor time does not.
    // Each export format in turn, chosen by the file's extension; a format the
    // program cannot write is reported and the others go on.
    Timed pdf;
    QStringList extensions{QStringLiteral("pdf")};
    if (!large)
        extensions << QStringLiteral("txt") << QStringLiteral("htm") << QStringLiteral("rtf") << QStringLiteral("xls")
                   << QStringLiteral("tif");
    for (const QString &extension : std::as_const(extensions)) {
        const QString out = folder + QStringLiteral("/stats.") + extension;
        const Timed t = medians(kRuns, [&] { return report(QStringLiteral("CallPointStatistics"), out); });
        if (!t.failure.isEmpty()) {
            std::printf("%-10s quorvelctl report to .%s failed: %s\n", qPrintable(engine), qPrintable(extension),
                        qPrintable(t.failure));
            if (extension == u"pdf")
                return false;
            continue;
        }
        if (extension == u"pdf")
            pdf = t;
        std::printf("%-10s %d calls, %d pages: quorvelctl report to .%s median %.2f s (%.2f s of processor), "
                    "peak %.0f MB, file %.1f MB\n",
                    qPrintable(engine), kCalls, t.out.section(u' ', 0, 0).toInt(), qPrintable(extension), t.seconds,
                    t.cpu, t.megabytes, double(QFileInfo(out).size()) / 1e6);
    }

    // The peer: the same listing by reportlab, on the same database.
    const QString script = QStringLiteral(QUORVEL_BENCH_SOURCE_DIR "/reportlab_statistics.py");
    const Timed peer = medians(kRuns, [&] {
        return timed(QStringLiteral("/usr/bin/python3"),
                     QStringList{script} + peerSource(bench) + QStringList{from, to, folder + QStringLiteral("/peer.pdf")});
    });
    if (!peer.failure.isEmpty()) {
        std::printf("%-10s peer skipped (%s): sudo apt-get install python3-reportlab python3-psycopg2\n",
                    qPrintable(engine), qPrintable(peer.failure));
    } else {
        std::printf("%-10s peer reportlab to PDF, %d pages: median %.2f s (%.2f s of processor), peak %.0f MB\n",
                    qPrintable(engine), peer.out.section(u' ', 0, 0).toInt(), peer.seconds, peer.cpu,
                    peer.megabytes);
        std::printf("%-10s quorvelctl against reportlab: %.2fx its speed (%.2fx in processor time), %.2fx its "
                    "memory\n",
                    qPrintable(engine), peer.seconds / pdf.seconds, peer.cpu / pdf.cpu, pdf.megabytes / peer.megabytes);
    }

    // Every report of the registry to PDF over the same calls, each against the
    // peer (the Response Times is the one a large site waits for most).
    for (const ReportEntry &entry : reportRegistry()) {
        if (entry.key == u"CallPointStatistics")
            continue;
        const QString out = folder + QStringLiteral("/") + entry.key + QStringLiteral(".pdf");
        QStringList extra;
        if (entry.takes.callPoint)
            extra << QStringLiteral("--callpoint") << QStringLiteral("0001");
        const Timed t = medians(kRuns, [&] { return report(entry.key, out, extra); });
        if (!t.failure.isEmpty()) {
            std::printf("%-10s %s failed: %s\n", qPrintable(engine), qPrintable(entry.key), qPrintable(t.failure));
            return false;
        }
        std::printf("%-10s %-28s to PDF, %5d pages: median %.2f s (%.2f s of processor), peak %.0f MB",
                    qPrintable(engine), qPrintable(entry.key), t.out.section(u' ', 0, 0).toInt(), t.seconds, t.cpu,
                    t.megabytes);
        if (peer.failure.isEmpty())
            std::printf(", %.2fx the peer's speed", peer.seconds / t.seconds);
        std::printf("\n");
    }
    // The Response Times' figures and charts alone: thresholds no call reaches,
    // so no long wait is listed (the bench's calls are long: most are long waits
    // at the default thresholds, and their list is most of the pages above).
    const Timed figures = medians(kRuns, [&] {
        return report(QStringLiteral("ResponseTimes"), folder + QStringLiteral("/figures.pdf"),
                      {QStringLiteral("--long-normal"), QStringLiteral("600"), QStringLiteral("--long-assist"),
                       QStringLiteral("600")});
    });
    if (!figures.failure.isEmpty()) {
        std::printf("%-10s ResponseTimes without long waits failed: %s\n", qPrintable(engine),
                    qPrintable(figures.failure));
        return false;
    }
    std::printf("%-10s ResponseTimes, no long wait listed, to PDF, %d pages: median %.2f s (%.2f s of processor), "
                "peak %.0f MB\n",
                qPrintable(engine), figures.out.section(u' ', 0, 0).toInt(), figures.seconds, figures.cpu,
                figures.megabytes);
    if (large)
        return true;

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
                qPrintable(engine), median(layoutMs), median(paintMs));

    std::printf("%-10s first page laid out and painted median %.0f ms\n", qPrintable(engine), median(firstPageMs));

    return benchWriter(bench, shared, "Excel", folder + QStringLiteral("/stats.xls"), writeReportExcel, kRuns) &&
           benchWriter(bench, shared, "TIFF", folder + QStringLiteral("/stats.tif"), writeReportTiff, kRuns);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() >= 2 && arguments.first() == u"--calls") {
        bool ok = false;
        kCalls = arguments.at(1).toInt(&ok);
        if (!ok || kCalls <= 0) {
            std::fprintf(stderr, "--calls takes a number of calls\n");
            return 2;
        }
        arguments = arguments.mid(2);
    }
    return runOnEngines(arguments, run);
}
