/*
 * Turns each prompt request into a Qt dialog over the parent window and translates what the user
 * did back into the types of Prompts. The questions and file prompts run their own event loop and
 * return only once the dialog is closed, while notify shows its box and returns at once. An empty
 * title becomes the product name in the message and text prompts; the file prompts pass their
 * caption on as given.
 */
#include "WidgetPrompts.h"

#include "FileDialog.h"
#include "settings/Product.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace {
QMessageBox::Icon boxIcon(Prompts::Icon icon)
{
    switch (icon) {
    case Prompts::Icon::None:
        return QMessageBox::NoIcon;
    case Prompts::Icon::Information:
        return QMessageBox::Information;
    case Prompts::Icon::Warning:
        return QMessageBox::Warning;
    case Prompts::Icon::Critical:
        return QMessageBox::Critical;
    case Prompts::Icon::Question:
        return QMessageBox::Question;
    }
    // Reached only by a value outside the enumeration. Without a default case, the compiler can
    // warn when an icon is added but not mapped.
    return QMessageBox::NoIcon;
}
} // namespace

void WidgetPrompts::notify(const QString &text, const QString &title, Icon icon)
{
    // On the heap because the box outlives this call; WA_DeleteOnClose frees it once the user
    // closes it.
    auto *box = new QMessageBox(boxIcon(icon), title.isEmpty() ? productName() : title, text, QMessageBox::Ok, m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

Prompts::Answer WidgetPrompts::message(const QString &text, const QString &title, Icon icon, Buttons buttons,
                                       Answer defaultAnswer)
{
    QMessageBox box(m_parent);
    box.setWindowTitle(title.isEmpty() ? productName() : title);
    box.setText(text);
    box.setIcon(boxIcon(icon));
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        // Any default other than Cancel, even Yes or No, falls back to OK; the Yes/No box falls
        // back to Yes in the same way.
        box.setDefaultButton(defaultAnswer == Answer::Cancel ? QMessageBox::Cancel : QMessageBox::Ok);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(defaultAnswer == Answer::No ? QMessageBox::No : QMessageBox::Yes);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    // Escape counts as No or Cancel where the box has such a button, so what remains is OK.
    default:
        return Answer::Ok;
    }
}

std::optional<QString> WidgetPrompts::input(const QString &prompt, const QString &title, const QString &defaultText)
{
    bool ok = false;
    const QString text = QInputDialog::getText(m_parent, title.isEmpty() ? productName() : title, prompt,
                                               QLineEdit::Normal, defaultText, &ok);
    // The flag tells Cancel from OK on an empty field: the first gives nullopt, the second an
    // empty string.
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> WidgetPrompts::password(const QString &prompt, const QString &title)
{
    bool ok = false;
    const QString text = QInputDialog::getText(m_parent, title.isEmpty() ? productName() : title, prompt,
                                               QLineEdit::Password, {}, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

QString WidgetPrompts::fileName(const QString &caption, const QString &folder, const QString &filter, bool save)
{
    FileDialog dialog(m_parent, caption);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile accepts a name that doesn't exist yet, which saving needs; ExistingFile refuses it.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    dialog.startAt(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString WidgetPrompts::saveFileName(const SaveFileDialog &request)
{
    FileDialog dialog(m_parent, request.caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(request.filters);
    dialog.setDefaultSuffix(QString());
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    dialog.startAt(request.folder);
    // Must follow startAt, which offers a name of its own when the folder isn't an existing
    // directory; the requested name then replaces it.
    dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void WidgetPrompts::beep()
{
    QApplication::beep();
}
