#include "PasswordCommand.h"

#include "admin/AdminPassword.h"
#include "database/DataLinkFile.h"
#include "database/StationDatabase.h"
#include "database/modAudit.h"
#include "platform/Console.h"
#include "platform/ConsolePrompts.h"
#include "platform/ConsoleWaitObserver.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"

int runPassword(const CtlOptions &options, const QStringList &arguments)
{
    Subcommand command(
        QStringLiteral("password"),
        QStringLiteral("Sets a new administrator password for every station of the site. On a terminal the password "
                       "is asked twice and not shown; otherwise it is the first line of standard input. Blanks around "
                       "it are dropped, and the letters' case does not matter when it is typed."));
    command.setUsage(QStringLiteral("quorvelctl [--config DIR] [--udl FILE] password"));
    if (const auto exitCode = command.parse(arguments))
        return *exitCode;

    const QString prefix = QStringLiteral("quorvelctl password: ");
    QString password;
    {
        const auto first = Console::readSecretLine(QStringLiteral("New administrator password: "));
        if (!first) {
            printError(prefix + QStringLiteral("no password was given"));
            return 1;
        }
        password = first->trimmed();
        if (Console::inputIsTerminal()) {
            const auto second = Console::readSecretLine(QStringLiteral("The same password again: "));
            if (!second || second->trimmed() != password) {
                printError(prefix + QStringLiteral("the two passwords were different; nothing was changed"));
                return 1;
            }
        }
    }
    if (password.isEmpty()) {
        printError(prefix + QStringLiteral("the password must not be empty"));
        return 1;
    }

    SettingsStore store{options.configFolder};
    ConsolePrompts prompts{Prompts::Answer::No}; // never creates a missing database
    ConsoleWaitObserver observer;
    StationDatabase db;
    db.setPrompts(&prompts);
    db.setObserver(&observer);
    db.setTimings(options.timings);
    db.setLoginPassword(SqlLoginPassword(store));
    StationDatabase::StartupOptions startup;
    startup.udlPath = DataLinkFile::locate(options.udlPath, store.folder());
    startup.askBeforeCreating = true;
    startup.endOnRefusedLogin = true;
    startup.initialAdminPassword = InitialAdminPassword(store);
    const auto opened = db.OpenDatabase(startup);
    if (!opened.ok) {
        printError(prefix + opened.error);
        return 1;
    }
    const DbConnectionPtr conn = db.Connection();
    if (const auto stored = AdminPassword::store(*conn, password); !stored) {
        printError(prefix + QStringLiteral("the password could not be stored: ") + stored.error);
        return 1;
    }
    modAudit::LogActivity(conn.get(), QStringLiteral("Administrator password changed"));
    printOut(QStringLiteral("Administrator password changed"));
    return 0;
}
