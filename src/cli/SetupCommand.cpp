#include "SetupCommand.h"

#include "database/ConnectionString.h"
#include "database/DataLinkFile.h"
#include "database/ServerLogin.h"
#include "database/StationDatabase.h"
#include "database/cls_UDL.h"
#include "database/modDatabase.h"
#include "platform/ConsolePrompts.h"
#include "platform/ConsoleWaitObserver.h"
#include "settings/AppSettings.h"
#include "settings/Product.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFileInfo>

namespace {

struct Target
{
    QString provider;
    QString dataSource;
    QString adminUser;
};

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
    command.setUsage(QStringLiteral("quorvelctl [--config DIR] [--udl FILE] setup"));
    const QCommandLineOption sqlite(QStringLiteral("sqlite"), QStringLiteral("The built-in database in FILE."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption postgres(QStringLiteral("postgres"),
                                      QStringLiteral("A PostgreSQL server at HOST[:PORT] or a socket folder."),
                                      QStringLiteral("HOST"));
    const QCommandLineOption sqlserver(QStringLiteral("sqlserver"), QStringLiteral("A SQL Server at HOST[,PORT]."),
                                       QStringLiteral("HOST"));
    const QCommandLineOption integrated(QStringLiteral("integrated"),
                                        QStringLiteral("Connect as the operating-system user, without a password."));
    const QCommandLineOption createLogin(QStringLiteral("create-login"),
                                         QStringLiteral("Create the application's login on the server first."));
    command.addOptions({sqlite, postgres, sqlserver, integrated, createLogin});
    if (const auto exitCode = command.parse(arguments))
        return *exitCode;
    const QCommandLineParser &parser = command.parser();
    const int chosen = int(parser.isSet(sqlite)) + int(parser.isSet(postgres)) + int(parser.isSet(sqlserver));
    if (chosen != 1) {
        printError(
            QStringLiteral("quorvelctl setup: name exactly one of --sqlite FILE, --postgres HOST, --sqlserver HOST"));
        return 2;
    }

    Target target;
    if (parser.isSet(sqlite)) {
        target = {QStringLiteral("SQLite"), QFileInfo(parser.value(sqlite)).absoluteFilePath(), {}};
    } else if (parser.isSet(postgres)) {
        target = {QStringLiteral("PostgreSQL"), parser.value(postgres), QStringLiteral("postgres")};
    } else {
        target = {QStringLiteral("SQLOLEDB.1"), parser.value(sqlserver), QStringLiteral("sa")};
    }
    if (target.dataSource.contains(u';') || target.dataSource.trimmed().isEmpty()) {
        printError(QStringLiteral("quorvelctl setup: the server or file name must not be empty or hold \";\""));
        return 2;
    }
    // SQLite needs no password; the file's own rights protect it.
    const bool useIntegrated = parser.isSet(integrated) || parser.isSet(sqlite);

    SettingsStore settings(options.configFolder);
    const QString loginPassword = SqlLoginPassword(settings);
    const QString initialAdmin = InitialAdminPassword(settings);

    if (parser.isSet(createLogin) && !parser.isSet(sqlite)) {
        const QString adminUser = qEnvironmentVariable("QUORVEL_ADMIN_USER", target.adminUser);
        const QString adminPassword = qEnvironmentVariable("QUORVEL_ADMIN_PASSWORD");
        if (adminPassword.isEmpty() && !parser.isSet(integrated)) {
            printError(QStringLiteral("quorvelctl setup: --create-login needs the administrator's password in "
                                      "the environment variable QUORVEL_ADMIN_PASSWORD"));
            return 2;
        }
        QString adminString = QStringLiteral("Provider=") + target.provider;
        if (parser.isSet(integrated) && adminPassword.isEmpty())
            adminString += QStringLiteral(";Integrated Security=SSPI");
        else
            adminString += QStringLiteral(";User ID=") + adminUser + QStringLiteral(";Password=") + adminPassword;
        adminString += QStringLiteral(";Data Source=") + target.dataSource;
        DbConnection admin;
        admin.setConnectionString(adminString);
        if (!admin.open()) {
            printError(QStringLiteral("quorvelctl setup: cannot connect as the administrator: ") +
                       ConnectionString::masked(admin.lastError(), adminPassword));
            return 1;
        }
        if (const QString e = ServerLogin::CreateLogin(admin, QStringLiteral("Quorvel"), loginPassword); !e.isEmpty()) {
            printError(QStringLiteral("quorvelctl setup: creating the login Quorvel failed: ") +
                       ConnectionString::masked(e, loginPassword));
            return 1;
        }
        printOut(QStringLiteral("Login Quorvel created with the right to create databases"));
    }

    const QString udlPath =
        options.udlPath.isEmpty() ? settings.folder() + u'/' + DataLinkFile::fileName() : options.udlPath;
    const QString initString =
        QStringLiteral("Provider=") + target.provider +
        (useIntegrated ? QStringLiteral(";Integrated Security=SSPI;Persist Security Info=False;Data Source=")
                       : QStringLiteral(";Persist Security Info=False;User ID=Quorvel;Data Source=")) +
        target.dataSource;
    QDir().mkpath(QFileInfo(udlPath).absolutePath());
    ConsolePrompts prompts(Prompts::Answer::Yes);
    cls_UDL udl(&prompts);
    if (udl.NewUDLFile(udlPath, false, initString, 0).isEmpty() || !QFileInfo::exists(udlPath)) {
        printError(QStringLiteral("quorvelctl setup: cannot write the data link file %1").arg(udlPath));
        return 1;
    }
    printOut(QStringLiteral("Data link file: ") + QDir::toNativeSeparators(udlPath));

    ConsoleWaitObserver observer;
    StationDatabase db;
    db.setPrompts(&prompts);
    db.setObserver(&observer);
    db.setTimings(options.timings);
    db.setLoginPassword(loginPassword);
    StationDatabase::StartupOptions startup;
    startup.udlPath = udlPath;
    startup.askBeforeCreating = false;
    startup.initialAdminPassword = initialAdmin;
    const auto result = db.OpenDatabase(startup);
    if (!result.ok) {
        printError(QStringLiteral("quorvelctl setup: ") + result.error);
        return 1;
    }
    if (result.created)
        printOut(QStringLiteral("Database created"));
    printOut(QStringLiteral("Schema version %1").arg(result.schemaVersion));
    if (result.schemaVersion != modDatabase::kCurrentVersion) {
        printError(QStringLiteral("quorvelctl setup: the upgrade stopped at version %1 of %2")
                       .arg(result.schemaVersion)
                       .arg(modDatabase::kCurrentVersion));
        return 1;
    }
    return 0;
}
