#pragma once

#include "database/ServerWait.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The wait window: shows the server wait's attempts and countdown, and serves the
// start-up delay as well. Cancel (or Escape, or the close box) sets the program's
// CancelConnect flag and disables the button; whoever runs the wait notices the flag
// at its next tick. The window never closes itself on Cancel.
class frmConnectionTimeout : public QDialog, public ServerWaitObserver
{
    Q_OBJECT

public:
    // cancelConnect: the program's CancelConnect flag; it must outlive the window.
    explicit frmConnectionTimeout(bool *cancelConnect, QWidget *owner = nullptr);
    ~frmConnectionTimeout() override;
    Q_DISABLE_COPY_MOVE(frmConnectionTimeout)

    void setConnectionMessage(const QString &text);
    void setMessage(const QString &text);
    void setMessageRight(const QString &text);
    void setProgress(int value, int maximum);

    void attemptStarted(int attempt, int attempts, const QString &counterText, const QString &connectingText) override;
    void countdown(int value, int maximum, const QString &retryText) override;
    void lastError(const QString &masked) override;
    void finished(bool connected, bool cancelled) override;

public Q_SLOTS:
    // Escape lands here through QDialog; it presses Cancel instead of closing.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private Q_SLOTS:
    void cancelClicked();

private:
    bool m_ownCancel{false};
    bool *m_cancelConnect{nullptr};
    QLabel *m_lblConnectionMessage{nullptr};
    QProgressBar *m_progressBar{nullptr};
    QLabel *m_lblMessage{nullptr};
    QLabel *m_lblMessageRight{nullptr};
    QLabel *m_lblLastError{nullptr};
    QPushButton *m_cmdCancel{nullptr};
};
