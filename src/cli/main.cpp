// quorvelctl: the station's core without windows.

#include "BackupCommand.h"
#include "CallPointsCommand.h"
#include "CtlOptions.h"
#include "PasswordCommand.h"
#include "RelayCommand.h"
#include "ReportCommand.h"
#include "SetupCommand.h"
#include "SimulateCommand.h"
#include "database/modAudit.h"
#include "info/ProgramVersion.h"
#include "platform/Console.h"
#include "platform/ServiceAccount.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstring>
#include <memory>

// Defined outside the unnamed namespace, like printOut, because the command files call both.
void printError(const QString &line)
{
    Console::errorLine(line);
}

void printOut(const QString &line)
{
    Console::outputLine(line);
}

namespace {

// Has to be kept in step by hand with runCommand and with the option loop in main.
const char kUsage[] =
    "Usage: quorvelctl [--system] [--config DIR] [--udl FILE] [--wait-tick MS] COMMAND [options]\n"
    "\n"
    "Commands:\n"
    "  backup     a full backup of the database into a folder\n"
    "  board-password  set the web board's password\n"
    "  callpoints list the call points, export them to a file or import one\n"
    "  password   set a new administrator password\n"
    "  relay      a headless station: serial calls to the database\n"
    "  report     render a report to a PDF file\n"
    "  setup      write the data link file, create or upgrade the database\n"
    "  simulate   a call controller on a pseudo-terminal, for demos and tests\n"
    "\n"
    "Options:\n"
    "  --system         the system's station, as the relay's service runs it: settings and data link file in\n"
    "                   /etc/quorvel, journal and built-in database in /var/lib/quorvel (or the folders in\n"
    "                   CONFIGURATION_DIRECTORY and STATE_DIRECTORY); run by root, as the account quorvel\n"
    "  --config DIR     the settings folder (default ~/.config/quorvel)\n"
    "  --udl FILE       the data link file (default: beside the program, else in the settings folder)\n"
    "  --wait-tick MS   one second of the server wait's countdown, in milliseconds (default 1000)\n"
    "  --version        the program's version\n"
    "\n"
    "quorvelctl COMMAND --help describes a command.\n";

// The options before the command that take no value.
bool isSwitch(const QString &option)
{
    // Has to list the same options that main handles without taking a value. If "--system" were
    // missing here, paintsPages would skip "report" in "--system report" as its value, and the
    // report would run without a GUI application.
    return option == u"--help" || option == u"-h" || option == u"--version" || option == u"--system";
}

// Whether the command is one that paints (fonts need a GUI application).
bool paintsPages(int argc, char *argv[])
{
    // Reads the raw argv because the answer is needed before an application object exists. For
    // "--config /x report", i stands on --config, skips /x and finds the command.
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-')
            return std::strcmp(arg, "report") == 0;
        if (!isSwitch(QString::fromLocal8Bit(arg)))
            ++i; // the option's value
    }
    // Only options and no command: nothing will be painted.
    return false;
}

// Expects the command name already removed from args. An unknown name gives 2, the same code main
// uses for a wrong command line.
int runCommand(const QString &command, const CtlOptions &options, const QStringList &args)
{
    if (command == u"setup")
        return runSetup(options, args);
    if (command == u"backup")
        return runBackup(options, args);
    if (command == u"relay")
        return runRelay(options, args);
    if (command == u"password")
        return runPassword(options, args);
    if (command == u"board-password")
        return runBoardPassword(options, args);
    // The one command that gets no options, since it uses neither the station's settings nor its
    // database.
    if (command == u"simulate")
        return runSimulate(args);
    if (command == u"callpoints")
        return runCallPoints(options, args);
    if (command == u"report")
        return runReport(options, args);
    printError(QStringLiteral("quorvelctl: unknown command \"%1\" (quorvelctl --help lists them)").arg(command));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    std::unique_ptr<QCoreApplication> application;
    // The platform has to be chosen before QGuiApplication is constructed, because its constructor
    // loads the platform plugin. A value already in the environment is kept.
    if (paintsPages(argc, argv)) {
        // Reports are drawn without a screen; a display, when there is one, is not needed.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("quorvelctl"));

    CtlOptions options;
    QStringList args = QCoreApplication::arguments().mid(1);
    // Stops at the first argument without a dash, the command. In "--config /x setup --built-in",
    // "--built-in" stays in args for the command's own parser.
    while (!args.isEmpty() && args.first().startsWith(u'-')) {
        const QString option = args.takeFirst();
        if (option == u"--help" || option == u"-h") {
            printOut(QString::fromLatin1(kUsage));
            return 0;
        }
        if (option == u"--version") {
            printOut(QStringLiteral("quorvelctl ") + programVersion());
            return 0;
        }
        if (option == u"--system") {
            options.system = true;
            continue;
        }
        // From here on every option takes a value, and the value is taken before the name is
        // checked. An unknown option in last place is therefore reported as needing a value.
        if (args.isEmpty()) {
            printError(QStringLiteral("quorvelctl: %1 needs a value").arg(option));
            return 2;
        }
        const QString value = args.takeFirst();
        if (option == u"--config") {
            options.configFolder = value;
        } else if (option == u"--udl") {
            options.udlPath = value;
        } else if (option == u"--wait-tick") {
            bool ok = false;
            const int ms = value.toInt(&ok);
            if (!ok || ms < 1 || ms > 60000) {
                printError(QStringLiteral("quorvelctl: --wait-tick needs a number of milliseconds from 1 to 60000"));
                return 2;
            }
            // One counted second lasts this long, so 100 makes the countdown run ten times as
            // fast.
            options.timings.tick = std::chrono::milliseconds(ms);
        } else {
            printError(QStringLiteral("quorvelctl: unknown option %1").arg(option));
            return 2;
        }
    }
    if (args.isEmpty()) {
        printError(QStringLiteral("quorvelctl: name a command (quorvelctl --help lists them)"));
        return 2;
    }
    // Done after the loop, so --system and --config work in either order.
    options.paths = StationPaths::forMode(options.system);
    // Both fields end up with the same folder: the one from --config if given, else the default of
    // the chosen mode. Commands can read either and get the same settings.
    if (options.configFolder.isEmpty())
        options.configFolder = options.paths.settingsFolder;
    options.paths.settingsFolder = options.configFolder;
    if (options.system) {
        // Comes before the command, so that the settings, data link and database files it touches
        // are handled after the change of account. If that fails, no command runs.
        if (const Status adopted = ServiceAccount::adopt(); !adopted) {
            printError(QStringLiteral("quorvelctl: ") + adopted.error);
            return 1;
        }
    }
    const QString command = args.takeFirst();
    // The exit code is held back until the log has been waited for, whether the command succeeded
    // or not.
    const int code = runCommand(command, options, args);
    // Activity lines are written on their own thread: the last ones still reach a database
    // that answers, and one that does not holds the end up for a moment only.
    modAudit::waitUntilLogged();
    return code;
}
