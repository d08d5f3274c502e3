// Speed of the board model, without a database:
//  - a rebuild from 2,000 open calls (the model alone, then with the window's list
//    view attached and drawn offscreen);
//  - the station's one-second tick (ages, overdue marks and the reminder schedule)
//    with 200 open calls.
// Prints medians. Run: build/bench/bench_boardmodel

#include "database/DbConnection.h"
#include "station/BoardModel.h"
#include "station/ReminderSchedule.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

BoardSource openCalls(int count, const QDateTime &server)
{
    BoardSource source;
    for (int i = 0; i < count; ++i) {
        OpenCall call;
        call.id = i + 1;
        call.pointCode = QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        call.display = QStringLiteral("Room %1").arg(i + 1);
        call.callCode = i % 3 == 0 ? QStringLiteral("NA") : QStringLiteral("NN");
        call.start = server.addSecs(-(i % 900));
        call.end = zeroDate();
        call.serverTime = server;
        source.calls << call;
    }
    // A few records not stored yet, as in an outage.
    for (int i = 0; i < 20; ++i)
        source.pending.append({QStringLiteral("NA"), QStringLiteral("9%1").arg(i, 3, 10, QLatin1Char('0')), server});
    source.nameOf = [](const QString &point) { return point; };
    return source;
}

template <typename F>
double timeMs(F &&f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QDateTime server = QDateTime::currentDateTime();

    BoardModel model;
    const BoardSource big = openCalls(2000, server);
    QList<double> alone;
    for (int i = 0; i < 31; ++i)
        alone << timeMs([&] { model.rebuild(big, 0, server); });
    std::printf("rebuild, 2,000 open calls, model alone:          %7.3f ms median\n", median(alone));

    QTreeView view;
    view.setModel(&model);
    view.setUniformRowHeights(true);
    view.resize(800, 600);
    view.show();
    QCoreApplication::processEvents();
    QList<double> viewed;
    for (int i = 0; i < 31; ++i) {
        viewed << timeMs([&] {
            model.rebuild(big, 0, server);
            view.repaint(); // the list drawn as the user sees it
        });
    }
    std::printf("rebuild, 2,000 open calls, with the list drawn:  %7.3f ms median\n", median(viewed));

    BoardModel small;
    small.rebuild(openCalls(200, server), 0, server);
    ReminderSchedule schedule;
    schedule.setSettings(ReminderSettings{});
    QList<double> ticks;
    for (int i = 0; i < 301; ++i) {
        ticks << timeMs([&] {
            small.tick(i * 1000LL, server.addSecs(i));
            schedule.tick(small.rows(), i * 1000LL);
        });
    }
    std::printf("one-second tick, 200 open calls (%d overdue at the end): %7.3f ms median, %7.3f ms longest\n",
                small.overdueCount(), median(ticks), *std::max_element(ticks.cbegin(), ticks.cend()));
    return 0;
}
