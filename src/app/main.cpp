// The desktop station: command line, start-up delay, one instance per user,
// then the station and its main window.

#include "database/DataLinkFile.h"
#include "database/frmFindServer.h"
#include "info/ProgramVersion.h"
#include "platform/Console.h"
#include "platform/Clock.h"
#include "platform/SignalWatcher.h"
#include "platform/SingleInstance.h"
#include "platform/SoundPlayer.h"
#include "platform/WidgetPrompts.h"
#include "settings/AppSettings.h"
#include "settings/Product.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "shell/DesktopIdentity.h"
#include "shell/StartupArguments.h"
#include "shell/WaitBeforeStart.h"
#include "shell/frmMain.h"
#include "station/Station.h"

#include <QApplication>

#include <cstring>
#include <optional>

int main(int argc, char *argv[])
{
    // Answered before the application starts, so it needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            Console::outputLine(QStringLiteral("quorvel ") + programVersion());
            return 0;
        }
    }
    QApplication app(argc, argv);
    setDesktopIdentity();
    // Closing the window only hides it: the station runs until one of its exits.
    QApplication::setQuitOnLastWindowClosed(false);

    // "/w SECONDS" delays the start; "/udl FILE" names the data link file.
    const StartupArguments arguments = parseStartupArguments(QApplication::arguments().mid(1));
    if (!arguments.error.isEmpty()) {
        qCritical().noquote() << arguments.error;
        return 2;
    }
    const int delay = arguments.delaySeconds;

    SingleInstance instance(QStringLiteral("quorvel-station-") + qEnvironmentVariable("USER"));
    if (!instance.claim())
        return 0;

    SettingsStore store;
    Settings settings(store);
    WidgetPrompts prompts;
    auto sounds = SoundPlayer::createSystem();
    Station::Options options;
    options.udlPath = DataLinkFile::locate(arguments.udlPath, store.folder());
    // No data link file yet: the wizard asks where the server is.
    options.wizard = [&prompts, &store](const QString &udlPath) {
        frmFindServer::Environment environment;
        environment.prompts = &prompts;
        environment.udlPath = udlPath;
        environment.builtInDatabase = DataLinkFile::builtInDatabase();
        environment.loginPassword = SqlLoginPassword(store);
        frmFindServer wizard(environment);
        wizard.exec();
        return !wizard.Cancelled();
    };
    Station station(settings, prompts, Clock::system(), options);
    station.setSoundPlayer(sounds.get());

    frmMain::Environment environment;
    environment.station = &station;
    environment.prompts = &prompts;
    frmMain window(environment);
    prompts.setParent(&window);
    // An exit asked for before the event loop runs (during start-up) must not be lost.
    std::optional<int> exitBeforeLoop;
    bool looping = false;
    QObject::connect(&station, &Station::exitRequested, &app, [&](int code) {
        if (looping)
            QCoreApplication::exit(code);
        else
            exitBeforeLoop = code;
    });
    QObject::connect(&instance, &SingleInstance::showRequested, &window, [&window] { window.showStation(); });
    // SIGTERM and SIGINT stop the station in order, as the tray's exit does.
    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &window, [&window] { window.exitFromTray(); });

    if (delay >= 2 && WaitBeforeStart(delay, *station.waitCancelFlag(), nullptr))
        station.cancelWait();
    if (!window.Load())
        return station.exitCode();
    if (exitBeforeLoop)
        return *exitBeforeLoop;
    looping = true;
    const int rc = QApplication::exec();
    // Nothing after File > Exit, which ends at once; calls that could be neither stored nor journaled
    // make the end a failure.
    const int stopped = station.stop();
    return rc != 0 ? rc : stopped;
}
