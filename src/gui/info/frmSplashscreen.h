#pragma once

#include <QDialog>

class QLabel;
class QTimer;
class QVersionNumber;

// One borderless window that serves twice: the splash screen while the
// station starts (AutoDispose true: it closes itself and ignores the user),
// and the About box (AutoDispose false: a click or Escape closes it).
class frmSplashscreen : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(bool AutoDispose READ AutoDispose WRITE setAutoDispose)

public:
    // The version shown is the application's version.
    explicit frmSplashscreen(QWidget *parent = nullptr);
    explicit frmSplashscreen(const QVersionNumber &version, QWidget *parent = nullptr);
    ~frmSplashscreen() override;
    Q_DISABLE_COPY_MOVE(frmSplashscreen)

    bool AutoDispose() const { return m_autoDispose; }
    // True starts the close timer, false stops it.
    void setAutoDispose(bool autoDispose);

    // The About box's two lines under the copyright (the port, then the run mode).
    void setAdditionalInfo(const QString &info, const QString &info2);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void userClose();
    void paintSplash();

    QLabel *m_imgSplash{nullptr};
    QLabel *m_lblVersion{nullptr};
    QLabel *m_lblCopyright{nullptr};
    QLabel *m_lblAdditionalInfo{nullptr};
    QLabel *m_lblAdditionalInfo2{nullptr};
    QTimer *m_timSplash{nullptr};
    bool m_autoDispose{false};
};
