#include "Station.h"

#include "calls/CallBoard.h"
#include "callpoints/clsCallPoints.h"
#include "database/ConnectionString.h"
#include "database/DbTimeouts.h"
#include "database/modAudit.h"
#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "platform/SerialLine.h"
#include "platform/SoundPlayer.h"
#include "settings/Product.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcStation, "quorvel.station")

const QString kProcessing = QStringLiteral("Status: Processing");
const QString kIncoming = QStringLiteral("Status: Incoming Call");
const QString kOutage = QStringLiteral("Status: Database unavailable - calls are kept and stored when it returns");
// While changes keep coming, the board is reloaded at most this often, and no
// sooner than a multiple of the last reload's own time after it, up to a longest
// gap (each reload reads every open call and the calls cleared in the last
// seconds). While this station's own records wait to be stored, reloads take at
// most a fifth of the database thread, so that a burst is stored first (its
// records are shown meanwhile); otherwise the thread has nothing else to do and
// other stations' calls are shown sooner.
constexpr int kRefreshGapMs = 50;
constexpr qint64 kRefreshGapFactorBusy = 4;
constexpr int kRefreshGapMaxBusyMs = 400;
constexpr qint64 kRefreshGapFactorIdle = 2;
constexpr int kRefreshGapMaxIdleMs = 200;

bool isReminderKey(SettingKey key)
{
    switch (key) {
    case SettingKey::AssistReminderSeconds:
    case SettingKey::NormalReminderSeconds:
    case SettingKey::AssistOverdueSeconds:
    case SettingKey::NormalOverdueSeconds:
    case SettingKey::AssistEscalateSeconds:
    case SettingKey::NormalEscalateSeconds:
    case SettingKey::SilenceMinutes:
    case SettingKey::AssistReminderSound:
    case SettingKey::NormalReminderSound:
        return true;
    default:
        return false;
    }
}

bool isBoardTextKey(SettingKey key)
{
    return key == SettingKey::ColumnLocationText || key == SettingKey::ColumnInitiatedText ||
           key == SettingKey::ColumnDurationText || key == SettingKey::Use24HourClock;
}

bool isLineKey(SettingKey key)
{
    switch (key) {
    case SettingKey::Port:
    case SettingKey::SerialDevice:
    case SettingKey::SerialSpeed:
    case SettingKey::SerialDataBits:
    case SettingKey::SerialParity:
    case SettingKey::SerialStopBits:
    case SettingKey::SerialFlowControl:
        return true;
    default:
        return false;
    }
}
} // namespace

Station::Station(Settings &settings, Prompts &prompts, const Clock &clock, Options options, QObject *parent)
    : QObject(parent), m_settings{settings}, m_prompts{prompts}, m_clock{clock}, m_options{std::move(options)},
      m_journal{m_options.journalPath.isEmpty() ? CallJournal::defaultPath() : m_options.journalPath},
      m_intake{mQueue, m_journal}, m_journalWriter{m_journal},
      m_debugLog{m_options.debugLogLimit}, MSComm1{std::make_unique<SerialLine>()}, m_worker{m_clock}
{
    mQueue.setSettings(&m_settings.record());
    mQueue.setClock(&m_clock);
    m_intake.setClock(&m_clock);
    m_intake.setDebugLog(&m_debugLog);
    m_intake.setJournalWriter(&m_journalWriter);
    m_db.setPrompts(&m_prompts);
    m_db.setCancelFlag(&m_waitCancelled);
    m_db.setTimings(m_options.waitTimings);
    m_db.setLoginPassword(m_settings.text(SettingKey::SqlLoginPassword));
    m_status = kProcessing;

    // The board model first: everyone told of a change reads it rebuilt.
    connect(this, &Station::boardChanged, this, &Station::rebuildBoard);
    connect(this, &Station::pendingChanged, this, &Station::rebuildBoard);
    connect(this, &Station::durationsDue, &m_boardModel, &BoardModel::showDurations);
    m_reminderTick.setInterval(std::chrono::seconds(1));
    connect(&m_reminderTick, &QTimer::timeout, this, &Station::remind);

    connect(&mQueue, &clsQueueItems::Changed, this, [this] {
        showStatus(kIncoming);
        // Right after this station handled a record, so a call shows at once rather than at the next reload.
        scheduleRefresh();
    });
    // The database thread stores the records, loads the board and tells the other stations.
    m_intake.setWriter(
        [this](const CallRecords::Record &record, const QDateTime &arrival) { m_worker.write(record, arrival); });
    connect(&m_worker, &DatabaseWorker::written, &m_intake, &CallIntake::writeFinished);
    connect(&m_worker, &DatabaseWorker::recordHandled, &mQueue, &clsQueueItems::noteHandled);
    connect(&m_worker, &DatabaseWorker::connected, this, [this](int process, const QString &server) {
        m_callPathProcess = process;
        m_callPathLost = false;
        if (server == m_server)
            return;
        m_server = server;
        // Of a primary and its standby, which one the station found: the one that takes writes.
        if (!m_serverList)
            return;
        Q_EMIT activity(QStringLiteral("database server ") + server);
        if (!m_reconnecting && !timClearMessage.isActive()) {
            m_status = restingStatus();
            Q_EMIT statusChanged(m_status, false);
        }
    });
    connect(&m_worker, &DatabaseWorker::connectionLost, this, &Station::connectionLost);
    connect(&m_worker, &DatabaseWorker::boardLoaded, this, [this](const BoardSnapshot &board) { boardRead(&board); });
    connect(&m_worker, &DatabaseWorker::boardFailed, this, [this](const QString &error) {
        qCDebug(lcStation).noquote() << "Reloading the open calls failed:" << error;
        boardRead(nullptr);
    });
    connect(&m_watcher, &ChangeWatcher::changed, this, &Station::scheduleRefresh);
    connect(&m_intake, &CallIntake::journaled, this,
            [this](const QString &text) { Q_EMIT activity(QStringLiteral("journaled ") + text); });
    connect(&m_intake, &CallIntake::replayed, this,
            [this](int count) { Q_EMIT activity(QStringLiteral("replayed %1 journaled call texts").arg(count)); });
    connect(&m_intake, &CallIntake::failed, this, [this](const QString &error) {
        Q_EMIT activity(
            QStringLiteral("calls cannot be written to the database (%1); they are kept in the journal").arg(error));
    });
    connect(&m_intake, &CallIntake::journalFailed, this, [this](const QString &text, const QString &error) {
        Q_EMIT failure(text.isEmpty()
                           ? QStringLiteral("The call journal cannot be written (%1); calls go on to the database, "
                                            "and those not stored yet are kept in memory only")
                                 .arg(error)
                           : QStringLiteral("A call reached neither the database nor the journal: %1").arg(error));
    });
    connect(&m_intake, &CallIntake::refused, this, [this](const QString &record, const QString &error) {
        Q_EMIT failure(QStringLiteral("The call record %1 was refused by the database again and again and is kept "
                                      "in %2: %3")
                           .arg(record, m_journal.rejectedPath(), error));
    });
    // Seen and heard when a record arrives, whatever the database does; the board
    // shows it as not yet stored until its row is committed.
    // (Once the intake has taken the text in: the signal comes while it does.)
    const auto pendingChangedSoon = [this] {
        if (m_pendingQueued)
            return;
        m_pendingQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_pendingQueued = false;
            Q_EMIT pendingChanged();
        });
    };
    connect(&m_intake, &CallIntake::recordArrived, this, [this, pendingChangedSoon](const QString &callCode) {
        showStatus(kIncoming);
        pendingChangedSoon();
        // The arrival's sound counts as the last sound: a reminder does not follow on its heels.
        if ((callCode == u"NA" && record().AlertSound) || (callCode == u"NN" && record().NormalSound))
            m_reminders.soundPlayed(m_clock.monotonicMs());
    });
    // Stored: it leaves the board's not-stored entries when the reload that follows shows its row.
    connect(&m_intake, &CallIntake::recordStored, this,
            [this](const QString &callCode, const QString &pointCode, const QDateTime &arrival) {
                m_storedUnseen.append({callCode, pointCode, arrival});
                scheduleRefresh();
            });
    connect(MSComm1.get(), &SerialLine::lost, this, [this](const QString &error) {
        Q_EMIT failure(QStringLiteral("The serial line %1 failed: %2; it is opened again every %3 seconds")
                           .arg(m_serial.device, error)
                           .arg(m_options.portRetryInterval.count() / 1000.0));
        m_portRetry.start();
    });
    // The line is read as data arrives, so a record is handled the moment its separator is in;
    // the timer's poll stays for a tail that nothing completes.
    connect(MSComm1.get(), &SerialLine::dataArrived, this, &Station::poll);
    connect(&m_settings, &Settings::changed, this, &Station::applySettings);

    timTimeout.setInterval(m_options.pollInterval);
    connect(&timTimeout, &QTimer::timeout, this, &Station::poll);
    timCleanQueue.setInterval(m_options.boardInterval);
    connect(&timCleanQueue, &QTimer::timeout, this, &Station::RefreshCallBoard);
    connect(&timCallLengths, &QTimer::timeout, this, &Station::durationsDue);
    timClearMessage.setSingleShot(true);
    connect(&timClearMessage, &QTimer::timeout, this, [this] {
        m_status = restingStatus();
        Q_EMIT statusChanged(m_status, false);
    });
    m_refreshSoon.setSingleShot(true);
    m_refreshSoon.setInterval(kRefreshGapMs);
    connect(&m_refreshSoon, &QTimer::timeout, this, &Station::RefreshCallBoard);
    m_portRetry.setSingleShot(true);
    m_portRetry.setInterval(m_options.portRetryInterval);
    connect(&m_portRetry, &QTimer::timeout, this, &Station::retryPort);
    applySettings({SettingKey::StatusRefreshTime, SettingKey::CalculateCallLength, SettingKey::AutoRemoveCall,
                   SettingKey::AssistReminderSeconds, SettingKey::ColumnLocationText});
}

Station::~Station() = default;

const AppSettings &Station::record() const
{
    return m_settings.record();
}

Status Station::start()
{
    m_exitCode = 0;
    // One station per journal: without its journal a station would lose the calls of any
    // outage, so a station that cannot hold it does not run.
    if (QString error; !m_journal.lock(&error)) {
        m_prompts.message(error, QStringLiteral("Call journal"), Prompts::Icon::Critical);
        m_exitCode = 1;
        return Status::failure(error);
    }
    const bool portOk = TestAndOpenPort();
    // Asked to end while a prompt of the start-up was open (SIGTERM, the tray's Exit):
    // the exit has been announced, so nothing more starts and no further prompt waits
    // for someone who is not there.
    if (m_exitRequested)
        return endedWhileStarting();
    timTimeout.start();

    if (Status opened = openDatabase(); !opened) {
        timTimeout.stop();
        m_portRetry.stop();
        MSComm1->close();
        if (m_exitRequested)
            finishExit();
        return opened;
    }
    // The start-up delay's cancel belonged to the start-up; later waits start uncancelled.
    m_waitCancelled = false;
    m_serverList = ConnectionString::namesServerList(m_db.ConnectionString());
    afterConnected();
    timCallLengths.start();
    timCleanQueue.start();
    if (m_reminders.active())
        m_reminderTick.start();
    if (!portOk)
        m_prompts.message(QStringLiteral("Could not open Port %1").arg(record().Port), QStringLiteral("Port Error"),
                          Prompts::Icon::Warning);
    if (m_exitRequested)
        return endedWhileStarting();
    modAudit::LogActivity(m_db.Connection().get(), QStringLiteral("Started ") + productName());
    m_started = true;
    watchForChanges();
    return Status::success();
}

Status Station::endedWhileStarting()
{
    timTimeout.stop();
    m_portRetry.stop();
    timCallLengths.stop();
    timCleanQueue.stop();
    m_reminderTick.stop();
    MSComm1->close();
    return Status::failure(QStringLiteral("asked to end while starting"));
}

Status Station::openDatabase()
{
    StationDatabase::StartupOptions startup;
    startup.udlPath = m_options.udlPath;
    startup.wizard = m_options.wizard;
    startup.askBeforeCreating = m_options.askBeforeCreating;
    startup.initialAdminPassword = m_settings.text(SettingKey::InitialAdminPassword);
    startup.reportUnreachable = false;
    startup.endOnRefusedLogin = m_options.endOnRefusedLogin;
    for (;;) {
        const auto result = m_db.OpenDatabase(startup);
        if (result.ok) {
            m_settings.setDatabaseValues(result.adminPasswordHash, result.backupPath);
            if (!result.upgradeError.isEmpty()) {
                // Shown by the start-up already; the log and the activity table keep it too.
                Q_EMIT activity(result.upgradeError);
                modAudit::LogActivity(m_db.Connection().get(),
                                      QStringLiteral("Database upgrade failed at version %1").arg(result.schemaVersion));
            }
            return Status::success();
        }
        if (m_exitRequested)
            return Status::failure(QStringLiteral("The station was asked to end during its start-up"));
        qCWarning(lcStation).noquote() << "Start-up:" << result.error;
        if (result.cancelled) {
            m_exitCode = 0;
            return Status::failure(result.error);
        }
        if (!result.serverUnreachable || m_waitCancelled || !portConfigured()) {
            if (result.serverUnreachable)
                m_prompts.message(unableToConnect());
            m_exitCode = 1;
            return Status::failure(result.error);
        }
        // A station that reads a call controller keeps waiting: its calls are journaled meanwhile.
        m_prompts.notify(unableToConnect());
        Q_EMIT activity(QStringLiteral("no server yet; calls are kept in the journal; waiting again"));
    }
}

void Station::afterConnected()
{
    // The call path's own connection, to the database the station's connection found,
    // opened on the database thread; what waits is written behind it, in order.
    m_callPathProcess = -1;
    openCallPath();
    // Calls kept while the database was away (or left by a crash) go in first.
    if (m_intake.journalPending())
        m_intake.replayJournal();
}

void Station::connectionLost(const QString &error)
{
    m_callPathProcess = -1;
    m_callPathLost = true;
    if (m_stopRetrying) {
        // A stop that still has calls kept in memory only: the call path's connection is made
        // again in a moment, without the wait's windows.
        QTimer::singleShot(1000, this, [this] {
            if (m_stopRetrying)
                openCallPath();
        });
        return;
    }
    if (m_reconnecting || m_stopped || m_exitRequested)
        return; // the wait that runs (or the end) takes care of it
    qCWarning(lcStation).noquote() << "The database connection of the calls was lost:" << error;
    reconnect();
}

int Station::stop()
{
    if (m_stopped)
        return m_stopCode;
    m_stopped = true;
    // What the line holds now is handled, and an unfinished tail is not left behind.
    if (MSComm1->isOpen())
        readLine();
    m_intake.flushHeld();
    timTimeout.stop();
    timCleanQueue.stop();
    timCallLengths.stop();
    m_reminderTick.stop();
    timClearMessage.stop();
    m_refreshSoon.stop();
    m_portRetry.stop();
    m_watcher.stop();
    waitForWrites();
    if (m_started) {
        keepTryingUnjournaled();
        modAudit::LogActivity(m_db.Connection().get(), QStringLiteral("Close ") + productName());
        // The last lines reach a database that answers; one that does not keeps the end short.
        modAudit::waitUntilLogged();
    }
    return m_stopCode;
}

void Station::openCallPath()
{
    // A connection of the call path's own, opened and used on the worker's thread.
    m_worker.open(m_db.makeConnection(m_db.ConnectionString()), record().AutoRemoveCall);
}

void Station::keepTryingUnjournaled()
{
    // Calls in the journal wait there for the next start; calls it could not take exist
    // only in this process, so the stop tries them for a while before it gives them up.
    if (m_intake.recordsInMemoryOnly().isEmpty())
        return;
    Q_EMIT activity(QStringLiteral("%1 calls are not stored and not in the journal; trying to store them for up "
                                   "to %2 seconds before the station ends")
                        .arg(m_intake.recordsInMemoryOnly().size())
                        .arg(m_options.stopRetryLimit.count() / 1000));
    m_stopRetrying = true;
    if (m_callPathLost && !m_intake.writing())
        openCallPath();
    QDeadlineTimer deadline(m_options.stopRetryLimit);
    QTimer wake;
    wake.start(50);
    while ((!m_intake.recordsInMemoryOnly().isEmpty() || m_intake.writing() || m_intake.journalWriting()) &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    m_stopRetrying = false;
    const QList<CallIntake::PendingRecord> lost = m_intake.recordsInMemoryOnly();
    if (lost.isEmpty())
        return;
    QStringList lines;
    for (const CallIntake::PendingRecord &call : lost)
        lines << call.callCode + call.pointCode + QStringLiteral(" arrived ") +
                     call.arrival.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    m_stopCode = 1;
    qCCritical(lcStation).noquote() << lost.size() << "calls were not stored and are lost:" << lines.join(u", ");
    m_prompts.message(QStringLiteral("%1 calls could not be stored in the database nor kept in the call journal; "
                                     "write them down or enter them again:\n%2")
                          .arg(lost.size())
                          .arg(lines.join(u'\n')),
                      QStringLiteral("Calls not stored"), Prompts::Icon::Critical);
}

void Station::waitForWrites()
{
    // The journal's writes and the records on their way to the database are answered
    // before the end (the texts read last are made durable first, then stored), so the
    // journal is left empty when they are stored; a record that is not stored by then
    // stays in the journal for the next start, and a journal write still running then
    // is finished by the journal's thread before the program ends. The events run
    // meanwhile (a plain loop: the program's own loop may have been told to end already).
    QDeadlineTimer deadline(DbTimeouts::kStatementMs + DbTimeouts::kUnansweredGraceMs + 1000);
    QTimer wake;
    wake.start(50);
    while ((m_intake.writing() || m_intake.journalWriting()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void Station::requestExit(int code)
{
    if (!m_exitRequested)
        m_exitCode = code;
    m_exitRequested = true;
    if (m_db.isWaiting()) {
        m_db.cancel(); // the wait ends at its next tick; its caller finishes the exit
        return;
    }
    finishExit();
}

void Station::endAtOnce(int code)
{
    m_stopped = true;
    requestExit(code);
}

void Station::finishExit()
{
    if (m_exitEmitted)
        return;
    m_exitEmitted = true;
    Q_EMIT exitRequested(m_exitCode);
}

void Station::cancelWait()
{
    m_waitCancelled = true;
}

QString Station::restingStatus() const
{
    if (m_reconnecting)
        return kOutage;
    if (m_serverList && !m_server.isEmpty())
        return kProcessing + QStringLiteral(" - database server ") + m_server;
    return kProcessing;
}

QString Station::unableToConnect() const
{
    return QStringLiteral("Unable to connect to the specified Server (") + productName() +
           QStringLiteral(" needs to be restarted).");
}

bool Station::portConfigured() const
{
    return record().Port > 0;
}

bool Station::portOpen() const
{
    return MSComm1->isOpen();
}

bool Station::TestAndOpenPort()
{
    m_portRetry.stop();
    m_serial = m_settings.serial();
    const auto result = MSComm1->open(m_serial);
    if (result.ok) {
        if (!m_serial.device.isEmpty())
            Q_EMIT activity(QStringLiteral("listening on ") + m_serial.device);
        else
            Q_EMIT activity(QStringLiteral("no serial port is configured (Port=0); no calls are read"));
        return true;
    }
    // The port as the settings number it and the device it stands for: the error alone does not say which.
    m_prompts.message(QStringLiteral("COM%1 (%2): %3").arg(record().Port).arg(m_serial.device, result.errorText),
                      QStringLiteral("Error %1").arg(result.errorNumber), Prompts::Icon::Critical);
    Q_EMIT activity(QStringLiteral("Could not open Port %1 (%2): %3; trying again every %4 seconds")
                        .arg(record().Port)
                        .arg(m_serial.device, result.errorText)
                        .arg(m_options.portRetryInterval.count() / 1000.0));
    m_portRetry.start();
    return false;
}

void Station::retryPort()
{
    if (m_stopped || MSComm1->isOpen())
        return;
    if (MSComm1->open(m_serial).ok) {
        Q_EMIT activity(QStringLiteral("listening on ") + m_serial.device);
        return;
    }
    m_portRetry.start();
}

void Station::poll()
{
    if (m_stopped)
        return;
    readLine();
}

void Station::readLine()
{
    const QString text = MSComm1->isOpen() ? MSComm1->readAll() : QString();
    // An empty poll still lets a held record go and a journal be replayed.
    m_intake.handlePolled(text, m_clock.monotonicMs());
    if (!text.isEmpty())
        Q_EMIT debugLogChanged();
}

void Station::handleText(const QString &text)
{
    // Written ahead and stored like a text from the line.
    m_intake.handleText(text);
}

void Station::scheduleRefresh()
{
    if (m_refreshInFlight) {
        m_refreshAgain = true; // after the reload on its way, a little later
        return;
    }
    if (m_refreshQueued || m_refreshSoon.isActive())
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        RefreshCallBoard();
    });
}

QString Station::callPointName(const QString &pointCode) const
{
    return m_board.pointNames.value(clsCallPoints::numberValue(pointCode), pointCode);
}

void Station::watchForChanges()
{
    m_watcher.start(m_db.ConnectionString(), m_db.loginPassword());
}

void Station::showStatus(const QString &text)
{
    if (m_status == text)
        return;
    m_status = text;
    Q_EMIT statusChanged(text, true);
    timClearMessage.start();
}

void Station::RefreshCallBoard()
{
    if (m_reconnecting || m_stopped)
        return;
    if (m_refreshInFlight) {
        m_refreshAgain = true;
        return;
    }
    m_refreshSoon.stop();
    m_refreshInFlight = true;
    m_refreshCovers = m_storedUnseen.size();
    m_refreshTimer.start();
    m_worker.refresh(record().AutoRemoveCall);
}

void Station::boardRead(const BoardSnapshot *board)
{
    m_refreshInFlight = false;
    // A board of thousands of just-cleared calls takes a while to read, and this station's
    // own records waiting to be stored come first.
    const bool ownRecordsWait = m_intake.holdsTexts();
    const qint64 factor = ownRecordsWait ? kRefreshGapFactorBusy : kRefreshGapFactorIdle;
    const int longest = ownRecordsWait ? kRefreshGapMaxBusyMs : kRefreshGapMaxIdleMs;
    m_refreshSoon.setInterval(int(std::clamp<qint64>(factor * m_refreshTimer.elapsed(), kRefreshGapMs, longest)));
    m_boardReloadFailed = board == nullptr;
    if (board) {
        m_boardLoadedMs = m_clock.monotonicMs();
        m_board = *board;
        m_storedUnseen.remove(0, std::min(m_refreshCovers, m_storedUnseen.size()));
        Q_EMIT boardChanged();
    }
    m_refreshCovers = 0;
    // A failed query on a working connection is tried again at the next reload; a lost
    // connection is made again when the database thread says so.
    if (std::exchange(m_refreshAgain, false) && !m_stopped)
        m_refreshSoon.start();
}

qint64 Station::boardLagMs() const
{
    if (!m_reconnecting && !m_boardReloadFailed)
        return 0;
    return std::max<qint64>(0, m_clock.monotonicMs() - m_boardLoadedMs);
}

void Station::reconnect()
{
    m_reconnecting = true;
    timCleanQueue.stop();
    Q_EMIT activity(QStringLiteral("the database connection was lost; reconnecting"));
    const QString target = m_db.ConnectionString();
    // Calls go on arriving and are shown while the server is tried.
    bool connected = m_db.ConnectAside(target);
    bool waited = false;
    while (!connected && !m_exitRequested) {
        // Each wait has its own Cancel.
        m_waitCancelled = false;
        if (!waited) {
            m_status = kOutage;
            Q_EMIT statusChanged(m_status, false);
            Q_EMIT waitingChanged(true);
        }
        waited = true;
        connected = m_db.ConnectDatabase(target, true, true);
        if (connected || m_exitRequested)
            break;
        if (m_waitCancelled || !portConfigured()) {
            m_prompts.message(unableToConnect());
            m_exitCode = 1;
            m_exitRequested = true;
            break;
        }
        // Ending would stop the recording of calls: the port stays open, calls go to
        // the journal, the message is shown without holding up the next wait.
        qCWarning(lcStation) << "No database server after the wait; calls are kept in the journal; waiting again";
        m_prompts.notify(unableToConnect());
        Q_EMIT activity(QStringLiteral("no server yet; waiting again"));
    }
    m_waitCancelled = false;
    m_reconnecting = false;
    if (waited) {
        m_status = restingStatus();
        Q_EMIT statusChanged(m_status, false);
        Q_EMIT waitingChanged(false);
    }
    if (m_exitRequested) {
        finishExit();
        return;
    }
    afterConnected();
    watchForChanges();
    Q_EMIT activity(QStringLiteral("reconnected"));
    timCleanQueue.start();
    RefreshCallBoard();
}

void Station::applySettings(const QList<SettingKey> &keys)
{
    const AppSettings &r = record();
    // The settings' table bounds both to a day (SettingKeys::kMaxIntervalSeconds), whose
    // milliseconds fit the timers' int.
    using std::chrono::seconds;
    if (keys.contains(SettingKey::StatusRefreshTime))
        timClearMessage.setInterval(seconds(std::max(0, r.StatusRefreshTime)));
    if (keys.contains(SettingKey::CalculateCallLength))
        timCallLengths.setInterval(seconds(std::max(1, r.CalculateCallLength)));
    if (keys.contains(SettingKey::AutoRemoveCall))
        mQueue.setTimeout(r.AutoRemoveCall);
    if (keys.contains(SettingKey::SqlLoginPassword))
        m_db.setLoginPassword(m_settings.text(SettingKey::SqlLoginPassword));
    if (std::any_of(keys.cbegin(), keys.cend(), isReminderKey)) {
        m_boardModel.setReminderSettings(r.Reminders);
        m_reminders.setSettings(r.Reminders);
        if (!m_reminders.active())
            m_reminderTick.stop();
        else if (m_started && !m_stopped && !m_reminderTick.isActive())
            m_reminderTick.start();
        remind();
    }
    if (std::any_of(keys.cbegin(), keys.cend(), isBoardTextKey)) {
        m_boardModel.setHeaders({r.ColumnLocationText, r.ColumnInitiatedText, r.ColumnDurationText});
        m_boardModel.setTimeFormat(m_settings.timeFormat());
    }
    if (m_started && std::any_of(keys.cbegin(), keys.cend(), isLineKey))
        TestAndOpenPort();
}

void Station::rebuildBoard()
{
    BoardSource source;
    source.calls = m_board.calls;
    source.storedNotShown = m_storedUnseen;
    source.pending = m_intake.pendingRecords();
    source.nameOf = [this](const QString &pointCode) { return callPointName(pointCode); };
    m_boardModel.rebuild(source, boardLagMs(), m_clock.now());
    remind();
}

void Station::remind()
{
    if (!m_started || m_stopped) {
        m_overdueCount = m_boardModel.overdueCount();
        return;
    }
    m_boardModel.tick(boardLagMs(), m_clock.now());
    const qint64 nowMs = m_clock.monotonicMs();
    if (m_reminders.silenceEnded(nowMs))
        Q_EMIT silenceChanged(false);
    const QList<ReminderSchedule::Event> events =
        m_reminders.active() ? m_reminders.tick(m_boardModel.rows(), nowMs) : QList<ReminderSchedule::Event>();
    for (const ReminderSchedule::Event &event : events) {
        const BoardRow &row = event.row;
        switch (event.kind) {
        case ReminderSchedule::Event::Kind::Reminder:
            if (m_soundReminders && m_sounds)
                m_sounds->play(event.sound);
            // Seen as well as heard: a station without a sound device still shows it.
            showStatus(QStringLiteral("Reminder: %1 has waited %2").arg(row.name, CallBoard::formatWait(row.seconds)));
            Q_EMIT reminderDue(row, event.sound);
            break;
        case ReminderSchedule::Event::Kind::Overdue: {
            const qint64 after = m_boardModel.overdueAfter(row);
            const QString who = row.name == row.pointCode ? row.pointCode : row.pointCode + u' ' + row.name;
            modAudit::LogActivity(m_db.Connection().get(), QStringLiteral("Call %1 overdue after %2")
                                                               .arg(who, CallBoard::formatWait(after)));
            Q_EMIT callOverdue(row);
            break;
        }
        case ReminderSchedule::Event::Kind::Escalated:
            Q_EMIT callEscalated(row);
            break;
        }
    }
    const int count = m_boardModel.overdueCount();
    const qint64 longest = m_boardModel.longestOverdue();
    if (count != m_overdueCount || longest != m_longestOverdue) {
        m_overdueCount = count;
        m_longestOverdue = longest;
        Q_EMIT overdueChanged();
    }
}

bool Station::remindersSilenced() const
{
    return m_reminders.silenced(m_clock.monotonicMs());
}

bool Station::silenceReminders()
{
    const qint64 nowMs = m_clock.monotonicMs();
    if (!m_reminders.silence(m_boardModel.rows(), nowMs))
        return false;
    const int minutes = record().Reminders.silenceMinutes;
    modAudit::LogActivity(m_db.Connection().get(), QStringLiteral("Reminders silenced for %1 %2")
                                                       .arg(minutes)
                                                       .arg(minutes == 1 ? QStringLiteral("minute") : QStringLiteral("minutes")));
    Q_EMIT silenceChanged(true);
    return true;
}
