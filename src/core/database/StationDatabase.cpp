/*
 * Takes a station from a data link file to an open, upgraded database, and can keep retrying a
 * server that does not answer yet. OpenDatabase drives the sequence: it builds the connection
 * string, connects, creates the database if needed, upgrades it and reads the administrator's
 * settings. Attempts end in attemptOnce or ConnectAside, and both leave a fresh mConn and record
 * the failure kind and text in the same two members, from which the callers decide whether another
 * try makes sense. The wait runs in nested event loops on the calling thread, so other slots of
 * the program can run, and call back in here, before it returns.
 */
#include "StationDatabase.h"

#include "ConnectionString.h"
#include "PasswordHash.h"
#include "cls_UDL.h"
#include "modDatabase.h"
#include "platform/Prompts.h"
#include "settings/Product.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {
// With QtInfoMsg as the threshold, the debug lines about failed attempts stay silent until a
// logging rule enables them; warnings such as a stopped upgrade are always above it.
Q_LOGGING_CATEGORY(lcDatabase, "quorvel.database", QtInfoMsg)

const QString kUnableToConnect()
{
    return QStringLiteral("Unable to connect to the specified Server (") + productName() +
           QStringLiteral(" needs to be restarted).");
}
} // namespace

StationDatabase::StationDatabase(QObject *parent) : QObject(parent) {}

StationDatabase::~StationDatabase() = default;

QString StationDatabase::maskedConnectionString() const
{
    return ConnectionString::masked(mConnectionString, m_loginPassword);
}

// Stricter than InitConnection, which is content with one driver: a computer with QSQLITE alone
// gets the installation message but can still start.
bool StationDatabase::TestADO()
{
    for (const auto *driver : {"QSQLITE", "QPSQL", "QODBC"}) {
        if (!QSqlDatabase::isDriverAvailable(QString::fromLatin1(driver)))
            return false;
    }
    return true;
}

bool StationDatabase::TestFSO(const QString &settingsFolder)
{
    const QFileInfo program(QCoreApplication::applicationDirPath());
    if (!program.isDir() || !program.isReadable())
        return false;
    const QFileInfo settings(settingsFolder);
    // A settings folder that does not exist yet is made when first written.
    return !settings.exists() || (settings.isDir() && settings.isReadable());
}

void StationDatabase::RunInstallationChecks(const QString &settingsFolder)
{
    // The messages are the only result of these checks, so without prompts there is nothing to do.
    if (!m_prompts)
        return;
    if (!TestADO())
        m_prompts->message(productName() + QStringLiteral(" does not appear to be installed correctly. Please "
                                                          "reinstall, or install MDAC 2.5"),
                           QStringLiteral("Incorrect Installation"), Prompts::Icon::Critical);
    if (!TestFSO(settingsFolder))
        m_prompts->message(productName() + QStringLiteral(" does not appear to be installed correctly. Please "
                                                          "rerun the Installation routine or install SCRRUN.DLL"),
                           QStringLiteral("Incorrect Installation"), Prompts::Icon::Critical);
}

bool StationDatabase::InitConnection()
{
    const QStringList drivers = QSqlDatabase::drivers();
    // One driver is enough here, because which engine is needed is not known until the data link
    // file has been read.
    if (!drivers.contains(QStringLiteral("QSQLITE")) && !drivers.contains(QStringLiteral("QPSQL")) &&
        !drivers.contains(QStringLiteral("QODBC"))) {
        if (m_prompts)
            m_prompts->message(QStringLiteral("MDAC 2.5 is required to run this application. Please install MDAC 2.5"),
                               QStringLiteral("MDAC 2.5 Required"), Prompts::Icon::Critical);
        return false;
    }
    // Only a placeholder with neither connection string nor password; the first attempt replaces
    // it. Whoever still holds the previous connection through its shared pointer keeps that one
    // alive.
    mConn = std::make_shared<DbConnection>();
    mConn->setConnectionTimeout(m_timeoutSeconds);
    return true;
}

DbConnectionPtr StationDatabase::makeConnection(const QString &connectionString) const
{
    auto conn = std::make_shared<DbConnection>();
    conn->setConnectionTimeout(m_timeoutSeconds);
    conn->setConnectionString(connectionString);
    // The station's strings name the password only masked; the password itself goes to the driver
    // apart, so a ";" in it can neither cut it nor add elements to the string.
    const QString named = ConnectionString::element(connectionString, QStringLiteral("Password"));
    // A string that carries a real password of its own keeps it; the login password is handed over
    // only when the element is missing, empty or the mask.
    if (named.isEmpty() || named == ConnectionString::maskText())
        conn->setPassword(m_loginPassword);
    return conn;
}

bool StationDatabase::attemptOnce(const QString &connectionString)
{
    // Each attempt starts with a new connection object, so mConn is replaced even when the attempt
    // fails, and pointers fetched earlier through Connection() no longer refer to the station's
    // connection.
    mConn = makeConnection(connectionString);
    const bool opened = mConn->open();
    m_attemptFailure = mConn->lastFailure();
    m_attemptError = mConn->lastError();
    if (opened)
        return true;
    qCDebug(lcDatabase).noquote() << "Connection attempt failed:"
                                  << ConnectionString::masked(m_attemptError, m_loginPassword);
    return false;
}

bool StationDatabase::ConnectDatabase(const QString &connectionString, bool wait, bool backoff)
{
    // A single attempt tells the observer nothing and ignores the cancel flag and backoff.
    if (!wait)
        return attemptOnce(connectionString);
    // The event loops of a wait may run a slot that asks for a second one. It is turned away at
    // once, and the recorded failure stays that of the running wait.
    if (m_waiting)
        return false; // a wait is already running further up the stack
    m_waiting = true;
    // The cancel flag is read in the wait but not cleared by it. If it is already set on entry,
    // the first attempt still runs and the first countdown step then ends the wait.
    const bool connected = runWait(connectionString, backoff);
    m_waiting = false;
    return connected;
}

bool StationDatabase::ConnectAside(const QString &connectionString)
{
    // The login is tried first on a thread of its own, with a connection made for that
    // alone: a server that takes the whole connection time-out to fail (a host that does
    // not answer, a server process that is stopped) holds up that thread, while this one
    // goes on (showing the wait, taking calls). Once that login worked, the station's own
    // connection opens here, against a server that has just answered.
    struct Trial
    {
        bool opened{false};
        DbConnection::Failure failure{DbConnection::Failure::None};
        QString error;
    };
    // Written only by the trial thread and read here only after wait() has returned, so it needs
    // no lock.
    auto trial = std::make_shared<Trial>();
    // The capture calls makeConnection on the calling thread, before the new one starts; the
    // thread body therefore touches no member of this object.
    std::unique_ptr<QThread> thread{QThread::create([connection = makeConnection(connectionString), trial]() mutable {
        trial->opened = connection->open();
        trial->failure = connection->lastFailure();
        trial->error = connection->lastError();
        connection.reset(); // closed on the thread that opened it
    })};
    thread->setObjectName(QStringLiteral("ConnectionAttempt"));
    QEventLoop loop;
    // Connected before start(), so a login that fails immediately cannot finish unnoticed. The
    // signal comes from the other thread and is queued, so quit() is delivered once exec() is
    // running.
    connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    // finished() is emitted shortly before the thread has really ended; destroying a QThread that
    // still runs would abort the program.
    thread->wait();
    // This is a second login and can fail in its own right; its outcome, not the trial's, is then
    // the one recorded.
    if (trial->opened)
        return attemptOnce(connectionString);
    // As after an attempt of its own: the station's connection is a new one, not open.
    mConn = makeConnection(connectionString);
    m_attemptFailure = trial->failure;
    m_attemptError = trial->error;
    qCDebug(lcDatabase).noquote() << "Connection attempt failed:"
                                  << ConnectionString::masked(m_attemptError, m_loginPassword);
    return false;
}

// The locals below form a small state machine: doAttempt tries once, countdownStep shows one step
// and arms the timer, and the timer leads to the next step or the next attempt. The lambdas hold
// these locals by reference, which is sound because the function stays in loop.exec() until
// finish() is called.
bool StationDatabase::runWait(const QString &connectionString, bool backoff)
{
    const QString connecting = WaitTexts::connecting(ConnectionString::masked(connectionString, m_loginPassword));
    QEventLoop loop;
    QTimer tick;
    tick.setSingleShot(true);
    tick.setInterval(m_timings.tick);
    int attempt = 0;
    int step = 0;
    int steps = m_timings.countdownSteps; // of the countdown under way
    bool connected = false;
    bool cancelled = false;

    auto finish = [&](bool isConnected, bool wasCancelled) {
        tick.stop();
        connected = isConnected;
        cancelled = wasCancelled;
        loop.quit();
    };
    auto countdownStep = [&] {
        // The only place where a cancel is noticed. Set during an attempt, it takes effect after
        // that attempt fails; if the attempt succeeds, the wait ends connected.
        if (*m_cancel) {
            finish(false, true);
            return;
        }
        // With 4 steps the texts are made for 4, 3, 2 and 1. After the fourth the timer runs once
        // more and then starts the next attempt, so a countdown lasts as many ticks as it has
        // steps.
        ++step;
        if (m_observer)
            m_observer->countdown(step, steps, WaitTexts::retry(steps + 1 - step));
        tick.start();
    };
    auto doAttempt = [&] {
        // Reached after the countdown that follows the last attempt: with 3 attempts, the fourth
        // call ends the wait. mConn is asked because a single attempt made from a slot may have
        // opened it during that countdown.
        if (attempt >= m_timings.attempts) {
            finish(mConn && mConn->isOpen(), false);
            return;
        }
        ++attempt;
        if (m_observer) {
            m_observer->attemptStarted(attempt, m_timings.attempts, WaitTexts::counter(attempt, m_timings.attempts),
                                       connecting);
            m_observer->countdown(0, steps, QString());
        }
        // Events are handled while this runs, but the single-shot timer is not armed now, so no
        // second attempt can start inside this one.
        if (ConnectAside(connectionString)) {
            finish(true, false);
            return;
        }
        if (m_observer)
            m_observer->lastError(ConnectionString::masked(m_attemptError, m_loginPassword));
        // Retrying cannot help a database that is unusable. A refused login ends the wait only if
        // the caller asked for that; otherwise it is retried like an unreachable server.
        if (m_attemptFailure == DbConnection::Failure::Unusable ||
            (m_attemptFailure == DbConnection::Failure::LoginRefused && m_endOnRefusedLogin)) {
            finish(false, false);
            return;
        }
        step = 0;
        // Attempt 3 gives 1 << 2 = 4 steps; attempt 4 gives 8, cut to 5. The inner limit of 8
        // keeps the shift within an int however many attempts are configured. A configured
        // countdown shorter than these values wins.
        if (backoff)
            steps = std::min({m_timings.countdownSteps, kBackoffCapSteps, 1 << std::min(attempt - 1, 8)});
        countdownStep();
    };
    connect(&tick, &QTimer::timeout, &loop, [&] {
        if (step >= steps)
            doAttempt();
        else
            countdownStep();
    });
    // Posted rather than called, so it runs inside exec(): a quit() issued before exec() has no
    // effect, and an attempt that succeeded at once would leave the loop running for good.
    QTimer::singleShot(0, &loop, doAttempt);
    loop.exec();
    if (m_observer)
        m_observer->finished(connected, cancelled);
    return connected;
}

StationDatabase::StartupResult StationDatabase::OpenDatabase(const StartupOptions &options)
{
    StartupResult result;
    // Returns a copy of result as it stands, so flags such as cancelled or loginRefused have to be
    // set before the call.
    auto fail = [&](const QString &why) {
        // The user has seen a message; the caller reports or logs the reason.
        result.error = why;
        qCDebug(lcDatabase).noquote() << why;
        return result;
    };
    auto show = [&](const QString &text, const QString &title, Prompts::Icon icon) {
        if (m_prompts)
            m_prompts->message(text, title, icon);
    };

    if (!InitConnection()) {
        show(QStringLiteral("ADO is not installed this workstation. ") + productName() +
                 QStringLiteral(" cannot run without ADO"),
             {}, Prompts::Icon::Critical);
        return fail(QStringLiteral("No Qt SQL driver is installed"));
    }

    // The wizard is asked only when the file is missing. If it returns true without having written
    // one, the next check catches that and does show a message.
    if (!QFileInfo::exists(options.udlPath) && options.wizard && !options.wizard(options.udlPath)) {
        result.cancelled = true;
        return fail(QStringLiteral("The server selection was cancelled"));
    }
    if (!QFileInfo::exists(options.udlPath)) {
        show(QStringLiteral("Failed to create DatabaseConnector.UDL or Cancel was selected."), {},
             Prompts::Icon::Information);
        return fail(QStringLiteral("No data link file at %1").arg(options.udlPath));
    }

    cls_UDL udl(m_prompts);
    // The returned init string is not needed: the reader reports its own failures, and the parsed
    // parts are read from the object.
    udl.OpenUDLFile(options.udlPath, false, 0);
    if (!ConnectionString::engineForProvider(udl.Provider())) {
        const QString text = QStringLiteral("The data link file %1 names an unknown database provider \"%2\". "
                                            "Known providers: SQLOLEDB.1, PostgreSQL, SQLite.")
                                 .arg(QDir::toNativeSeparators(options.udlPath), udl.Provider());
        show(text, QStringLiteral("Unknown Database Provider"), Prompts::Icon::Critical);
        return fail(text);
    }

    // The password element holds only the mask, which makeConnection recognises and replaces by
    // handing the real password to the driver apart.
    mConnectionString = ConnectionString::serverString(udl.Provider(), udl.IntegratedSecurity(), udl.DataSource(),
                                                       ConnectionString::maskText());
    // Kept because mConnectionString gets the database name added below, while creating the
    // database needs a connection that does not name it.
    const QString serverString = mConnectionString;

    // Held in a member because runWait needs it as well.
    m_endOnRefusedLogin = options.endOnRefusedLogin;
    const auto ended = [this] {
        const auto failure = lastFailure();
        return failure == DbConnection::Failure::Unusable ||
               (failure == DbConnection::Failure::LoginRefused && m_endOnRefusedLogin);
    };
    // A quick attempt comes first, so a server that is up opens no wait. The order of the
    // conditions matters: ended() judges that first failure, and the wait starts only if trying
    // again could help.
    if (!ConnectDatabase(mConnectionString, false) && (ended() || !ConnectDatabase(mConnectionString, true))) {
        const QString why = ConnectionString::masked(lastAttemptError(), m_loginPassword);
        // Judges the most recent attempt. A refused login also arrives here after a full wait when
        // endOnRefusedLogin is false.
        switch (lastFailure()) {
        case DbConnection::Failure::Unusable: {
            const QString text = QStringLiteral("The data link file %1 names a database that cannot be used: %2")
                                     .arg(QDir::toNativeSeparators(options.udlPath), why);
            show(text, QStringLiteral("Database Connection"), Prompts::Icon::Critical);
            return fail(text);
        }
        case DbConnection::Failure::LoginRefused: {
            result.loginRefused = true;
            const QString text =
                QStringLiteral("The server refused the login (%1): %2").arg(maskedConnectionString(), why);
            show(text, QStringLiteral("Database Connection"), Prompts::Icon::Critical);
            return fail(text);
        }
        default:
            if (options.reportUnreachable)
                show(kUnableToConnect(), {}, Prompts::Icon::None);
            result.serverUnreachable = true;
            return fail(QStringLiteral("No connection to the server: ") + why);
        }
    }

    // Added without a leading ";", so the server string has to end with one. The string is rebuilt
    // on each call, so the name is not added twice.
    mConnectionString += QStringLiteral("Initial Catalog=Quorvel");
    if (!ConnectDatabase(mConnectionString, false)) {
        mConn->close();
        if (options.askBeforeCreating) {
            // Without prompts the answer is No: an unattended caller gets a new database only by
            // turning askBeforeCreating off.
            const auto answer =
                m_prompts
                    ? m_prompts->message(QStringLiteral("The specified Server could be contacted but the "
                                                        "'Quorvel' database cannot be found. Would you "
                                                        "like to create a new 'Quorvel' database now?"),
                                         {}, Prompts::Icon::Question, Prompts::Buttons::YesNo, Prompts::Answer::No)
                    : Prompts::Answer::No;
            if (answer != Prompts::Answer::Yes)
                return fail(QStringLiteral("The database was not created"));
        }
        // Goes back to the string without the database name; mConnectionString itself keeps naming
        // Quorvel.
        if (!ConnectDatabase(serverString, false)) {
            const QString why = ConnectionString::masked(lastAttemptError(), m_loginPassword);
            show(why, {}, Prompts::Icon::Critical);
            return fail(why);
        }
        if (const Status created = modDatabase::CreateDatabase(*mConn, serverString); !created) {
            const QString why = ConnectionString::masked(created.error, m_loginPassword);
            show(why, {}, Prompts::Icon::Critical);
            return fail(QStringLiteral("Creating the database failed: ") + why);
        }
        result.created = true;
    }

    // Runs for a database created just now as well as for an existing one.
    const auto upgrade = modDatabase::UpgradeDatabase(*mConn, m_prompts, options.initialAdminPassword);
    result.schemaVersion = modDatabase::DatabaseVersion(*mConn);
    // A stopped upgrade does not end start-up: result.ok still becomes true below, so callers have
    // to look at upgradeError too. simplified() folds line breaks in the driver's text to keep it
    // on one line.
    if (!upgrade.ok()) {
        // The station works on at the version reached; the administrator must learn that it did not go further.
        result.upgradeError = QStringLiteral("The database upgrade stopped at version %1 of %2: %3")
                                  .arg(upgrade.toVersion)
                                  .arg(modDatabase::kCurrentVersion)
                                  .arg(ConnectionString::masked(upgrade.error, m_loginPassword).simplified());
        qCWarning(lcDatabase).noquote() << result.upgradeError;
        show(result.upgradeError, QStringLiteral("Database Upgrade"), Prompts::Icon::Warning);
    }

    // A failed read or an empty table is no error here; the fields just stay empty.
    if (auto r = mConn->run(Sql::Id::SelectAdminSettings); r.ok() && r.query.next()) {
        result.adminPassword = r.query.value(0).toString();
        result.backupPath = r.query.value(1).toString();
    }
    // Asked separately, so that a missing hash column costs only this value and not the password
    // and backup path above.
    if (auto r = mConn->run(Sql::Id::SelectPasswordHash); r.ok() && r.query.next())
        result.adminPasswordHash = r.query.value(0).toString();
    // A database whose upgrade has not yet moved the password to its hash (the step failed,
    // or the column is missing) still has it in the old column: compared through a hash
    // made here, the administrator is not locked out.
    if (result.adminPasswordHash.isEmpty() && !result.adminPassword.isEmpty())
        result.adminPasswordHash = PasswordHash::make(result.adminPassword);
    result.ok = true;
    return result;
}
