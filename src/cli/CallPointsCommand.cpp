/*
 * Lists, exports or imports the call points of the site's database from the command line. The
 * action and its file name are taken off the front of the arguments, and the rest goes to the
 * option parser. Only when all of that is in order is the database opened and the call points
 * loaded into one collection. That collection is handed to one of three helpers, whose return
 * value becomes the exit code.
 */
#include "CallPointsCommand.h"

#include "callpoints/CallPointFile.h"
#include "callpoints/clsCallPoints.h"
#include "database/DataLinkFile.h"
#include "database/StationDatabase.h"
#include "platform/ConsolePrompts.h"
#include "platform/ConsoleWaitObserver.h"
#include "settings/SettingKeys.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <QDir>

namespace {

const QString kPrefix = QStringLiteral("quorvelctl callpoints");

// The station's own start-up steps on the site's database: the data link file,
// the server wait, the upgrade. A missing database is not created (the
// question is answered No): there would be no call points in it anyway.
struct Site
{
    // The order of the members matters: settings is built on store, so store comes first. db is
    // declared last and so destroyed first, while the prompts and the observer it was given
    // pointers to still exist.
    SettingsStore store;
    Settings settings{store};
    ConsolePrompts prompts{Prompts::Answer::No};
    ConsoleWaitObserver observer;
    StationDatabase db;

    explicit Site(const CtlOptions &options) : store{options.configFolder}
    {
        db.setPrompts(&prompts);
        db.setObserver(&observer);
        db.setTimings(options.timings);
        db.setLoginPassword(settings.text(SettingKey::SqlLoginPassword));
    }

    // Call once, before using db's connection. A failure carries the database's own error text for
    // the caller to print.
    Status open(const CtlOptions &options)
    {
        StationDatabase::StartupOptions startup;
        startup.udlPath = DataLinkFile::locate(options.udlPath, store.folder());
        startup.initialAdminPassword = settings.text(SettingKey::InitialAdminPassword);
        startup.endOnRefusedLogin = true;
        const auto result = db.OpenDatabase(startup);
        return result.ok ? Status::success() : Status::failure(result.error);
    }
};

QString pointText(const CallPointFile::Point &point)
{
    return point.number + QStringLiteral(" ") + point.name;
}

// An empty collection prints nothing and still counts as success.
int list(clsCallPoints &points)
{
    for (int i = 0; i < points.Count(); ++i) {
        const clsCallPointItem &item = points.Items(i);
        printOut(item.Number() + QStringLiteral(" ") + item.DisplayName());
    }
    return 0;
}

int exportFile(clsCallPoints &points, const QString &path)
{
    const auto result = CallPointFile::exportCallPoints(points, path);
    if (!result.ok()) {
        printError(kPrefix + QStringLiteral(" export: ") + QString::number(result.errorNumber) + QStringLiteral(" - ") +
                   result.errorText);
        return 1;
    }
    printOut(QStringLiteral("exported %1 call points to %2").arg(result.exported).arg(QDir::toNativeSeparators(path)));
    return 0;
}

// What was added and renamed is printed before the result is checked, because an import that fails
// midway may already have changed the database.
int importFile(clsCallPoints &points, const QString &path)
{
    const auto result = CallPointFile::importCallPoints(points, path);
    if (result.utf8)
        printOut(QStringLiteral("read as UTF-8 (a byte order mark, or only valid UTF-8 beyond ASCII)"));
    for (int line : result.skipped)
        printOut(QStringLiteral("skipped line %1: its first field is not a number").arg(line));
    for (const auto &point : result.added)
        printOut(QStringLiteral("added ") + pointText(point));
    // The first renamesSaved entries were stored, the rest were not. With three renames and
    // renamesSaved at 2, indexes 0 and 1 print as renamed and index 2 as not renamed.
    for (qsizetype i = 0; i < result.renamed.size(); ++i) {
        // The window keeps such renames for its Save button; here nothing would save them.
        printOut((i < result.renamesSaved ? QStringLiteral("renamed ")
                                          : QStringLiteral("not renamed, the import ended before saving: ")) +
                 pointText(result.renamed.at(i)));
    }
    if (!result.ok()) {
        // A line number of 0 means the error belongs to no particular line, so none is named.
        const QString where = result.lineNumber > 0 ? QStringLiteral("line %1: ").arg(result.lineNumber) : QString();
        printError(kPrefix + QStringLiteral(" import: ") + where + QString::number(result.errorNumber) +
                   QStringLiteral(" - ") + result.errorText);
        return 1;
    }
    printOut(QStringLiteral("%1 added, %2 renamed").arg(result.added.size()).arg(result.renamed.size()));
    return 0;
}

} // namespace

int runCallPoints(const CtlOptions &options, const QStringList &arguments)
{
    QStringList args = arguments;
    // A first argument starting with a dash is an option, not an action. It stays in args for the
    // parser, and action stays empty.
    const QString action = !args.isEmpty() && !args.first().startsWith(u'-') ? args.takeFirst() : QString();
    const bool takesFile = action == u"export" || action == u"import";
    if (!action.isEmpty() && !takesFile && action != u"list") {
        printError(kPrefix + QStringLiteral(": unknown action \"%1\" (export FILE, import FILE or list)").arg(action));
        return 2;
    }
    QString path;
    // The file must directly follow the action: in "export --udl X points.txt" the path stays
    // empty, as an option comes first.
    if (takesFile && !args.isEmpty() && !args.first().startsWith(u'-'))
        path = args.takeFirst();

    Subcommand command(
        action.isEmpty() ? QStringLiteral("callpoints") : QStringLiteral("callpoints ") + action,
        QStringLiteral("The call points of the site's database. list prints them, one \"number name\" a line. "
                       "export FILE writes them to a call point file (Windows-1252, one \"number,name\" a line), "
                       "replacing FILE. import FILE (Windows-1252, or UTF-8 when the file has UTF-8's byte order mark "
                       "or holds only valid UTF-8) adds the call points of the file that are missing and renames "
                       "those that are there, removing none; it prints what it added and renamed, and a failing "
                       "line ends it with a non-zero exit code, keeping what was added before that line."));
    command.setUsage(
        QStringLiteral("quorvelctl [--config DIR] [--udl FILE] callpoints export FILE | import FILE | list"));
    // Parsing comes before the checks for a missing action or file, so an option that ends the run
    // by itself works without them.
    if (const auto exitCode = command.parse(args))
        return *exitCode;
    if (action.isEmpty()) {
        printError(kPrefix + QStringLiteral(": name an action: export FILE, import FILE or list"));
        return 2;
    }
    if (takesFile && path.isEmpty()) {
        printError(kPrefix + u' ' + action + QStringLiteral(": name the call point file"));
        return 2;
    }

    // Opened only after every argument check, so a mistyped command never waits for the server.
    // site must outlive points, which works on its connection.
    Site site(options);
    if (const Status opened = site.open(options); !opened) {
        printError(kPrefix + QStringLiteral(": ") + opened.error);
        return 1;
    }
    clsCallPoints points;
    points.Init(site.db.Connection());
    // Only a negative result is a failure; 0 is an empty list, which can still be listed, exported
    // or imported into.
    if (points.Load() < 0) {
        printError(kPrefix + QStringLiteral(": cannot read the call points: ") + points.lastError());
        return 1;
    }
    if (action == u"list")
        return list(points);
    if (action == u"export")
        return exportFile(points, path);
    // Only import is left: other actions and an empty one returned earlier.
    return importFile(points, path);
}
