#include "frmConnectionTimeout.h"
#include "widgets/ScreenFit.h"

#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The window and its controls, in twips.
constexpr int kWidth = 8115;
// Three lines taller than it once was, for the last error under the countdown.
constexpr int kHeight = 2925 + 600;
constexpr int kMargin = 120;
constexpr int kSpacing = 90;
constexpr int kBarHeight = 300;
constexpr int kButtonWidth = 1215;
constexpr int kButtonHeight = 375;

} // namespace

frmConnectionTimeout::frmConnectionTimeout(bool *cancelConnect, QWidget *owner)
    : QDialog{owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint},
      m_cancelConnect{cancelConnect ? cancelConnect : &m_ownCancel}
{
    setObjectName(QStringLiteral("frmConnectionTimeout"));
    setWindowTitle(QStringLiteral("Connecting to SQL Server..."));
    // Closing this window must never count as closing the program's last window.
    setAttribute(Qt::WA_QuitOnClose, false);

    const QFont font = tahomaFont(8.25);
    setFont(font);

    m_lblConnectionMessage = new QLabel{QStringLiteral("Attempting to connect to SQL Server..."), this};
    m_lblConnectionMessage->setObjectName(QStringLiteral("lblConnectionMessage"));
    m_lblConnectionMessage->setAlignment(Qt::AlignCenter);
    // A connection string is longer than the window is wide: wrap it at its blanks.
    m_lblConnectionMessage->setWordWrap(true);
    m_lblConnectionMessage->setMinimumHeight(QFontMetrics{font}.lineSpacing() * 3);

    m_progressBar = new QProgressBar{this};
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setRange(0, WaitTimings{}.countdownSteps);
    m_progressBar->setValue(0);
    m_progressBar->setFixedHeight(twipsToPixels(kBarHeight));

    m_lblMessage = new QLabel{this};
    m_lblMessage->setObjectName(QStringLiteral("lblMessage"));
    m_lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_lblMessageRight = new QLabel{this};
    m_lblMessageRight->setObjectName(QStringLiteral("lblMessageRight"));
    m_lblMessageRight->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Why the last attempt failed, so a refused login is told apart from a server that is away.
    m_lblLastError = new QLabel{this};
    m_lblLastError->setObjectName(QStringLiteral("lblLastError"));
    m_lblLastError->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblLastError->setWordWrap(true);
    m_lblLastError->setTextFormat(Qt::PlainText);
    // Room kept for three lines, so the window does not rearrange itself when the first error arrives.
    m_lblLastError->setMinimumHeight(QFontMetrics{font}.lineSpacing() * 3);

    m_cmdCancel = new QPushButton{QStringLiteral("Cancel"), this};
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    m_cmdCancel->setFixedSize(twipsToPixels(kButtonWidth), twipsToPixels(kButtonHeight));
    // Enter must not cancel a wait by accident; only Escape and a click do.
    m_cmdCancel->setAutoDefault(false);
    connect(m_cmdCancel, &QPushButton::clicked, this, &frmConnectionTimeout::cancelClicked);

    auto *messages = new QHBoxLayout;
    messages->setSpacing(twipsToPixels(kSpacing));
    messages->addWidget(m_lblMessage, 1);
    messages->addWidget(m_lblMessageRight, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cmdCancel);

    auto *layout = new QVBoxLayout{this};
    const int margin = twipsToPixels(kMargin);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(twipsToPixels(kSpacing));
    layout->addWidget(m_lblConnectionMessage);
    layout->addWidget(m_progressBar);
    layout->addLayout(messages);
    layout->addWidget(m_lblLastError);
    layout->addStretch(1);
    layout->addLayout(buttons);

    fitToScreen(this, QSize(twipsToPixels(kWidth), twipsToPixels(kHeight)), WindowSizing::Fixed);
}

frmConnectionTimeout::~frmConnectionTimeout() = default;

void frmConnectionTimeout::setConnectionMessage(const QString &text)
{
    m_lblConnectionMessage->setText(text);
}

void frmConnectionTimeout::setMessage(const QString &text)
{
    m_lblMessage->setText(text);
}

void frmConnectionTimeout::setMessageRight(const QString &text)
{
    m_lblMessageRight->setText(text);
}

void frmConnectionTimeout::setProgress(int value, int maximum)
{
    // The maximum first: a value above the old maximum would otherwise be dropped.
    m_progressBar->setMaximum(maximum);
    m_progressBar->setValue(value);
}

void frmConnectionTimeout::attemptStarted(int, int, const QString &counterText, const QString &connectingText)
{
    m_lblMessage->setText(counterText);
    m_lblConnectionMessage->setText(connectingText);
    m_lblMessageRight->clear();
    m_progressBar->setValue(0);
    show();
}

void frmConnectionTimeout::countdown(int value, int maximum, const QString &retryText)
{
    setProgress(value, maximum);
    m_lblMessageRight->setText(retryText);
}

void frmConnectionTimeout::lastError(const QString &masked)
{
    m_lblLastError->setText(masked);
}

void frmConnectionTimeout::finished(bool, bool cancelled)
{
    // After Cancel the program ends soon; the window stays up until then.
    if (!cancelled)
        close();
}

void frmConnectionTimeout::reject()
{
    m_cmdCancel->click();
}

void frmConnectionTimeout::showEvent(QShowEvent *event)
{
    // Each time the window comes up it starts afresh, even after an earlier Cancel.
    if (!event->spontaneous()) {
        m_cmdCancel->setEnabled(true);
        m_lblMessageRight->clear();
        m_lblLastError->clear();
    }
    QDialog::showEvent(event);
}

void frmConnectionTimeout::closeEvent(QCloseEvent *event)
{
    // The close box means "stop waiting": the same as Cancel, and the window stays.
    // A close from the program itself (the wait is over) goes through.
    if (event->spontaneous()) {
        reject();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void frmConnectionTimeout::cancelClicked()
{
    *m_cancelConnect = true;
    m_cmdCancel->setEnabled(false);
}
