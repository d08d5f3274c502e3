#pragma once

#include "platform/Prompts.h"

#include <QList>
#include <QQueue>
#include <QStringList>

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
        bool secret{false}; // asked with the typed text hidden
    };

    Answer message(const QString &text, const QString &title, Icon icon, Buttons buttons,
                   Answer defaultAnswer) override;
    // Recorded like a message (with notified set); it takes no answer.
    void notify(const QString &text, const QString &title, Icon icon) override;
    std::optional<QString> input(const QString &prompt, const QString &title, const QString &defaultText) override;
    // Recorded with secret set; takes the next queued input like input().
    std::optional<QString> secret(const QString &prompt, const QString &title) override;
    QString fileName(const QString &caption, const QString &folder, const QString &filter, bool save) override;

    void queueAnswer(Answer answer) { m_answers.enqueue(answer); }
    void queueInput(std::optional<QString> text) { m_inputs.enqueue(std::move(text)); }
    void queueFileName(const QString &name) { m_fileNames.enqueue(name); }

    const QList<Shown> &shown() const { return m_shown; }
    QStringList texts() const;
    void clear() { m_shown.clear(); }

private:
    QList<Shown> m_shown;
    QQueue<Answer> m_answers;
    QQueue<std::optional<QString>> m_inputs;
    QQueue<QString> m_fileNames;
};
