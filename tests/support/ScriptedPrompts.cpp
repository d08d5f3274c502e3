/*
 * Answers prompts from queues filled beforehand, so code that asks the user runs without a dialog.
 * A question is first appended to m_shown, then takes its reply. input() and password() draw from
 * one queue and the two file dialogs from another, so a test queues replies in the order the
 * prompts come up.
 */
#include "ScriptedPrompts.h"

void ScriptedPrompts::notify(const QString &text, const QString &title, Icon icon)
{
    m_shown.append({text, title, icon, Buttons::Ok, true});
}

Prompts::Answer ScriptedPrompts::message(const QString &text, const QString &title, Icon icon, Buttons buttons,
                                         Answer defaultAnswer)
{
    m_shown.append({text, title, icon, buttons});
    // Runs after the recording and before the answer is taken, so the hook can still queue the
    // answer to this very message.
    if (whileShown)
        whileShown(m_shown.last());
    return m_answers.isEmpty() ? defaultAnswer : m_answers.dequeue();
}

std::optional<QString> ScriptedPrompts::input(const QString &prompt, const QString &title, const QString &defaultText)
{
    m_shown.append({prompt, title, Icon::None, Buttons::OkCancel, false, defaultText});
    // The caller cannot tell an empty queue from a queued nullopt.
    return m_inputs.isEmpty() ? std::nullopt : m_inputs.dequeue();
}

std::optional<QString> ScriptedPrompts::password(const QString &prompt, const QString &title)
{
    m_shown.append({prompt, title, Icon::None, Buttons::OkCancel, false, {}, {}, false, true});
    return m_inputs.isEmpty() ? std::nullopt : m_inputs.dequeue();
}

QString ScriptedPrompts::fileName(const QString &caption, const QString &folder, const QString &filter, bool save)
{
    m_shown.append({caption, {}, Icon::None, Buttons::OkCancel, false, folder, filter, save});
    return m_fileNames.isEmpty() ? QString() : m_fileNames.dequeue();
}

QString ScriptedPrompts::saveFileName(const SaveFileDialog &dialog)
{
    Shown shown;
    shown.text = dialog.caption;
    shown.buttons = Buttons::OkCancel;
    shown.defaultText = dialog.folder;
    shown.filter = dialog.filters.join(QStringLiteral(";;"));
    shown.save = true;
    shown.offeredName = dialog.fileName;
    shown.confirmOverwrite = dialog.confirmOverwrite;
    m_shown.append(shown);
    return m_fileNames.isEmpty() ? QString() : m_fileNames.dequeue();
}

QStringList ScriptedPrompts::texts() const
{
    QStringList result;
    for (const auto &s : m_shown)
        result << s.text;
    return result;
}
