#include "RelayCommand.h"

#include "database/DataLinkFile.h"
#include "platform/Clock.h"
#include "platform/ConsolePrompts.h"
#include "platform/ConsoleWaitObserver.h"
#include "platform/SignalWatcher.h"
#include "platform/SoundPlayer.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "station/Station.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// Control characters and bytes above 127 shown as escapes, so one line stays one line.
QString printable(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c.unicode() < 32 || c.unicode() > 126)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString outcomeLine(const QString &record, int transId, clsQueueItems::Outcome outcome)
{
    switch (outcome) {
    case clsQueueItems::Outcome::Opened:
        return QStringLiteral("opened %1 (call %2)").arg(record).arg(transId);
    case clsQueueItems::Outcome::AlreadyOpen:
        return QStringLiteral("ignored %1: the point already has an open call").arg(record);
    case clsQueueItems::Outcome::Cleared:
        return QStringLiteral("cleared %1 (call %2)").arg(record).arg(transId);
    case clsQueueItems::Outcome::NothingToClear:
        return QStringLiteral("ignored %1: the point has no open call").arg(record);
    case clsQueueItems::Outcome::Ignored:
        break;
    }
    return QStringLiteral("ignored %1: not a call code").arg(record);
}

// The headless station: a Station whose signals become lines on the terminal.
int relay(const CtlOptions &options)
{
    SettingsStore store{options.configFolder};
    Settings settings{store};
    ConsolePrompts prompts{Prompts::Answer::No}; // a relay never creates the database
    ConsoleWaitObserver observer;
    const auto sounds = SoundPlayer::createSystem();
    Station::Options stationOptions;
    stationOptions.udlPath = DataLinkFile::locate(options.udlPath, store.folder());
    stationOptions.waitTimings = options.timings;
    // Nobody watches a wait window here: a login the server refuses ends the relay with the reason.
    stationOptions.endOnRefusedLogin = true;
    Station station{settings, prompts, Clock::system(), stationOptions};
    station.setObserver(&observer);
    station.setSoundPlayer(sounds.get());

    const QString prefix = QStringLiteral("quorvelctl relay: ");
    QObject::connect(&station.queue(), &clsQueueItems::recordHandled, &station,
                     [](const QString &code, const QString &point, int transId, clsQueueItems::Outcome outcome) {
                         printOut(outcomeLine(printable(code + point), transId, outcome));
                     });
    QObject::connect(&station, &Station::activity, &station,
                     [](const QString &line) { printOut(printable(line)); });
    QObject::connect(&station, &Station::failure, &station,
                     [prefix](const QString &message) { printError(prefix + message); });
    QObject::connect(&station, &Station::exitRequested, &station,
                     [](int code) { QCoreApplication::exit(code); });
    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &station,
                     [&station](int) { station.requestExit(0); });

    if (const Status started = station.start(); !started) {
        if (station.exitCode() != 0)
            printError(prefix + started.error);
        return station.exitCode();
    }
    printOut(QStringLiteral("relaying to ") + station.database().maskedConnectionString());
    const int rc = QCoreApplication::exec();
    station.stop();
    return rc;
}

} // namespace

int runRelay(const CtlOptions &options, const QStringList &arguments)
{
    Subcommand command(
        QStringLiteral("relay"),
        QStringLiteral(
            "A headless station: reads the call controller's serial port once a second and writes every call to the "
            "database, waiting for a server that is away and keeping calls in a journal meanwhile. The port is the "
            "setting Port of ~/.config/quorvel/ZelcorQuorvel.ini (section Settings); section Serial names its device "
            "(Port1=/dev/ttyUSB0) and line settings. Runs until SIGTERM or Ctrl+C."));
    if (const auto exitCode = command.parse(arguments))
        return *exitCode;
    return relay(options);
}
