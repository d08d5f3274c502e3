#pragma once

#include "database/ServerWait.h"
#include "settings/StationPaths.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The options every quorvelctl command shares.
struct CtlOptions
{
    QString configFolder; // the settings folder; <config>/quorvel when empty
    QString udlPath;      // the data link file; found as the station finds it when empty
    WaitTimings timings;
    bool system{false};   // the system's station (--system): its folders in /etc and /var/lib
    StationPaths paths;   // the station's folders; its settings folder is configFolder
};

// One line on stderr.
void printError(const QString &line);
// One line on stdout.
void printOut(const QString &line);

// What every quorvelctl command does with its own arguments: -h/--help, the
// command named in its help and in each error line ("quorvelctl NAME: ..."),
// usage errors ending the program with exit code 2, and no positional
// arguments.
class Subcommand
{
public:
    Subcommand(const QString &name, const QString &description);
    Q_DISABLE_COPY_MOVE(Subcommand)

    void addOptions(const QList<QCommandLineOption> &options);
    // How the help's usage line shows the command; "quorvelctl NAME" unless set.
    void setUsage(const QString &usage) { m_usage = usage; }

    // Parses the arguments that follow the command's name. An exit code when the
    // command is done already (its help printed: 0; a usage error printed: 2);
    // nothing when it should run with parser()'s options.
    std::optional<int> parse(const QStringList &arguments);
    const QCommandLineParser &parser() const { return m_parser; }

private:
    QString m_prefix; // "quorvelctl NAME"
    QString m_usage;
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
};
