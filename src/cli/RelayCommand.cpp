/*
 * Runs a station as a terminal program. runRelay() turns the arguments into checked values;
 * relay() builds the station, connects its signals to printed lines and stays in the event loop
 * until an exit is requested. Termination signals go to station.requestExit(), and the station's
 * exitRequested ends the loop with its code. The web board, when asked for, starts after the
 * station and is destroyed before the station stops. The order of the locals in relay() matters,
 * because the station and the connected lambdas refer to them.
 */
#include "RelayCommand.h"

#include "calls/CallBoard.h"
#include "database/DataLinkFile.h"
#include "platform/Clock.h"
#include "platform/ConsolePrompts.h"
#include "platform/ConsoleWaitObserver.h"
#include "platform/SignalWatcher.h"
#include "platform/SoundPlayer.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "station/ServiceNotifier.h"
#include "station/Station.h"
#include "WebBoard.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>

#include <optional>

namespace {

// Control characters and bytes above 127 shown as escapes, so one line stays one line.
QString printable(const QString &text)
{
    // Goes through the text by UTF-16 unit. A tab (9) becomes \x09 and a unit of 233 becomes \xe9;
    // two digits are the minimum width, so 0x20AC gives \x20ac. Carriage return and newline are
    // tested first, or they would come out as \x0d and \x0a.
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
    // There is no default label, so a compiler can warn when an outcome is added and not handled
    // here. Ignored leaves the switch for the last return, which has no call number to show.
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

// Tells the calls of the database's list as they come onto this station's board and leave
// it: those stored here and those another station stored.
class BoardLines
{
public:
    // Compares the new list with the one shown before, by call id. With calls 17 and 18 shown and
    // a list of 18 and 19, it prints "on board" for 19 and "off board" for 17. The first update
    // starts from an empty m_shown and so announces all calls that are already open.
    void update(const QList<OpenCall> &calls)
    {
        QHash<int, QString> now;
        now.reserve(calls.size());
        for (const OpenCall &call : calls) {
            const QString record = printable(call.callCode + call.pointCode);
            now.insert(call.id, record);
            if (!m_shown.contains(call.id))
                printOut(QStringLiteral("on board %1 (call %2)").arg(record).arg(call.id));
        }
        // A call that has left the list has no OpenCall any more, so its record comes from the
        // earlier update. A hash has no fixed order, and neither have these lines.
        for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
            if (!now.contains(it.key()))
                printOut(QStringLiteral("off board %1 (call %2)").arg(it.value()).arg(it.key()));
        }
        // Replaced last, because both loops need the earlier list.
        m_shown = std::move(now);
    }

private:
    QHash<int, QString> m_shown; // call id -> its record
};

// The headless station: a Station whose signals become lines on the terminal.
int relay(const CtlOptions &options, std::chrono::milliseconds stopWait, bool soundReminders,
          std::optional<WebBoard::Options> web, bool boardLines)
{
    // The station works with the settings, prompts, observer and sound player created here. They
    // are declared before it so that they are still there while it is being destroyed.
    SettingsStore store{options.configFolder};
    Settings settings{store};
    ConsolePrompts prompts{Prompts::Answer::No}; // a relay never creates the database
    ConsoleWaitObserver observer;
    const auto sounds = SoundPlayer::createSystem();
    Station::Options stationOptions;
    stationOptions.udlPath = DataLinkFile::locate(options.udlPath, store.folder());
    stationOptions.journalPath = options.paths.journal();
    stationOptions.waitTimings = options.timings;
    // Nobody watches a wait window here: a login the server refuses ends the relay with the reason.
    stationOptions.endOnRefusedLogin = true;
    stationOptions.stopRetryLimit = stopWait;
    BoardLines board; // before the station, which tells it of every reload until its end
    Station station{settings, prompts, Clock::system(), stationOptions};
    station.setObserver(&observer);
    station.setSoundPlayer(sounds.get());
    station.setSoundReminders(soundReminders);

    const QString prefix = QStringLiteral("quorvelctl relay: ");
    // Each call is told as it arrives, whatever the database does; its stored line follows.
    QObject::connect(&station.intake(), &CallIntake::recordArrived, &station,
                     [](const QString &code, const QString &point, const QDateTime &) {
                         printOut(QStringLiteral("arrived ") + printable(code + point));
                     });
    QObject::connect(&station.queue(), &clsQueueItems::recordHandled, &station,
                     [](const QString &code, const QString &point, int transId, clsQueueItems::Outcome outcome) {
                         printOut(outcomeLine(printable(code + point), transId, outcome));
                     });
    // Calls left open: each reminder, and each call that becomes overdue or passes its escalation time.
    const auto callLine = [](const QString &what, const BoardRow &row, qint64 seconds) {
        // This arg() fills the three places in one pass, so a "%3" inside a record is printed as
        // it is and not taken for a place.
        printOut(QStringLiteral("%1 %2 (%3)").arg(what, printable(row.callCode + row.pointCode),
                                                  CallBoard::formatWait(seconds)));
    };
    QObject::connect(&station, &Station::reminderDue, &station,
                     [callLine](const BoardRow &row, const QString &) { callLine(QStringLiteral("reminder"), row, row.seconds); });
    // The overdue and escalated lines show the time limit that applies to the row, where a
    // reminder shows the row's own seconds.
    QObject::connect(&station, &Station::callOverdue, &station, [callLine, &station](const BoardRow &row) {
        callLine(QStringLiteral("overdue"), row, station.boardModel().overdueAfter(row));
    });
    QObject::connect(&station, &Station::callEscalated, &station, [callLine, &station](const BoardRow &row) {
        callLine(QStringLiteral("escalated"), row, station.boardModel().escalateAfter(row));
    });
    QObject::connect(&station, &Station::activity, &station,
                     [](const QString &line) { printOut(printable(line)); });
    QObject::connect(&station, &Station::failure, &station,
                     [prefix](const QString &message) { printError(prefix + message); });
    // QCoreApplication::exit() has no effect before exec() runs. A start that fails therefore
    // takes its code from station.exitCode() below.
    QObject::connect(&station, &Station::exitRequested, &station,
                     [](int code) { QCoreApplication::exit(code); });
    // The signal is connected only with --board. Each change hands over the whole board, and
    // BoardLines works out what is new and what is gone.
    if (boardLines)
        QObject::connect(&station, &Station::boardChanged, &station,
                         [&board, &station] { board.update(station.board()); });
    SignalWatcher watcher;
    // Which signal came does not matter: a requested stop asks for exit code 0. The result can
    // still be a failure if station.stop() reports one at the end.
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &station,
                     [&station](int) { station.requestExit(0); });
    // Under systemd (quorvel-relay.service): readiness, the status line and the watchdog's pings.
    ServiceNotifier notifier{station};

    // With an exit code of 0 the relay ends here without an error line, as a success; any other
    // code is printed with its reason.
    if (const Status started = station.start(); !started) {
        if (station.exitCode() != 0)
            printError(prefix + started.error);
        return station.exitCode();
    }
    printOut(QStringLiteral("relaying to ") + station.database().maskedConnectionString());
    std::unique_ptr<WebBoard> webBoard;
    if (web) {
        // The settings give what the command line leaves out.
        if (web->certificateFile.isEmpty() && web->keyFile.isEmpty()) {
            // The settings are used only when both files are missing from the command line. With
            // --cert alone the key stays empty, so a certificate from one source is never paired
            // with a key from the other.
            web->certificateFile = settings.text(SettingKey::WebBoardCertificate);
            web->keyFile = settings.text(SettingKey::WebBoardKey);
        }
        // The length of a session has no option and comes from the settings in any case.
        web->sessionHours = settings.number(SettingKey::WebBoardSessionHours);
        webBoard = std::make_unique<WebBoard>(station, Clock::system());
        // The station is already running here, so it has to be stopped before returning. A web
        // board that was asked for and cannot start ends the whole relay with 1, whatever stop()
        // returns.
        if (const Status served = webBoard->start(*web); !served) {
            printError(prefix + QStringLiteral("the web board was not started: ") + served.error);
            station.stop();
            return 1;
        }
        // This is a warning and not an error: the board is being served already, and the relay
        // goes on.
        if (!webBoard->tls() && !web->address.isLoopback()) {
            printError(prefix + QStringLiteral("WARNING: the web board is served unencrypted on %1: passwords and "
                                               "the board travel in the clear")
                                    .arg(web->address.toString()));
        }
        printOut(QStringLiteral("serving the web board on ") + webBoard->url());
    }
    // Told after the web board has started, so a service whose board failed is never reported as
    // ready.
    notifier.ready();
    const int rc = QCoreApplication::exec();
    notifier.stopping();
    // The web board refers to the station, so it is destroyed before the station stops and cannot
    // serve a request from one that is shutting down.
    webBoard.reset();
    // Calls that could be neither stored nor journaled make the end a failure.
    const int stopped = station.stop();
    // The loop's own code comes first: 0 and then 1 from stop() gives 1, while 3 and then 1 gives
    // 3. stop() has run in both cases.
    return rc != 0 ? rc : stopped;
}

} // namespace

int runRelay(const CtlOptions &options, const QStringList &arguments)
{
    Subcommand command(
        QStringLiteral("relay"),
        QStringLiteral(
            "A headless station: reads the call controller's serial port once a second and writes every call to the "
            "database, waiting for a server that is away and keeping calls in a journal meanwhile. The port is the "
            "setting Port of ~/.config/quorvel/ZelcorQuorvel.ini (/etc/quorvel/ZelcorQuorvel.ini with --system; "
            "section Settings); section Serial names its device (Port1=/dev/ttyUSB0) and line settings. Runs until "
            "SIGTERM or Ctrl+C. Under systemd it reports readiness, its status line and watchdog pings."));
    const QCommandLineOption stopWaitOption(
        QStringLiteral("stop-wait"),
        QStringLiteral("How long a stop keeps trying to store calls that could not be kept in the journal (a full "
                       "disk), before it ends with exit code 1 and names them (default 30)."),
        QStringLiteral("SECONDS"), QStringLiteral("30"));
    const QCommandLineOption soundOption(
        QStringLiteral("sound"),
        QStringLiteral("Sounds the reminders of calls left open as well as printing them (settings "
                       "AssistReminderSeconds, NormalReminderSeconds and the sounds AssistReminderSound and "
                       "NormalReminderSound)."));
    const QCommandLineOption httpOption(
        QStringLiteral("http"),
        QStringLiteral("Serves the live board to browsers on ADDRESS:PORT (for example 127.0.0.1:8080 or "
                       "[::1]:8080), behind the password set with quorvelctl board-password."),
        QStringLiteral("ADDRESS:PORT"));
    const QCommandLineOption certOption(
        QStringLiteral("cert"),
        QStringLiteral("The PEM certificate for HTTPS (default: setting CertificateFile of section WebBoard)."),
        QStringLiteral("FILE"));
    const QCommandLineOption keyOption(
        QStringLiteral("key"), QStringLiteral("The certificate's PEM private key (default: setting KeyFile)."),
        QStringLiteral("FILE"));
    const QCommandLineOption insecureOption(
        QStringLiteral("insecure"),
        QStringLiteral("Serves plain HTTP on an address other than loopback (passwords travel in the clear)."));
    const QCommandLineOption boardOption(
        QStringLiteral("board"),
        QStringLiteral("Prints a line for each call of the database's list as it comes onto this station's board "
                       "(\"on board NA0304 (call 17)\"), whichever station stored it, and as it leaves it."));
    command.addOptions({stopWaitOption, soundOption, httpOption, certOption, keyOption, insecureOption, boardOption});
    if (const auto exitCode = command.parse(arguments))
        return *exitCode;
    bool ok = false;
    // Without the option the parser supplies "30", so this fails only for a value that was really
    // typed, such as "abc" or "2.5".
    const int stopWait = command.parser().value(stopWaitOption).toInt(&ok);
    if (!ok || stopWait < 0 || stopWait > 3600) {
        printError(QStringLiteral("quorvelctl relay: --stop-wait needs a number of seconds from 0 to 3600"));
        return 2;
    }
    const QCommandLineParser &parser = command.parser();
    std::optional<WebBoard::Options> web;
    if (parser.isSet(httpOption)) {
        const QString where = parser.value(httpOption);
        // The last colon separates the port, because an IPv6 address has colons of its own:
        // "[::1]:8080" splits into "[::1]" and 8080, and the brackets are then removed to leave
        // "::1". Without a colon the position is -1, which the check below refuses.
        const qsizetype colon = where.lastIndexOf(u':');
        QString host = where.left(colon);
        if (host.startsWith(u'[') && host.endsWith(u']'))
            host = host.mid(1, host.size() - 2);
        bool portOk = false;
        const int port = colon < 0 ? -1 : where.mid(colon + 1).toInt(&portOk);
        // QHostAddress reads numeric addresses and looks up no names, so "localhost:8080" and
        // ":8080" both give a null address and end as usage errors.
        const QHostAddress address(host);
        if (colon < 0 || !portOk || port < 1 || port > 65535 || address.isNull()) {
            printError(QStringLiteral("quorvelctl relay: --http needs ADDRESS:PORT with an IP address and a port "
                                      "from 1 to 65535"));
            return 2;
        }
        WebBoard::Options o;
        o.address = address;
        o.port = quint16(port);
        // Empty when the option was not given; relay() relies on that to decide whether the
        // settings supply the files.
        o.certificateFile = parser.value(certOption);
        o.keyFile = parser.value(keyOption);
        o.insecure = parser.isSet(insecureOption);
        web = o;
    } else if (parser.isSet(certOption) || parser.isSet(keyOption) || parser.isSet(insecureOption)) {
        // Without --http these options would do nothing. Refusing them keeps a user from believing
        // that a web board is being served.
        printError(QStringLiteral("quorvelctl relay: --cert, --key and --insecure go with --http"));
        return 2;
    }
    // Whole seconds convert to the milliseconds relay() takes without loss, so 30 becomes 30000.
    return relay(options, std::chrono::seconds(stopWait), parser.isSet(soundOption), web, parser.isSet(boardOption));
}
