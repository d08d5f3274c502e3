/*
 * Takes the data link file out of the arguments and leaves the others, in their order, to the
 * delay parser.
 */
#include "shell/StartupArguments.h"

#include "shell/clsCommandLine.h"

namespace {
const QString kUdlSwitch = QStringLiteral("/udl");
} // namespace

StartupArguments parseStartupArguments(const QStringList &args)
{
    StartupArguments result;
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        QString value;
        if (arg.compare(kUdlSwitch, Qt::CaseInsensitive) == 0) {
            // The value is a path, never parsed: a "/" or a blank in it belongs to it.
            if (i + 1 < args.size())
                value = args.at(++i);
        } else if (arg.size() > kUdlSwitch.size() && arg.startsWith(kUdlSwitch, Qt::CaseInsensitive) &&
                   arg.at(kUdlSwitch.size()) == u' ') {
            value = arg.mid(kUdlSwitch.size() + 1);
        } else {
            rest.append(arg);
            continue;
        }
        // A blank path sets an error that stays set even if a later "/udl" is good; among good
        // ones the last wins.
        if (value.trimmed().isEmpty()) {
            result.error = QStringLiteral("/udl needs the path of a data link file");
            continue;
        }
        result.udlPath = value;
    }
    // Arguments "/w" and "10" arrive here apart; joined to "/w 10" they give 10 seconds.
    result.delaySeconds = startDelaySeconds(joinArguments(rest));
    return result;
}
