/*
 * Answers the Prompts interface with Qt dialogs, so code holding only a Prompts reference can ask
 * the user without knowing about widgets.
 */
#pragma once

#include "platform/Prompts.h"

class QWidget;

// Prompts as real dialogs, owned by the given window.
class WidgetPrompts : public Prompts
{
public:
    explicit WidgetPrompts(QWidget *parent = nullptr) : m_parent{parent} {}
    // Affects dialogs opened from now on; one already open keeps its parent.
    void setParent(QWidget *parent) { m_parent = parent; }

    Answer message(const QString &text, const QString &title, Icon icon, Buttons buttons,
                   Answer defaultAnswer) override;
    void notify(const QString &text, const QString &title, Icon icon) override;
    std::optional<QString> input(const QString &prompt, const QString &title, const QString &defaultText) override;
    std::optional<QString> password(const QString &prompt, const QString &title) override;
    QString fileName(const QString &caption, const QString &folder, const QString &filter, bool save) override;
    QString saveFileName(const SaveFileDialog &dialog) override;
    void beep() override;

private:
    // Not owned. When null, the dialogs open as top-level windows without an owner.
    QWidget *m_parent{nullptr};
};
