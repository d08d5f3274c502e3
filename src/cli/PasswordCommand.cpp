/*
 * Sets one of two site-wide passwords from the console. The two commands parse their arguments and
 * then hand setPassword() a PasswordKind, which carries the texts and the storing function that
 * differ between them. setPassword() reads and checks the password before it opens the database,
 * so a mistyped one ends without a connection. Usage errors end with 2, later failures with 1.
 */
#include "PasswordCommand.h"

#include "admin/AdminPassword.h"
#include "admin/BoardPassword.h"
#include "database/DataLinkFile.h"
#include "database/StationDatabase.h"
#include "database/modAudit.h"
#include "platform/Console.h"
#include "platform/ConsolePrompts.h"
#include "platform/ConsoleWaitObserver.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"

#include <functional>

namespace {

// One of the site's passwords, which the database keeps as a hash.
struct PasswordKind
{
    QString command;  // "password"
    QString prompt;   // "New administrator password: "
    QString changed;  // the activity log's line and the answer
    // Runs on the opened connection; a failed Status ends the command before anything is logged.
    std::function<Status(DbConnection &, const QString &)> store;
};

// Reads the new password (twice on a terminal, else one line of standard input)
// and stores it for every station of the site.
int setPassword(const CtlOptions &options, const PasswordKind &kind)
{
    const QString prefix = QStringLiteral("quorvelctl %1: ").arg(kind.command);
    QString password;
    {
        // A missing value is reported as no password given. A value made of blanks passes here and
        // is caught by the isEmpty() check below.
        const auto first = Console::readSecretLine(kind.prompt);
        if (!first) {
            printError(prefix + QStringLiteral("no password was given"));
            return 1;
        }
        // Both entries are trimmed before they are compared, so " abc" and "abc " count as the
        // same password.
        password = first->trimmed();
        // A script or pipe supplies one line, so the repetition is asked for on a terminal only.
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
    // The database gets the addresses of prompts and observer. They are declared before it and so
    // are destroyed after it; keep that order.
    ConsolePrompts prompts{Prompts::Answer::No}; // never creates a missing database
    ConsoleWaitObserver observer;
    StationDatabase db;
    db.setPrompts(&prompts);
    db.setObserver(&observer);
    db.setTimings(options.timings);
    db.setLoginPassword(SqlLoginPassword(store));
    StationDatabase::StartupOptions startup;
    startup.udlPath = DataLinkFile::locate(options.udlPath, store.folder());
    // Works together with the prompts above: the question is asked, and their fixed No is the
    // answer.
    startup.askBeforeCreating = true;
    startup.endOnRefusedLogin = true;
    startup.initialAdminPassword = InitialAdminPassword(store);
    const auto opened = db.OpenDatabase(startup);
    if (!opened.ok) {
        printError(prefix + opened.error);
        return 1;
    }
    const DbConnectionPtr conn = db.Connection();
    if (const Status stored = kind.store(*conn, password); !stored) {
        printError(prefix + QStringLiteral("the password could not be stored: ") + stored.error);
        return 1;
    }
    // Reached only after a successful store, so neither the log nor stdout tells of a change that
    // did not happen.
    modAudit::LogActivity(conn.get(), kind.changed);
    printOut(kind.changed);
    return 0;
}

} // namespace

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
    return setPassword(options, {QStringLiteral("password"), QStringLiteral("New administrator password: "),
                                 QStringLiteral("Administrator password changed"),
                                 [](DbConnection &conn, const QString &password) {
                                     // This store() returns more than a Status, so the lambda
                                     // passes on its status() alone to fit PasswordKind. The web
                                     // board's function fits as it is.
                                     return AdminPassword::store(conn, password).status();
                                 }});
}

int runBoardPassword(const CtlOptions &options, const QStringList &arguments)
{
    Subcommand command(
        QStringLiteral("board-password"),
        QStringLiteral("Sets the password of the web board (quorvelctl relay --http) for every station of the site. "
                       "On a terminal the password is asked twice and not shown; otherwise it is the first line of "
                       "standard input. Blanks around it are dropped, and the letters' case does not matter when it "
                       "is typed. The database keeps only a salted hash of it."));
    command.setUsage(QStringLiteral("quorvelctl [--config DIR] [--udl FILE] board-password"));
    if (const auto exitCode = command.parse(arguments))
        return *exitCode;
    return setPassword(options, {QStringLiteral("board-password"), QStringLiteral("New web board password: "),
                                 QStringLiteral("Web board password changed"), &BoardPassword::store});
}
