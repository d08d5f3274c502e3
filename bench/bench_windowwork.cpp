// The station window's own heavy work while calls arrive, offscreen, on both engines,
// over 1,000,000 closed calls (a year of them): File > Backup, then a year's activity
// report of all call points from the report window (read, laid out and shown in the
// preview). Records arrive on a pseudo-terminal at 4 a second throughout, each call
// cleared two seconds after it opened. Per phase (idle, backup, report) it prints:
//  - the longest iteration of the window's event loop (the thread that reads the line);
//  - the time from each record written to the line to its row on the board: median,
//    95th percentile and longest.
// Run: build/bench/bench_windowwork [sqlite|postgres]...

#include "BenchDatabase.h"
#include "LoopWatch.h"
#include "Pty.h"
#include "ScriptedPrompts.h"
#include "database/DbTimeouts.h"
#include "platform/Clock.h"
#include "reports/ReportDocument.h"
#include "reports/frmReportPreview.h"
#include "reports/frmRunReport.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "shell/frmMain.h"
#include "station/Station.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr int kClosedCalls = 1'000'000;
constexpr int kRecordEveryMs = 250;
constexpr int kClearAfterMs = 2000;

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank.
    const qsizetype rank = std::max<qsizetype>(1, qsizetype(std::ceil(p / 100.0 * double(values.size()))));
    return values[rank - 1];
}

// Writes records to the line at a steady pace and notes when each one's row shows.
class Feeder
{
public:
    Feeder(Pty &pty, const QAbstractItemModel &board) : m_pty{pty}, m_board{board}
    {
        QObject::connect(&m_tick, &QTimer::timeout, &m_tick, [this] { sendNext(); });
        QObject::connect(&m_look, &QTimer::timeout, &m_look, [this] { look(); });
        m_tick.setInterval(kRecordEveryMs);
        m_look.setInterval(2);
        m_clock.start();
    }
    void start()
    {
        m_tick.start();
        m_look.start();
    }
    // The latencies noted since the last call, and the records still without a row.
    QList<double> take(int *waiting = nullptr)
    {
        if (waiting)
            *waiting = int(m_sent.size());
        return std::exchange(m_latencies, {});
    }

private:
    void sendNext()
    {
        const QString point = QStringLiteral("%1").arg(5000 + m_next++ % 4000, 4, 10, QLatin1Char('0'));
        m_pty.write(QStringLiteral("NA%1\r").arg(point).toLatin1());
        m_sent.insert(point, m_clock.nsecsElapsed());
        QTimer::singleShot(kClearAfterMs, &m_tick, [this, point] { m_pty.write(QStringLiteral("NC%1\r").arg(point).toLatin1()); });
    }
    // The board's rows, read as the user sees them.
    void look()
    {
        if (m_sent.isEmpty())
            return;
        for (int i = 0; i < m_board.rowCount(); ++i) {
            const QString text = m_board.index(i, 0).data().toString();
            for (auto it = m_sent.begin(); it != m_sent.end();) {
                if (text.contains(it.key())) {
                    m_latencies << double(m_clock.nsecsElapsed() - it.value()) / 1e6;
                    it = m_sent.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    Pty &m_pty;
    const QAbstractItemModel &m_board;
    QTimer m_tick;
    QTimer m_look;
    QElapsedTimer m_clock;
    QHash<QString, qint64> m_sent; // point -> when its record was written
    QList<double> m_latencies;
    int m_next{0};
};

void runFor(int ms, const std::function<bool()> &done = {})
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms && !(done && done()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void report(BenchDatabase &bench, const char *phase, double seconds, LoopWatch &loop, Feeder &feeder)
{
    int waiting = 0;
    const QList<double> latencies = feeder.take(&waiting);
    std::printf("%-10s %-8s %5.1f s: longest event-loop iteration %6.1f ms (ended at %.1f s); record to row (%lld records) median "
                "%5.1f ms, 95th percentile %5.1f ms, longest %6.1f ms%s\n",
                qPrintable(engineName(bench.engine())), phase, seconds, loop.longestMs(), loop.longestEndedMs() / 1000,
                qlonglong(latencies.size()),
                percentile(latencies, 50), percentile(latencies, 95), percentile(latencies, 100),
                waiting > 0 ? qPrintable(QStringLiteral(" (%1 not shown yet)").arg(waiting)) : "");
    std::fflush(stdout);
    loop.reset();
}

bool run(BenchDatabase &bench)
{
    TestDatabase &db = bench.database();
    Pty pty;
    if (!pty.isValid()) {
        std::fprintf(stderr, "cannot make a pseudo-terminal\n");
        return false;
    }
    const QString backups = db.folder() + QStringLiteral("/backups");
    QDir().mkpath(backups);
    {
        auto conn = bench.connect();
        // A million rows in one statement: more than the call path's limit allows.
        conn->close();
        conn->setStatementTimeout(DbTimeouts::kBackupStatementMs);
        if (!conn->open()) {
            std::fprintf(stderr, "cannot connect: %s\n", qPrintable(conn->lastError()));
            return false;
        }
        QElapsedTimer filled;
        filled.start();
        if (!TestDatabase::fillClosedCalls(*conn, kClosedCalls) ||
            !conn->runText(QStringLiteral("UPDATE Settings SET BackupPath = ?"), {backups + u'/'}).ok()) {
            std::fprintf(stderr, "cannot fill the database: %s\n", qPrintable(conn->lastError()));
            return false;
        }
        if (conn->engine() == Engine::PostgreSql)
            conn->runText(QStringLiteral("ANALYZE CallTransactions"));
        std::printf("%-10s %d closed calls written in %.1f s\n", qPrintable(engineName(bench.engine())), kClosedCalls,
                    double(filled.elapsed()) / 1000);
    }

    QDir().mkpath(db.folder() + QStringLiteral("/config"));
    QFile ini(db.folder() + QStringLiteral("/config/ZelcorQuorvel.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write("[Settings]\nPort=1\nAlertSound=0\nNormalSound=0\n[Serial]\nPort1=" + pty.device().toUtf8() + "\n");
    ini.close();
    SettingsStore store(db.folder() + QStringLiteral("/config"));
    Settings settings(store);
    ScriptedPrompts prompts;
    Station::Options options;
    options.udlPath = db.writeDataLinkFile();
    options.journalPath = db.folder() + QStringLiteral("/journal");
    Station station(settings, prompts, Clock::system(), options);
    frmMain::Environment env;
    env.station = &station;
    env.prompts = &prompts;
    env.showSplash = false;
    frmMain window(env);
    if (!window.Load()) {
        std::fprintf(stderr, "the station did not start\n");
        return false;
    }
    window.show();
    auto *board = window.findChild<QTreeView *>(QStringLiteral("lvwQueue"));
    Feeder feeder(pty, *board->model());
    LoopWatch loop;
    feeder.start();

    // Idle: the station alone with the line.
    runFor(15000);
    report(bench, "idle", 15, loop, feeder);

    // File > Backup, to the folder the settings name; it ends with its message.
    QElapsedTimer phase;
    phase.start();
    window.findChild<QAction *>(QStringLiteral("mnuFileBackup"))->trigger();
    runFor(30 * 60 * 1000, [&prompts] { return !prompts.shown().isEmpty(); });
    const double backupSeconds = double(phase.elapsed()) / 1000;
    if (prompts.shown().isEmpty() || !prompts.shown().first().text.startsWith(QStringLiteral("Backup Complete"))) {
        std::fprintf(stderr, "the backup did not end well: %s\n", qPrintable(prompts.texts().join(u';')));
        return false;
    }
    runFor(3000); // the rows of the last records
    report(bench, "backup", backupSeconds, loop, feeder);
    prompts.clear();

    // Reports: all call points' activity over the past year, into the preview.
    phase.start();
    QElapsedTimer opening;
    opening.start();
    window.findChild<QAction *>(QStringLiteral("mnuReports"))->trigger();
    const double openingMs = double(opening.nsecsElapsed()) / 1e6;
    auto *reports = window.findChild<frmRunReport *>();
    if (!reports) {
        std::fprintf(stderr, "no report window: %s\n", qPrintable(prompts.texts().join(u';')));
        return false;
    }
    runFor(60000, [reports] { return !reports->loading(); });
    reports->chooseReport(1); // All Call Points Activity
    const QDateTime now = QDateTime::currentDateTime();
    reports->findChild<QDateEdit *>(QStringLiteral("dtDateFrom"))->setDate(now.date().addYears(-1));
    reports->findChild<QTimeEdit *>(QStringLiteral("dtTimeFrom"))->setTime(QTime(0, 0));
    reports->findChild<QDateEdit *>(QStringLiteral("dtDateTo"))->setDate(now.date());
    reports->findChild<QTimeEdit *>(QStringLiteral("dtTimeTo"))->setTime(QTime(23, 59, 59));
    reports->findChild<QPushButton *>(QStringLiteral("cmdRun"))->click();
    runFor(60 * 60 * 1000, [reports] { return !reports->running(); });
    frmReportPreview *preview = reports->lastPreview();
    if (!preview || !prompts.shown().isEmpty()) {
        std::fprintf(stderr, "the report did not open: %s\n", qPrintable(prompts.texts().join(u';')));
        return false;
    }
    runFor(60 * 60 * 1000, [preview] { return !preview->layingOut(); });
    const double reportSeconds = double(phase.elapsed()) / 1000;
    const int pages = preview->document().pageCount();
    runFor(3000);
    report(bench, "report", reportSeconds, loop, feeder);
    std::printf("%-10s   the report: %d pages, %lld rows; opening the report window took %.1f ms\n",
                qPrintable(engineName(bench.engine())), pages, qlonglong(preview->document().rowsRead()), openingMs);
    delete preview;

    // Idle again, the report's memory given back.
    runFor(10000);
    report(bench, "after", 10, loop, feeder);
    std::printf("%-10s   peak resident memory %.0f MB\n", qPrintable(engineName(bench.engine())),
                statusMegabytes("VmHWM"));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runOnEngines(app.arguments().mid(1), run);
}
