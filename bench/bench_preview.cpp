// The report preview over a report of thousands of pages, as the user meets it:
// the report window's Run on the activity of all call points in a month of
// 100,000 closed calls, on both engines, offscreen. The report is read and laid
// out by a job off the window's thread; the preview opens on the finished report.
// Measures, per run:
//  - the time from Run to the first page painted in the preview;
//  - the time until the last page is laid out (the page count known);
//  - the longest the window's event loop was held up meanwhile;
// and for the process the resident memory at the first page, at the end, and
// its peak. Prints medians of the times.
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_preview [sqlite|postgres]...

#include "BenchDatabase.h"
#include "LoopWatch.h"
#include "FakeClock.h"
#include "platform/Prompts.h"
#include "reports/ReportDocument.h"
#include "reports/frmReportPreview.h"
#include "reports/frmRunReport.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kCalls = 100'000;
constexpr int kRuns = 3;

// Answers nothing and says what it was told: a message here means the run failed.
struct QuietPrompts : Prompts
{
    QStringList said;
    Answer message(const QString &text, const QString &, Icon, Buttons, Answer answer) override
    {
        said << text;
        return answer;
    }
    void notify(const QString &text, const QString &, Icon) override { said << text; }
    std::optional<QString> input(const QString &, const QString &, const QString &) override { return {}; }
    QString fileName(const QString &, const QString &, const QString &, bool) override { return {}; }
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM").
bool run(BenchDatabase &bench)
{
    DbConnectionPtr conn = bench.connect();
    if (!fillMonthOfCalls(*conn, kCalls))
        return false;
    // The last day of the month: the window's "Current Month" quick pick covers every call.
    FakeClock clock(QDateTime(QDate(2024, 5, 31), QTime(12, 0)));
    AppSettings settings;
    QuietPrompts prompts;

    QList<double> firstPageMs, lastPageMs, longestStallMs;
    double rssAtFirst = 0, rssAtEnd = 0;
    int pages = 0;
    for (int i = 0; i < kRuns; ++i) {
        frmRunReport window(settings, prompts, nullptr, &clock);
        window.Init(conn);
        QString failed;
        QObject::connect(&window, &frmRunReport::Loaded, &window, [&failed](bool ok, const QString &error) {
            if (!ok)
                failed = error.isEmpty() ? QStringLiteral("?") : error;
        });
        window.Load();
        while (window.loading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!failed.isEmpty()) {
            std::fprintf(stderr, "report window: %s\n", qPrintable(failed));
            return false;
        }
        window.show();
        window.chooseReport(1); // All Call Points Activity
        QCoreApplication::processEvents();

        QElapsedTimer timer;
        timer.start();
        LoopWatch loop;
        loop.reset();
        window.findChild<QPushButton *>(QStringLiteral("cmdRun"))->click();
        // The report is read and laid out by a job; the window's loop runs meanwhile.
        while (window.running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        double stall = loop.longestMs();
        frmReportPreview *preview = window.lastPreview();
        if (!preview) {
            std::fprintf(stderr, "no preview: %s\n", qPrintable(prompts.said.join(QStringLiteral("; "))));
            return false;
        }
        auto *view = preview->findChild<ReportPageView *>(QStringLiteral("pageView"));
        while (view->paintedPages().isEmpty()) {
            QElapsedTimer step;
            step.start();
            QCoreApplication::processEvents();
            stall = std::max(stall, double(step.elapsed()));
        }
        firstPageMs << double(timer.elapsed());
        if (i == 0)
            rssAtFirst = statusMegabytes("VmRSS");
        while (preview->layingOut()) {
            QElapsedTimer step;
            step.start();
            QCoreApplication::processEvents();
            stall = std::max(stall, double(step.elapsed()));
        }
        lastPageMs << double(timer.elapsed());
        longestStallMs << stall;
        if (!preview->document().error().isEmpty() || !prompts.said.isEmpty()) {
            std::fprintf(stderr, "report failed: %s %s\n", qPrintable(preview->document().error()),
                         qPrintable(prompts.said.join(QStringLiteral("; "))));
            return false;
        }
        pages = preview->document().pageCount();
        if (i == 0)
            rssAtEnd = statusMegabytes("VmRSS");
        delete preview;
    }
    std::printf("%-10s %d calls, %d pages: Run to first page shown median %.0f ms; to the whole page count median "
                "%.0f ms; longest event-loop stall median %.0f ms; resident %.0f MB at the first page, %.0f MB at "
                "the last (first run), peak %.0f MB\n",
                qPrintable(engineName(bench.engine())), kCalls, pages, median(firstPageMs), median(lastPageMs),
                median(longestStallMs), rssAtFirst, rssAtEnd, statusMegabytes("VmHWM"));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return runOnEngines(QCoreApplication::arguments().mid(1), run);
}
