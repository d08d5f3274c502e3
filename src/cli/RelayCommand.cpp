#include "RelayCommand.h"

#include "calls/CallIntake.h"
#include "calls/CallJournal.h"
#include "calls/clsQueueItems.h"
#include "database/DataLinkFile.h"
#include "database/StationDatabase.h"
#include "database/modAudit.h"
#include "platform/ConsolePrompts.h"
#include "platform/ConsoleWaitObserver.h"
#include "platform/SerialLine.h"
#include "platform/SignalWatcher.h"
#include "platform/SoundPlayer.h"
#include "settings/AppSettings.h"
#include "settings/Product.h"
#include "settings/SettingsStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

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

class Relay : public QObject
{
public:
    explicit Relay(const CtlOptions &options) : m_store{options.configFolder}, m_timings{options.timings}
    {
        m_udlPath = DataLinkFile::locate(options.udlPath, m_store.folder());
    }

    int run()
    {
        PopulateDefaultSettings(m_settings, m_store);
        m_queue.setSettings(&m_settings);
        m_sounds = SoundPlayer::createSystem();
        m_queue.setSoundPlayer(m_sounds.get());

        connect(&m_watcher, &SignalWatcher::terminationRequested, this, [this](int) { stop(); });
        connect(&m_queue, &clsQueueItems::recordHandled, this,
                [](const QString &code, const QString &point, int transId, clsQueueItems::Outcome outcome) {
                    const QString record = printable(code + point);
                    switch (outcome) {
                    case clsQueueItems::Outcome::Opened:
                        printOut(QStringLiteral("opened %1 (call %2)").arg(record).arg(transId));
                        break;
                    case clsQueueItems::Outcome::AlreadyOpen:
                        printOut(QStringLiteral("ignored %1: the point already has an open call").arg(record));
                        break;
                    case clsQueueItems::Outcome::Cleared:
                        printOut(QStringLiteral("cleared %1 (call %2)").arg(record).arg(transId));
                        break;
                    case clsQueueItems::Outcome::NothingToClear:
                        printOut(QStringLiteral("ignored %1: the point has no open call").arg(record));
                        break;
                    case clsQueueItems::Outcome::Ignored:
                        printOut(QStringLiteral("ignored %1: not a call code").arg(record));
                        break;
                    }
                });
        connect(&m_intake, &CallIntake::journaled, this,
                [](const QString &text) { printOut(QStringLiteral("journaled ") + printable(text)); });
        connect(&m_intake, &CallIntake::replayed, this,
                [](int count) { printOut(QStringLiteral("replayed %1 journaled call texts").arg(count)); });
        connect(&m_line, &SerialLine::lost, this, [this](const QString &error) {
            printError(QStringLiteral("quorvelctl relay: the serial line %1 failed: %2; reopening it")
                           .arg(m_line.device(), error));
            m_reopen.start();
        });

        // The port first: calls pressed while the server is still away are journaled, not lost.
        m_serial = ReadSerialSettings(m_store, m_settings.Port);
        const auto opened = m_line.open(m_serial);
        if (!opened.ok) {
            printError(QStringLiteral("quorvelctl relay: Could not open Port %1 (%2): %3")
                           .arg(m_settings.Port)
                           .arg(m_serial.device, opened.errorText));
            return 1;
        }
        if (m_serial.device.isEmpty())
            printError(QStringLiteral("quorvelctl relay: no serial port is configured (Port=0); relaying nothing"));
        else
            printOut(QStringLiteral("listening on ") + m_serial.device);
        m_reopen.setInterval(5000);
        m_reopen.setSingleShot(true);
        connect(&m_reopen, &QTimer::timeout, this, [this] {
            if (!m_line.isOpen() && !m_line.open(m_serial).ok)
                m_reopen.start();
        });
        m_clock.start();
        m_poll.setInterval(1000);
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start();

        m_db.setPrompts(&m_prompts);
        m_db.setObserver(&m_observer);
        m_db.setTimings(m_timings);
        m_db.setLoginPassword(SqlLoginPassword(m_store));
        m_db.setCancelFlag(&m_settings.CancelConnect);
        StationDatabase::StartupOptions startup;
        startup.udlPath = m_udlPath;
        startup.askBeforeCreating = true; // the console answers No: a relay never creates the database
        startup.initialAdminPassword = InitialAdminPassword(m_store);
        for (;;) {
            const auto result = m_db.OpenDatabase(startup);
            if (m_stopping)
                return 0;
            if (result.ok)
                break;
            if (!result.serverUnreachable) {
                printError(QStringLiteral("quorvelctl relay: ") + result.error);
                return 1;
            }
            printError(QStringLiteral("quorvelctl relay: no server yet; waiting again"));
        }
        if (!m_queue.Init(m_db.Connection(), m_settings.AutoRemoveCall))
            printError(QStringLiteral("quorvelctl relay: loading the call lists failed: ") + m_queue.lastError());
        if (m_intake.journalPending())
            m_intake.replayJournal();
        modAudit::LogActivity(m_db.Connection().get(), QStringLiteral("Started ") + productName());
        printOut(QStringLiteral("relaying to ") + m_db.maskedConnectionString());

        m_reload.setInterval(3000);
        connect(&m_reload, &QTimer::timeout, this, [this] { reload(); });
        m_reload.start();
        const int rc = QCoreApplication::exec();
        modAudit::LogActivity(m_db.Connection().get(), QStringLiteral("Close ") + productName());
        return rc;
    }

private:
    void poll() { m_intake.handlePolled(m_line.readAll(), m_clock.elapsed()); }

    // The open-call list every 3 seconds; a lost connection is found here and made again.
    void reload()
    {
        m_queue.ScanTimeout();
        if (m_queue.LoadFromDatabase())
            return;
        const auto conn = m_db.Connection();
        if (conn && conn->isOpen())
            return; // a failed query on a working connection: try again next time
        m_reload.stop();
        printError(QStringLiteral("quorvelctl relay: the database connection was lost; reconnecting"));
        const QString target = m_db.ConnectionString();
        bool connected = m_db.ConnectDatabase(target, false);
        while (!connected && !m_stopping) {
            connected = m_db.ConnectDatabase(target, true);
            if (!connected && !m_stopping)
                printError(QStringLiteral("quorvelctl relay: no server yet; waiting again"));
        }
        if (m_stopping)
            return;
        m_queue.Init(m_db.Connection(), m_settings.AutoRemoveCall);
        printOut(QStringLiteral("reconnected"));
        if (m_intake.journalPending())
            m_intake.replayJournal();
        m_reload.start();
    }

    void stop()
    {
        m_stopping = true;
        m_db.cancel(); // ends a running wait at its next tick
        QCoreApplication::quit();
    }

    SettingsStore m_store;
    WaitTimings m_timings;
    QString m_udlPath;
    AppSettings m_settings;
    SerialSettings m_serial;
    ConsolePrompts m_prompts{Prompts::Answer::No};
    ConsoleWaitObserver m_observer;
    StationDatabase m_db;
    clsQueueItems m_queue;
    CallJournal m_journal;
    CallIntake m_intake{m_queue, m_journal};
    SerialLine m_line;
    std::unique_ptr<SoundPlayer> m_sounds;
    SignalWatcher m_watcher;
    QElapsedTimer m_clock;
    QTimer m_poll;
    QTimer m_reload;
    QTimer m_reopen;
    bool m_stopping{false};
};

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
    Relay relay(options);
    return relay.run();
}
