#pragma once

#include <QObject>

class QIcon;
class QMenu;
class QSystemTrayIcon;

// The station's icon in the notification area. Where the desktop has no
// notification area, isAvailable() is false and nothing is added.
class TrayIcon : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void doubleClicked();

public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;
    Q_DISABLE_COPY_MOVE(TrayIcon)

    virtual bool isAvailable() const;
    // Adds the icon with its tip; the menu pops up on a right click.
    virtual void add(const QIcon &icon, const QString &tip, QMenu *menu);
    virtual void remove();
    virtual bool isAdded() const;
    // The icon's tip, once it is added.
    virtual void setTip(const QString &tip);
    // A balloon message from the icon; nothing where no icon is shown.
    virtual void showMessage(const QString &title, const QString &message);

private:
    QSystemTrayIcon *m_icon{nullptr};
};
