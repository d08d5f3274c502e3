#pragma once

#include "info/ReleaseNotes.h"

#include <QDialog>

class QFrame;
class QLabel;
class QTextBrowser;

// The "What's New" window: the program's release history as a small page,
// one heading per version with its changes as a bulleted list.
class frmWhatsNew : public QDialog
{
    Q_OBJECT

public:
    explicit frmWhatsNew(QWidget *parent = nullptr);
    ~frmWhatsNew() override;
    Q_DISABLE_COPY_MOVE(frmWhatsNew)

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void displayReleaseNotes();

    QFrame *m_cbrMain{nullptr};
    QLabel *m_lblWhatsNew{nullptr};
    QTextBrowser *m_WebBrowser1{nullptr};
    QList<ReleaseNote> m_releaseNotes;
};
