#pragma once

#include <QString>

#include <optional>

// Every message box, question and input box of the station goes through this
// interface. The desktop hands real dialogs to its windows, quorvelctl writes to
// the terminal, and tests script the answers, so no test ever waits on a dialog.
class Prompts
{
public:
    enum class Icon { None, Information, Warning, Critical, Question };
    enum class Buttons { Ok, OkCancel, YesNo };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~Prompts() = default;

    // Shows one message and returns the button pressed. An empty title shows the
    // program's title.
    virtual Answer message(const QString &text, const QString &title = {}, Icon icon = Icon::None,
                           Buttons buttons = Buttons::Ok, Answer defaultAnswer = Answer::Ok) = 0;

    // Shows one message without waiting for it to be dismissed: for news that
    // must not hold up the work that reports it (a wait that goes on).
    virtual void notify(const QString &text, const QString &title = {}, Icon icon = Icon::None) = 0;

    // Asks for one line of text; Cancel gives std::nullopt.
    virtual std::optional<QString> input(const QString &prompt, const QString &title = {},
                                         const QString &defaultText = {}) = 0;

    // Asks for a password: like input(), with the typed text hidden.
    virtual std::optional<QString> secret(const QString &prompt, const QString &title = {})
    {
        return input(prompt, title, {});
    }

    // Asks for a file name to open (save false) or to write (save true); Cancel gives an empty text.
    virtual QString fileName(const QString &caption, const QString &folder, const QString &filter, bool save) = 0;
};
