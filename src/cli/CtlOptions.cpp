/*
 * Gives the commands one way to handle their arguments. parse() returns an exit code when the
 * command is finished, so callers return on a value and otherwise go on with the options in
 * parser().
 */
#include "CtlOptions.h"

Subcommand::Subcommand(const QString &name, const QString &description)
    : m_prefix{QStringLiteral("quorvelctl ") + name}, m_help{QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                                             QStringLiteral("Show this help.")}
{
    m_parser.setApplicationDescription(description);
    m_parser.addOption(m_help);
}

void Subcommand::addOptions(const QList<QCommandLineOption> &options)
{
    m_parser.addOptions(options);
}

std::optional<int> Subcommand::parse(const QStringList &arguments)
{
    // The parser skips the first argument, the program's name.
    if (!m_parser.parse(QStringList{m_prefix} + arguments)) {
        printError(m_prefix + QStringLiteral(": ") + m_parser.errorText());
        return 2;
    }
    if (m_parser.isSet(m_help)) {
        // Qt's usage line names the program's path, not the command: write our own.
        QString help = m_parser.helpText();
        // Replaces the text up to the first newline, so the description and the option list stay
        // as Qt wrote them.
        help.replace(0, help.indexOf(u'\n'),
                     QStringLiteral("Usage: ") + (m_usage.isEmpty() ? m_prefix : m_usage) +
                         QStringLiteral(" [options]"));
        printOut(help);
        return 0;
    }
    // Comes after the help check: "-h extra" prints the help and gives 0, while "extra" alone
    // gives 2.
    if (!m_parser.positionalArguments().isEmpty()) {
        printError(m_prefix +
                   QStringLiteral(": unexpected argument \"%1\"").arg(m_parser.positionalArguments().first()));
        return 2;
    }
    return std::nullopt;
}
