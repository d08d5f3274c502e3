#include "shell/clsCommandLine.h"

#include <QLoggingCategory>

#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcCommandLine, "quorvel.commandline")

namespace {

constexpr qint32 ErrSubscriptOutOfRange{9};

// Blanks only: a tab or line break inside a piece is part of its text.
QStringView trimBlanks(QStringView text)
{
    while (text.startsWith(u' '))
        text = text.mid(1);
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

// A whole number as the classic integer conversion gives it: blanks around
// the number are allowed and a half rounds to the even neighbour.
bool toWholeNumber(const QString &text, qint32 &number)
{
    bool ok{false};
    const double value{text.toDouble(&ok)};
    if (!ok || !std::isfinite(value))
        return false;
    double rounded{std::round(value)};
    if (std::abs(value - std::trunc(value)) == 0.5)
        rounded = 2.0 * std::round(value / 2.0);
    if (rounded < std::numeric_limits<qint32>::min() || rounded > std::numeric_limits<qint32>::max())
        return false;
    number = static_cast<qint32>(rounded);
    return true;
}

} // namespace

void clsCommandLine::sb_Sperator(const QString &separator)
{
    m_separator = separator;
}

qint32 clsCommandLine::fn_ParseCommand(QString &commandLine)
{
    if (commandLine.isEmpty())
        return 0;

    // Cut from the right, so each piece runs from its separator to the end of
    // what is left; the text before the first separator is a piece as well.
    QStringList pieces;
    if (!m_separator.isEmpty()) {
        for (qsizetype at{commandLine.lastIndexOf(m_separator)}; at >= 0; at = commandLine.lastIndexOf(m_separator)) {
            pieces.append(commandLine.mid(at));
            commandLine.truncate(at);
        }
    }
    if (!commandLine.isEmpty())
        pieces.append(commandLine);
    commandLine.clear();

    for (auto it{pieces.crbegin()}; it != pieces.crend(); ++it) {
        QStringView piece{*it};
        if (!m_separator.isEmpty() && piece.startsWith(m_separator))
            piece = piece.mid(m_separator.size());
        piece = trimBlanks(piece);
        // Only the first blank divides: further blanks belong to the value.
        const qsizetype blank{piece.indexOf(u' ')};
        if (blank < 0)
            m_commands.append({piece.toString(), QString()});
        else
            m_commands.append({piece.left(blank).toString(), piece.mid(blank + 1).toString()});
    }
    // Splitting text cannot fail, so there is no error to report.
    return 0;
}

int clsCommandLine::fn_CommandCount() const
{
    return int(m_commands.size()) - 1;
}

QString clsCommandLine::fn_Command(int index, qint32 &errorNumber)
{
    return entry(index, errorNumber, QStringLiteral("fn_Command"), &Command::command);
}

QString clsCommandLine::fn_CommandValue(int index, qint32 &errorNumber)
{
    return entry(index, errorNumber, QStringLiteral("fn_CommandValue"), &Command::value);
}

QString clsCommandLine::entry(int index, qint32 &errorNumber, const QString &procedure, QString Command::*field)
{
    if (index < 0 || index >= m_commands.size()) {
        m_errNumber = ErrSubscriptOutOfRange;
        m_errDescription = QStringLiteral("Subscript out of range");
        errorNumber = m_errNumber;
        hf_AddErr(procedure);
        m_errNumber = 0;
        m_errDescription.clear();
        return QString();
    }
    errorNumber = 0;
    return m_commands.at(index).*field;
}

QVariant clsCommandLine::hf_DumpErr()
{
    qCDebug(lcCommandLine).noquote() << u"clsCommand Class Module Errors";
    qCDebug(lcCommandLine).noquote() << QString(30, u'-');
    for (const QString &error : std::as_const(m_errors))
        qCDebug(lcCommandLine).noquote() << error;
    return QVariant();
}

void clsCommandLine::hf_AddErr(const QString &procedure)
{
    m_errors.append(QStringLiteral("%1: Error %2 - %3").arg(procedure).arg(m_errNumber).arg(m_errDescription));
}

int startDelaySeconds(const QString &commandLine)
{
    clsCommandLine parser;
    parser.sb_Sperator(QStringLiteral("/"));
    QString text{commandLine};
    parser.fn_ParseCommand(text);

    int delay{0};
    qint32 errorNumber{0};
    for (int i{0}; i <= parser.fn_CommandCount(); ++i) {
        if (parser.fn_Command(i, errorNumber).toLower() != u"w")
            continue;
        qint32 seconds{0};
        // Below 2 the wait would count down nothing, so such a switch asks for no delay.
        const bool valid{toWholeNumber(parser.fn_CommandValue(i, errorNumber), seconds) && seconds >= 2};
        delay = valid ? seconds : 0;
    }
    return delay;
}

QString joinArguments(const QStringList &args)
{
    return args.join(u' ');
}
