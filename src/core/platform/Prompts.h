#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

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

    // Asks for a password: like input(), but what is typed is not shown.
    virtual std::optional<QString> password(const QString &prompt, const QString &title = {})
    {
        return input(prompt, title, {});
    }

    // Asks for a file name to open (save false) or to write (save true); Cancel gives an empty text.
    virtual QString fileName(const QString &caption, const QString &folder, const QString &filter, bool save) = 0;

    // A save-file dialog with its settings spelled out. The name is taken as
    // typed: the chosen file type line never adds an extension.
    struct SaveFileDialog
    {
        QString caption;
        QString folder;
        QString fileName;            // offered in the name box
        QStringList filters;         // the file type lines, in order, e.g. "Text Format (*.txt)"
        bool confirmOverwrite{true}; // ask before an existing file is replaced
    };
    // Asks for a file name to write; Cancel gives an empty text.
    virtual QString saveFileName(const SaveFileDialog &dialog)
    {
        return fileName(dialog.caption, QDir(dialog.folder).filePath(dialog.fileName),
                        dialog.filters.join(QStringLiteral(";;")), true);
    }

    // The computer's warning sound, where it has one.
    virtual void beep() {}
};
