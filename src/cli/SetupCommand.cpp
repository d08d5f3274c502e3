/*
 * Turns the command line into one target database and prepares it in a fixed order: the
 * application's login when asked for, then the data link file, then the database itself through
 * StationDatabase. The login password comes from the station's settings, may be replaced by a
 * random one stored there first, and is handed to the connection apart from the init string. A
 * wrong command line or administrator environment ends with exit code 2, a step that fails with 1.
 */
#include "SetupCommand.h"

#include "database/ConnectionString.h"
#include "database/DataLinkFile.h"
#include "database/ServerLogin.h"
#include "database/StationDatabase.h"
#include "database/cls_UDL.h"
#include "database/modDatabase.h"
#include "platform/ConsolePrompts.h"
#include "platform/ConsoleWaitObserver.h"
#include "platform/PrivateFiles.h"
#include "settings/AppSettings.h"
#include "settings/QuorvelSettings.h"
#include "settings/Product.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

// Provider and data source go unquoted into both the administrator's init string and the one for
// the data link file, so they have to be checked before either is built.
struct Target
{
    QString provider;
    QString dataSource;
    // Stands in when QUORVEL_ADMIN_USER is not set. Empty for SQLite, where no login is created.
    QString adminUser;
};

// Letters and digits and a few marks that need no quoting in an init string, an INI
// file or a shell: no ";", no quotes, no blanks.
QString randomPassword()
{
    // The look-alikes I, O, l, 0 and 1 are absent. The 62 characters left give 32 draws about 190
    // bits of randomness.
    static const QString alphabet =
        QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789-_.+~");
    constexpr int kLength = 32;
    QString password;
    password.reserve(kLength);
    // The operating system's own random source, not the seeded generator behind global(), whose
    // output is not meant for secrets.
    auto *random = QRandomGenerator::system();
    for (int i = 0; i < kLength; ++i)
        password += alphabet.at(qsizetype(random->bounded(quint32(alphabet.size()))));
    return password;
}

} // namespace

int runSetup(const CtlOptions &options, const QStringList &arguments)
{
    Subcommand command(
        QStringLiteral("setup"),
        QStringLiteral(
            "Writes the data link file, connects (waiting for the server), creates the Quorvel database when it is "
            "missing and upgrades it. With --create-login, first creates the application's login as the "
            "administrator named by QUORVEL_ADMIN_USER (default postgres or sa) with the password in "
            "QUORVEL_ADMIN_PASSWORD."));
    command.setUsage(QStringLiteral("quorvelctl [--system] [--config DIR] [--udl FILE] setup"));
    const QCommandLineOption sqlite(QStringLiteral("sqlite"), QStringLiteral("The built-in database in FILE."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption builtIn(
        QStringLiteral("built-in"),
        QStringLiteral("The built-in database in the station's own folder: ~/.local/share/quorvel/quorvel.db, or "
                       "/var/lib/quorvel/quorvel.db with --system."));
    const QCommandLineOption postgres(QStringLiteral("postgres"),
                                      QStringLiteral("A PostgreSQL server at HOST[:PORT] or a socket folder; or a "
                                                     "primary and its standbys, HOST1[:PORT],HOST2[:PORT] (the "
                                                     "station uses whichever takes writes)."),
                                      QStringLiteral("HOST"));
    const QCommandLineOption sqlserver(QStringLiteral("sqlserver"), QStringLiteral("A SQL Server at HOST[,PORT]."),
                                       QStringLiteral("HOST"));
    const QCommandLineOption integrated(QStringLiteral("integrated"),
                                        QStringLiteral("Connect as the operating-system user, without a password."));
    const QCommandLineOption createLogin(QStringLiteral("create-login"),
                                         QStringLiteral("Create the application's login on the server first."));
    const QCommandLineOption randomPasswordOption(
        QStringLiteral("random-password"),
        QStringLiteral("With --create-login: give the login a new random password and store it as this station's "
                       "SqlLoginPassword setting, instead of the password built into the program."));
    command.addOptions({sqlite, builtIn, postgres, sqlserver, integrated, createLogin, randomPasswordOption});
    if (const auto exitCode = command.parse(arguments))
        return *exitCode;
    const QCommandLineParser &parser = command.parser();
    const bool onFile = parser.isSet(sqlite) || parser.isSet(builtIn);
    // Counts the targets named: "--sqlite a.db --postgres db1" gives 2 and no target gives 0, and
    // both are refused. The if chain below can therefore take the first match, and its last branch
    // can only be --sqlserver.
    const int chosen = int(parser.isSet(sqlite)) + int(parser.isSet(builtIn)) + int(parser.isSet(postgres)) +
                       int(parser.isSet(sqlserver));
    if (chosen != 1) {
        printError(QStringLiteral(
            "quorvelctl setup: name exactly one of --sqlite FILE, --built-in, --postgres HOST, --sqlserver HOST"));
        return 2;
    }

    Target target;
    if (parser.isSet(sqlite)) {
        // Made absolute because the path is stored in the data link file; a relative one would
        // depend on the folder a later program starts in.
        target = {QStringLiteral("SQLite"), QFileInfo(parser.value(sqlite)).absoluteFilePath(), {}};
    } else if (parser.isSet(builtIn)) {
        target = {QStringLiteral("SQLite"), options.paths.builtInDatabase(), {}};
    } else if (parser.isSet(postgres)) {
        target = {QStringLiteral("PostgreSQL"), parser.value(postgres), QStringLiteral("postgres")};
    } else {
        target = {QStringLiteral("SQLOLEDB.1"), parser.value(sqlserver), QStringLiteral("sa")};
    }
    // A ";" ends an element of an init string, so "db1;User ID=x" would smuggle in a second
    // element. A name of blanks alone counts as empty.
    if (target.dataSource.contains(u';') || target.dataSource.trimmed().isEmpty()) {
        printError(QStringLiteral("quorvelctl setup: the server or file name must not be empty or hold \";\""));
        return 2;
    }
    if (onFile) {
        // Before the data link file is written: a refused file must not become the station's database either.
        if (const auto check = DbConnection::checkSqliteFile(target.dataSource); !check.ok()) {
            printError(QStringLiteral("quorvelctl setup: ") + check.error);
            return 1;
        }
    }
    // A random password needs a server login to belong to. Without --create-login it would only
    // overwrite the stored setting, and the server would go on expecting the old one.
    if (parser.isSet(randomPasswordOption) && (!parser.isSet(createLogin) || onFile)) {
        printError(QStringLiteral("quorvelctl setup: --random-password goes with --create-login on a server"));
        return 2;
    }
    // SQLite needs no password; the file's own rights protect it.
    const bool useIntegrated = parser.isSet(integrated) || onFile;

    SettingsStore settings(options.configFolder);
    // Used for creating the login as well as for the final connection. With --random-password it
    // is replaced below, so both steps see the same new value.
    QString loginPassword = SqlLoginPassword(settings);
    const QString initialAdmin = InitialAdminPassword(settings);

    // A database file has no server login, so --create-login has no effect with --sqlite or
    // --built-in.
    if (parser.isSet(createLogin) && !onFile) {
        const QString adminUser = qEnvironmentVariable("QUORVEL_ADMIN_USER", target.adminUser);
        const QString adminPassword = qEnvironmentVariable("QUORVEL_ADMIN_PASSWORD");
        // An empty password is accepted only with --integrated, where the operating-system user is
        // the administrator.
        if (adminPassword.isEmpty() && !parser.isSet(integrated)) {
            printError(QStringLiteral("quorvelctl setup: --create-login needs the administrator's password in "
                                      "the environment variable QUORVEL_ADMIN_PASSWORD"));
            return 2;
        }
        if (adminUser.contains(u';') || adminUser.contains(u'=')) {
            printError(QStringLiteral("quorvelctl setup: QUORVEL_ADMIN_USER must not hold \";\" or \"=\""));
            return 2;
        }
        QString adminString = QStringLiteral("Provider=") + target.provider;
        // A password in the environment wins over --integrated: with both given, the administrator
        // connects by user name. The integrated form is used only when there is no password.
        if (parser.isSet(integrated) && adminPassword.isEmpty())
            adminString += QStringLiteral(";Integrated Security=SSPI");
        else
            adminString += QStringLiteral(";User ID=") + adminUser;
        adminString += QStringLiteral(";Data Source=") + target.dataSource;
        DbConnection admin;
        admin.setConnectionString(adminString);
        // Apart from the string: a ";" in the password must not end it or add elements.
        admin.setPassword(adminPassword);
        if (!admin.open()) {
            printError(QStringLiteral("quorvelctl setup: cannot connect as the administrator: ") +
                       ConnectionString::masked(admin.lastError(), adminPassword));
            return 1;
        }

        const QString key = QStringLiteral("SqlLoginPassword");
        const QString iniFile = QDir::toNativeSeparators(settings.filePath(settingsApplication()));
        // Has to be worked out before a random password replaces loginPassword, since it decides
        // on the warning at the end.
        const bool builtIn = loginPassword == builtInSqlLoginPassword();
        // Kept for the way back if the server refuses the new password. An empty value counts as
        // no setting.
        const QString previous = GetQuorvelSetting(settings, key);
        const bool hadSetting = !previous.isEmpty();
        if (parser.isSet(randomPasswordOption)) {
            // Stored before the server has it: a login whose password is nowhere would be lost.
            loginPassword = randomPassword();
            if (!SetQuorvelSetting(settings, key, loginPassword)) {
                printError(QStringLiteral("quorvelctl setup: cannot write the setting %1 to %2").arg(key, iniFile));
                return 1;
            }
        }
        // CreateLogin returns an empty text on success and the error otherwise. The error is
        // masked with the login password before it is printed.
        if (const QString e = ServerLogin::CreateLogin(admin, QStringLiteral("Quorvel"), loginPassword); !e.isEmpty()) {
            printError(QStringLiteral("quorvelctl setup: creating the login Quorvel failed: ") +
                       ConnectionString::masked(e, loginPassword));
            // The undo depends on what was there before: an earlier value is written back, while a
            // key that did not exist is removed instead of being left behind with the new
            // password.
            if (parser.isSet(randomPasswordOption)) {
                // The server kept the old password: so does the setting.
                if (hadSetting)
                    SetQuorvelSetting(settings, key, previous);
                else
                    settings.remove(settingsApplication(), QStringLiteral("Settings"), key);
            }
            return 1;
        }
        printOut(QStringLiteral("Login Quorvel created with the right to create databases"));
        if (parser.isSet(randomPasswordOption)) {
            // One arg call with several values fills the places in a single pass, so a "%1" within
            // the folder name is not taken for a placeholder.
            printOut(QStringLiteral("The login Quorvel has a new random password, stored as %1 in the section "
                                    "[Settings] of %2 (readable by its owner only). Every other station of this "
                                    "site needs the same %1 line in [Settings] of its own %3.ini before it starts "
                                    "again; copy it from that file, it is not shown here.")
                         .arg(key, iniFile, settingsApplication()));
        } else if (builtIn) {
            // Only a warning: setup goes on and the exit code does not change.
            printError(QStringLiteral("quorvelctl setup: warning: the login Quorvel has the password built into the "
                                      "program, which every copy of the program knows. Run again with "
                                      "--random-password (then copy the %1 line it stores to every station), or "
                                      "set %1 in the section [Settings] of %2 on every station and run again.")
                           .arg(key, iniFile));
        }
    }

    // --udl wins; otherwise the file lies in the settings folder under the name DataLinkFile gives
    // it.
    const QString udlPath =
        options.udlPath.isEmpty() ? settings.folder() + u'/' + DataLinkFile::fileName() : options.udlPath;
    // For --postgres db1 this gives "Provider=PostgreSQL;Persist Security Info=False;User
    // ID=Quorvel;Data Source=db1". It names no password; that one goes to the connection through
    // setLoginPassword. A database file takes the integrated form, which names no user.
    const QString initString =
        QStringLiteral("Provider=") + target.provider +
        (useIntegrated ? QStringLiteral(";Integrated Security=SSPI;Persist Security Info=False;Data Source=")
                       : QStringLiteral(";Persist Security Info=False;User ID=Quorvel;Data Source=")) +
        target.dataSource;
    // The result is not looked at here: without the folder the file cannot exist, and the test
    // after NewUDLFile reports that.
    PrivateFiles::makeFolder(QFileInfo(udlPath).absolutePath());
    ConsolePrompts prompts(Prompts::Answer::Yes);
    cls_UDL udl(&prompts);
    // Both the returned text and the file on disk are checked, so that the database is opened only
    // when there is a data link file to read.
    if (udl.NewUDLFile(udlPath, false, initString, 0).isEmpty() || !QFileInfo::exists(udlPath)) {
        printError(QStringLiteral("quorvelctl setup: cannot write the data link file %1").arg(udlPath));
        return 1;
    }
    printOut(QStringLiteral("Data link file: ") + QDir::toNativeSeparators(udlPath));

    // Declared before db, like prompts: db is given pointers to both, and locals are destroyed in
    // reverse order, so both outlive it.
    ConsoleWaitObserver observer;
    StationDatabase db;
    db.setPrompts(&prompts);
    db.setObserver(&observer);
    db.setTimings(options.timings);
    db.setLoginPassword(loginPassword);
    StationDatabase::StartupOptions startup;
    startup.udlPath = udlPath;
    // Running setup is already the consent, so a missing database is created without a question.
    startup.askBeforeCreating = false;
    startup.initialAdminPassword = initialAdmin;
    startup.endOnRefusedLogin = true; // someone is at the terminal: say why now rather than after minutes
    const auto result = db.OpenDatabase(startup);
    if (!result.ok) {
        printError(QStringLiteral("quorvelctl setup: ") + result.error);
        return 1;
    }
    if (result.created)
        printOut(QStringLiteral("Database created"));
    printOut(QStringLiteral("Schema version %1").arg(result.schemaVersion));
    // An opened database is not enough: OpenDatabase can report ok with an older schema version.
    // That counts as failure here, so a script calling setup does not take a half-upgraded
    // database for a finished one.
    if (result.schemaVersion != modDatabase::kCurrentVersion) {
        printError(QStringLiteral("quorvelctl setup: the upgrade stopped at version %1 of %2")
                       .arg(result.schemaVersion)
                       .arg(modDatabase::kCurrentVersion));
        return 1;
    }
    return 0;
}
