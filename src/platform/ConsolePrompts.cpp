/*
 * Stands in for a user at the prompts: messages go to the error stream, and questions get the
 * preset m_questionAnswer or no answer at all.
 */
#include "ConsolePrompts.h"

#include <cstdio>

namespace {
void printLine(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
} // namespace

Prompts::Answer ConsolePrompts::message(const QString &text, const QString &title, Icon, Buttons buttons, Answer)
{
    QString line = title.isEmpty() ? text : title + QStringLiteral(": ") + text;
    // Line breaks become spaces so that one message stays one line of output.
    line.replace(u'\n', u' ');
    if (buttons == Buttons::YesNo) {
        printLine(line + (m_questionAnswer == Answer::Yes ? QStringLiteral(" [Yes]") : QStringLiteral(" [No]")));
        return m_questionAnswer;
    }
    printLine(line);
    // A preset No turns into Cancel for OkCancel; otherwise the answer is Ok.
    return buttons == Buttons::OkCancel && m_questionAnswer == Answer::No ? Answer::Cancel : Answer::Ok;
}

std::optional<QString> ConsolePrompts::input(const QString &prompt, const QString &, const QString &)
{
    printLine(prompt + QStringLiteral(" [no answer]"));
    return std::nullopt;
}

QString ConsolePrompts::fileName(const QString &, const QString &, const QString &, bool)
{
    // An empty name is returned and nothing is printed.
    return {};
}
