// Where a station keeps its files: the user's XDG folders, or with --system
// /etc/quorvel and /var/lib/quorvel, or the folders systemd names for the unit.

#include "settings/StationPaths.h"

#include <QTest>

// Data-driven: QTest runs paths() once per row of paths_data(), and a row holds a whole
// environment with the four paths expected from it.
class TestStationPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paths_data();
    void paths();
};

void TestStationPaths::paths_data()
{
    QTest::addColumn<bool>("system");
    QTest::addColumn<QStringList>("environment"); // NAME=value; the others of these names unset
    QTest::addColumn<QString>("settingsFile");
    QTest::addColumn<QString>("dataLinkFile");
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("database");

    const QString home = "/home/nurse";
    QTest::addRow("user: home folder") << false << QStringList{"HOME=" + home}
                                       << home + "/.config/quorvel/ZelcorQuorvel.ini"
                                       << home + "/.config/quorvel/DatabaseConnector.UDL"
                                       << home + "/.local/share/quorvel/journal"
                                       << home + "/.local/share/quorvel/quorvel.db";
    QTest::addRow("user: XDG folders") << false
                                       << QStringList{"HOME=" + home, "XDG_CONFIG_HOME=/srv/xdg/config",
                                                      "XDG_DATA_HOME=/srv/xdg/data"}
                                       << "/srv/xdg/config/quorvel/ZelcorQuorvel.ini"
                                       << "/srv/xdg/config/quorvel/DatabaseConnector.UDL"
                                       << "/srv/xdg/data/quorvel/journal"
                                       << "/srv/xdg/data/quorvel/quorvel.db";
    // Both service variables are set, yet user mode must still answer from HOME, so a stray
    // systemd variable in a user's session does not move the files.
    QTest::addRow("user: the service's folders do not count")
        << false
        << QStringList{"HOME=" + home, "CONFIGURATION_DIRECTORY=/etc/quorvel", "STATE_DIRECTORY=/var/lib/quorvel"}
        << home + "/.config/quorvel/ZelcorQuorvel.ini" << home + "/.config/quorvel/DatabaseConnector.UDL"
        << home + "/.local/share/quorvel/journal" << home + "/.local/share/quorvel/quorvel.db";
    QTest::addRow("system: /etc and /var/lib")
        << true << QStringList{"HOME=" + home} << "/etc/quorvel/ZelcorQuorvel.ini"
        << "/etc/quorvel/DatabaseConnector.UDL"
        << "/var/lib/quorvel/journal"
        << "/var/lib/quorvel/quorvel.db";
    QTest::addRow("system: the user's XDG folders do not count")
        << true << QStringList{"HOME=" + home, "XDG_CONFIG_HOME=/srv/xdg/config", "XDG_DATA_HOME=/srv/xdg/data"}
        << "/etc/quorvel/ZelcorQuorvel.ini"
        << "/etc/quorvel/DatabaseConnector.UDL"
        << "/var/lib/quorvel/journal"
        << "/var/lib/quorvel/quorvel.db";
    // HOME stays unset, so system mode has to find all four paths without a home folder. The named
    // folders are used as they stand, with no quorvel subfolder added.
    QTest::addRow("system: the folders systemd names")
        << true << QStringList{"CONFIGURATION_DIRECTORY=/run/site/etc", "STATE_DIRECTORY=/srv/state/quorvel"}
        << "/run/site/etc/ZelcorQuorvel.ini"
        << "/run/site/etc/DatabaseConnector.UDL"
        << "/srv/state/quorvel/journal"
        << "/srv/state/quorvel/quorvel.db";
    // systemd joins several directories with a colon, and the part before the first colon counts:
    // /var/lib/a:/var/lib/b gives /var/lib/a/journal.
    QTest::addRow("system: the first of several folders")
        << true << QStringList{"CONFIGURATION_DIRECTORY=/etc/quorvel-a:/etc/b", "STATE_DIRECTORY=/var/lib/a:/var/lib/b"}
        << "/etc/quorvel-a/ZelcorQuorvel.ini"
        << "/etc/quorvel-a/DatabaseConnector.UDL"
        << "/var/lib/a/journal"
        << "/var/lib/a/quorvel.db";
    // Each variable falls back on its own. The trailing slash must not be doubled in the result,
    // since the paths are compared as exact text.
    QTest::addRow("system: one folder named, the other by default")
        << true << QStringList{"STATE_DIRECTORY=/var/lib/quorvel/"} << "/etc/quorvel/ZelcorQuorvel.ini"
        << "/etc/quorvel/DatabaseConnector.UDL"
        << "/var/lib/quorvel/journal"
        << "/var/lib/quorvel/quorvel.db";
    // An empty value and a relative one are both treated like an unset variable; a path such as
    // state/journal would depend on the working directory.
    QTest::addRow("system: a relative or empty folder does not count")
        << true << QStringList{"CONFIGURATION_DIRECTORY=", "STATE_DIRECTORY=state"} << "/etc/quorvel/ZelcorQuorvel.ini"
        << "/etc/quorvel/DatabaseConnector.UDL"
        << "/var/lib/quorvel/journal"
        << "/var/lib/quorvel/quorvel.db";
}

void TestStationPaths::paths()
{
    QFETCH(bool, system);
    QFETCH(QStringList, environment);
    // The process environment outlives a row and also holds what the calling shell exported.
    // Clearing all five names first keeps such leftovers from deciding the result.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "CONFIGURATION_DIRECTORY", "STATE_DIRECTORY"})
        qunsetenv(name);
    // The value is everything after the first equals sign, so CONFIGURATION_DIRECTORY= becomes a
    // variable that exists but is empty, which the last row relies on.
    for (const QString &entry : environment)
        qputenv(entry.section('=', 0, 0).toLatin1().constData(), entry.section('=', 1).toUtf8());

    // Must follow the environment setup, because forMode() is given only the mode and the folders
    // have to come from the variables.
    const StationPaths paths = StationPaths::forMode(system);
    QTEST(paths.settingsFile(), "settingsFile");
    QTEST(paths.dataLinkFile(), "dataLinkFile");
    QTEST(paths.journal(), "journal");
    QTEST(paths.builtInDatabase(), "database");
}

QTEST_GUILESS_MAIN(TestStationPaths)
#include "tst_stationpaths.moc"
