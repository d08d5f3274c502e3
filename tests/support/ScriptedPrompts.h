#pragma once

#include "platform/Prompts.h"

#include <QList>
#include <QQueue>
#include <QStringList>

#include <functional>

// The prompts a test scripts: every message is recorded, and each question takes
// the next queued answer (or the message's default answer when none is queued).
class ScriptedPrompts : public Prompts
{
public:
    struct Shown
    {
        QString text;
        QString title;
        Icon icon{Icon::None};
        Buttons buttons{Buttons::Ok};
        bool notified{false};
        QString defaultText{}; // what an input box offered, or the folder a file dialog opened in
        QString filter{};      // a file dialog's types
        bool save{false};      // a file dialog for writing
        bool hidden{false}; // a password prompt: what is typed is not shown
        QString offeredName{};        // the name a save-file dialog offered
        bool confirmOverwrite{false}; // a save-file dialog that asks before replacing a file
    };

    Answer message(const QString &text, const QString &title, Icon icon, Buttons buttons,
                   Answer defaultAnswer) override;
    // Recorded like a message (with notified set); it takes no answer.
    void notify(const QString &text, const QString &title, Icon icon) override;
    std::optional<QString> input(const QString &prompt, const QString &title, const QString &defaultText) override;
    // Recorded like an input (with hidden set); takes the next queued input.
    std::optional<QString> password(const QString &prompt, const QString &title) override;
    QString fileName(const QString &caption, const QString &folder, const QString &filter, bool save) override;
    // Recorded like fileName() (the type lines joined by ";;"); takes the next queued file name.
    QString saveFileName(const SaveFileDialog &dialog) override;
    // Counted, not shown.
    void beep() override { ++m_beeps; }

    void queueAnswer(Answer answer) { m_answers.enqueue(answer); }
    // Runs while each message is shown, as events delivered to an open dialog would.
    std::function<void(const Shown &)> whileShown;
    void queueInput(std::optional<QString> text) { m_inputs.enqueue(std::move(text)); }
    void queueFileName(const QString &name) { m_fileNames.enqueue(name); }

    const QList<Shown> &shown() const { return m_shown; }
    int beeps() const { return m_beeps; }
    QStringList texts() const;
    void clear()
    {
        m_shown.clear();
        m_beeps = 0;
    }

private:
    QList<Shown> m_shown;
    QQueue<Answer> m_answers;
    QQueue<std::optional<QString>> m_inputs;
    QQueue<QString> m_fileNames;
    int m_beeps{0};
};
