// The desktop station. For now it finds its database through the data link
// file, connects (waiting for a server that is still starting), creates or
// upgrades the database and reports the result; the station window follows.

#include "database/DataLinkFile.h"
#include "database/StationDatabase.h"
#include "platform/ConsoleWaitObserver.h"
#include "platform/WidgetPrompts.h"
#include "shell/AppSettings.h"
#include "shell/Product.h"
#include "shell/SettingsStore.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationDisplayName(productName());

    // "/udl FILE" (or "--udl FILE") names the data link file.
    QString udlSwitch;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i].compare(QStringLiteral("/udl"), Qt::CaseInsensitive) == 0 || args[i] == u"--udl")
            udlSwitch = args[i + 1];
    }

    SettingsStore settings;
    WidgetPrompts prompts;
    ConsoleWaitObserver observer;
    StationDatabase db;
    db.setPrompts(&prompts);
    db.setObserver(&observer);
    db.setLoginPassword(SqlLoginPassword(settings));
    db.RunInstallationChecks(settings.folder());

    StationDatabase::StartupOptions options;
    options.udlPath = DataLinkFile::locate(udlSwitch, settings.folder());
    options.initialAdminPassword = InitialAdminPassword(settings);
    const auto result = db.OpenDatabase(options);
    if (!result.ok)
        return 1;

    const QString report = QStringLiteral("Connected to %1, database schema version %2.")
                               .arg(db.maskedConnectionString())
                               .arg(result.schemaVersion);
    std::fputs(report.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    static_cast<Prompts &>(prompts).message(report, {}, Prompts::Icon::Information);
    return 0;
}
