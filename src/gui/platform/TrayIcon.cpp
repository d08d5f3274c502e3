/*
 * Keeps one tray icon, made by the first successful add and only hidden by remove, so a later add
 * shows the same object again with its new icon, tip and menu.
 */
#include "TrayIcon.h"

#include <QMenu>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(QObject *parent) : QObject(parent) {}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::add(const QIcon &icon, const QString &tip, QMenu *menu)
{
    if (!isAvailable())
        return;
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(this);
        // Connected once, when the icon is made, so repeated adds don't make one double click emit
        // the signal twice.
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick)
                Q_EMIT doubleClicked();
        });
    }
    m_icon->setIcon(icon);
    m_icon->setToolTip(tip);
    // The tray icon doesn't take ownership of the menu; the caller keeps it alive.
    m_icon->setContextMenu(menu);
    m_icon->show();
}

void TrayIcon::remove()
{
    if (m_icon)
        m_icon->hide();
}

bool TrayIcon::isAdded() const
{
    return m_icon && m_icon->isVisible();
}

void TrayIcon::setTip(const QString &tip)
{
    if (isAdded())
        m_icon->setToolTip(tip);
}

void TrayIcon::showMessage(const QString &title, const QString &message)
{
    if (isAdded())
        m_icon->showMessage(title, message, QSystemTrayIcon::Warning);
}
