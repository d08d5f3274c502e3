/*
 * Turns the parsed command line into one full backup and an exit code. Arguments are checked
 * first, then the station's database is opened, since the stored folder comes back with the result
 * of opening it. The backup runs on that same connection with the login password the database
 * object holds by then. Each failing step prints its reason and ends the run, so later steps can
 * rely on the earlier ones.
 */
#include "BackupCommand.h"

#include "database/DataLinkFile.h"
#include "database/DatabaseBackup.h"
#include "database/StationDatabase.h"
#include "platform/ConsolePrompts.h"
#include "platform/ConsoleWaitObserver.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"

#include <QDir>

// Exit codes: 2 for a blank --folder, 1 when the opening, the folder lookup or the backup fails, 0
// once the file is written.
int runBackup(const CtlOptions &options, const QStringList &arguments)
{
    Subcommand command(
        QStringLiteral("backup"),
        QStringLiteral("Writes a full backup of the Quorvel database as \"ZelcorMonitor yyyy-MM-dd.BAK\" into the "
                       "backup folder that the database stores (the settings dialog sets it), or into DIR. SQL "
                       "Server writes the file itself, into a folder of the server's computer, and adds a second "
                       "backup of the day to the same file. PostgreSQL is dumped with pg_dump in its custom format "
                       "(restore it with pg_restore); the built-in database is copied while other stations go on "
                       "writing. On these two a second backup of the day gets the time in its name and the first "
                       "is kept."));
    command.setUsage(QStringLiteral("quorvelctl [--config DIR] [--udl FILE] backup"));
    const QCommandLineOption folderOption(QStringLiteral("folder"),
                                          QStringLiteral("The folder to write the backup into."),
                                          QStringLiteral("DIR"));
    command.addOptions({folderOption});
    // A value here means the run ends now with that code; an empty result lets it go on.
    if (const auto exitCode = command.parse(arguments))
        return *exitCode;
    const QString prefix = QStringLiteral("quorvelctl backup: ");
    const bool folderGiven = command.parser().isSet(folderOption);
    // A blank --folder is refused rather than treated as absent, which would send the backup to
    // the stored folder unnoticed.
    if (folderGiven && command.parser().value(folderOption).trimmed().isEmpty()) {
        printError(prefix + QStringLiteral("--folder needs a folder"));
        return 2;
    }

    SettingsStore store(options.configFolder);
    ConsolePrompts prompts(Prompts::Answer::No); // a backup never creates the database
    ConsoleWaitObserver observer;
    StationDatabase db;
    db.setPrompts(&prompts);
    db.setObserver(&observer);
    db.setTimings(options.timings);
    db.setLoginPassword(SqlLoginPassword(store));
    StationDatabase::StartupOptions startup;
    startup.udlPath = DataLinkFile::locate(options.udlPath, store.folder());
    startup.initialAdminPassword = InitialAdminPassword(store);
    startup.endOnRefusedLogin = true;
    const auto opened = db.OpenDatabase(startup);
    if (!opened.ok) {
        printError(prefix + opened.error);
        return 1;
    }

    DatabaseBackup::Options backup;
    backup.folder = folderGiven ? command.parser().value(folderOption) : opened.backupPath;
    if (backup.folder.trimmed().isEmpty()) {
        printError(prefix + QStringLiteral("the database stores no backup folder (the settings dialog sets one); "
                                           "name one with --folder DIR"));
        return 1;
    }
    backup.password = db.loginPassword();
    // Starts at -1, which no percentage equals, so that even 0% is printed the first time.
    int shown = -1;
    backup.progress = [&shown](int done, int total) {
        // Whole-number division: with a total of 1000, steps 10 to 19 all give 1 and print one
        // line. A total of 0 counts as 100%, which also avoids dividing by zero.
        const int percent = total > 0 ? done * 100 / total : 100;
        if (percent != shown)
            printError(QStringLiteral("Backing up: %1%").arg(percent));
        shown = percent;
    };
    const auto written = DatabaseBackup::Backup(*db.Connection(), backup);
    if (!written.ok()) {
        printError(prefix + written.error);
        return 1;
    }
    printOut(QStringLiteral("Backup written to ") + QDir::toNativeSeparators(*written));
    return 0;
}
