#pragma once

#include "Prompts.h"

// Prompts for quorvelctl: each message is one line on stderr; a question takes
// the answer the command was given (setup answers Yes, a relay No).
class ConsolePrompts : public Prompts
{
public:
    explicit ConsolePrompts(Answer questionAnswer = Answer::No) : m_questionAnswer{questionAnswer} {}

    Answer message(const QString &text, const QString &title, Icon icon, Buttons buttons,
                   Answer defaultAnswer) override;
    void notify(const QString &text, const QString &title, Icon icon) override;
    std::optional<QString> input(const QString &prompt, const QString &title, const QString &defaultText) override;
    QString fileName(const QString &caption, const QString &folder, const QString &filter, bool save) override;

private:
    Answer m_questionAnswer;
};
