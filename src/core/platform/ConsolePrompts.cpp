/*
 * Answers prompts without reading any input: message() prints one line and derives its answer from
 * m_questionAnswer and the buttons, notify() goes through it, and input() and fileName() report a
 * cancelled dialog.
 */
#include "ConsolePrompts.h"

#include "Console.h"

Prompts::Answer ConsolePrompts::message(const QString &text, const QString &title, Icon, Buttons buttons, Answer)
{
    QString line = title.isEmpty() ? text : title + QStringLiteral(": ") + text;
    line.replace(u'\n', u' ');
    if (buttons == Buttons::YesNo) {
        Console::errorLine(line +
                           (m_questionAnswer == Answer::Yes ? QStringLiteral(" [Yes]") : QStringLiteral(" [No]")));
        return m_questionAnswer;
    }
    Console::errorLine(line);
    // With OkCancel, a stored No becomes Cancel and a stored Yes becomes Ok; a plain Ok message
    // gives Ok either way.
    return buttons == Buttons::OkCancel && m_questionAnswer == Answer::No ? Answer::Cancel : Answer::Ok;
}

void ConsolePrompts::notify(const QString &text, const QString &title, Icon icon)
{
    message(text, title, icon, Buttons::Ok, Answer::Ok);
}

std::optional<QString> ConsolePrompts::input(const QString &prompt, const QString &, const QString &)
{
    Console::errorLine(prompt + QStringLiteral(" [no answer]"));
    return std::nullopt;
}

QString ConsolePrompts::fileName(const QString &, const QString &, const QString &, bool)
{
    return {};
}
