// `quorvelctl callpoints import` of a file of 10,000 new call points, as an
// administrator runs it: the real program in a child process on a fresh
// database, the table emptied before each run. Prints the median wall time of
// the import and, beside it, of `callpoints list` on the empty table (the
// program's start, the database's opening and the list's load), so the share
// of the import itself shows.
// Run: build/bench/bench_callpointimport [sqlite|postgres]...

#include "BenchDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

namespace {

constexpr int kPoints = 10000;
constexpr int kRuns = 5;

// Processor time of the children waited for so far, in milliseconds.
double childrenCpuMs()
{
    rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

bool run(BenchDatabase &bench)
{
    const QString folder = bench.database().folder();
    const QString udl = bench.database().writeDataLinkFile();
    const QString ctl = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/quorvelctl");
    const QString path = folder + QStringLiteral("/points.csv");
    QByteArray bytes;
    for (int i = 0; i < kPoints; ++i)
        bytes += QByteArray::number(i).rightJustified(4, '0') + ",Room " + QByteArray::number(i) + "\r\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();

    auto conn = bench.connect();
    // Milliseconds of one run of quorvelctl with these arguments, its processor time
    // in *cpuMs; -1 when it failed.
    auto timed = [&](const QStringList &arguments, double *cpuMs) {
        const double cpuBefore = childrenCpuMs();
        QProcess p;
        QElapsedTimer timer;
        timer.start();
        p.start(ctl, QStringList{QStringLiteral("--config"), folder + QStringLiteral("/config"), QStringLiteral("--udl"),
                                 udl} +
                         arguments);
        const bool finished = p.waitForFinished(600000);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        *cpuMs = childrenCpuMs() - cpuBefore;
        if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            std::printf("%-10s quorvelctl %s failed: %s\n", qPrintable(engineName(bench.engine())),
                        qPrintable(arguments.join(u' ')), p.readAllStandardError().constData());
            return -1.0;
        }
        return ms;
    };

    QList<double> importMs, listMs, importCpuMs, listCpuMs;
    for (int i = 0; i < kRuns; ++i) {
        if (!conn->runText(QStringLiteral("DELETE FROM CallPoints")).ok())
            return false;
        double listCpu = 0;
        double importCpu = 0;
        const double list = timed({QStringLiteral("callpoints"), QStringLiteral("list")}, &listCpu);
        const double import = timed({QStringLiteral("callpoints"), QStringLiteral("import"), path}, &importCpu);
        if (list < 0 || import < 0)
            return false;
        // Counted by the engine's own tool, not by the program.
        const QString stored = bench.database().toolQuery(QStringLiteral("SELECT COUNT(*) FROM CallPoints"));
        if (stored != QString::number(kPoints)) {
            std::printf("%-10s the import stored %s call points, not %d\n", qPrintable(engineName(bench.engine())),
                        qPrintable(stored), kPoints);
            return false;
        }
        listMs << list;
        importMs << import;
        listCpuMs << listCpu;
        importCpuMs << importCpu;
    }
    std::printf("%-10s %d new call points: quorvelctl callpoints import median %.0f ms (%.0f ms of processor); "
                "callpoints list of the empty table median %.0f ms (%.0f ms of processor)\n",
                qPrintable(engineName(bench.engine())), kPoints, median(importMs), median(importCpuMs),
                median(listMs), median(listCpuMs));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return runOnEngines(QCoreApplication::arguments().mid(1), run);
}
