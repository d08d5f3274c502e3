#include "frmSplashscreen.h"
#include "widgets/ScreenFit.h"

#include "info/AboutTexts.h"
#include "settings/Product.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVersionNumber>

namespace {

constexpr int widthTwips = 8250;
constexpr int heightTwips = 5040;
constexpr int closeAfterMs = 2400;

QLabel *overlayLabel(const QString &name, Qt::Alignment alignment, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(tahomaFont(8.25));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    label->setAlignment(alignment | Qt::AlignVCenter);
    // Keeps the line's place when it is empty, so the lines never shift.
    label->setMinimumHeight(label->fontMetrics().height());
    // Clicks go through to the window, which decides whether they close it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The largest pixel size up to maxPixels at which text fits in width.
QFont fitted(QFont font, const QString &text, int maxPixels, qreal width)
{
    for (int pixels = maxPixels; pixels > 8; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetricsF(font).horizontalAdvance(text) <= width)
            break;
    }
    return font;
}

// The splash picture, drawn on a 550 x 336 design grid and scaled to size:
// a night-blue gradient, a wall call point with its red button and call
// waves, and the product name. The bottom right and top left stay quiet
// for the labels drawn over them.
QPixmap splashPicture(QSize size, qreal dpr)
{
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QSizeF grid(550, 336);
    p.scale(size.width() / grid.width(), size.height() / grid.height());

    QLinearGradient sky(0, 0, grid.width(), grid.height());
    sky.setColorAt(0.0, QColor(0x0b, 0x25, 0x45));
    sky.setColorAt(0.6, QColor(0x13, 0x3c, 0x6b));
    sky.setColorAt(1.0, QColor(0x0a, 0x1f, 0x3a));
    p.fillRect(QRectF(QPointF(0, 0), grid), sky);

    // A soft glow behind the call point.
    const QPointF motif(105, 150);
    QRadialGradient glow(motif, 120);
    glow.setColorAt(0.0, QColor(0x4f, 0xc3, 0xf7, 90));
    glow.setColorAt(1.0, QColor(0x4f, 0xc3, 0xf7, 0));
    p.fillRect(QRectF(QPointF(0, 0), grid), glow);

    // Call waves on both sides of the plate.
    QPen wave(QColor(0xff, 0xff, 0xff, 200), 5, Qt::SolidLine, Qt::RoundCap);
    for (int ring = 0; ring < 3; ++ring) {
        wave.setColor(QColor(0xff, 0xff, 0xff, 210 - ring * 60));
        p.setPen(wave);
        const qreal r = 62 + ring * 16;
        const QRectF arc(motif.x() - r, motif.y() - r, 2 * r, 2 * r);
        p.drawArc(arc, -35 * 16, 70 * 16);
        p.drawArc(arc, 145 * 16, 70 * 16);
    }

    // The call point: a wall plate with a large round button.
    const QRectF plate(motif.x() - 38, motif.y() - 50, 76, 100);
    p.setPen(QPen(QColor(0xb0, 0xbe, 0xc5), 2));
    p.setBrush(QColor(0xf4, 0xf6, 0xf8));
    p.drawRoundedRect(plate, 12, 12);
    p.setPen(QPen(QColor(0x8b, 0x0f, 0x0f), 2));
    QRadialGradient button(motif + QPointF(-7, -9), 30);
    button.setColorAt(0.0, QColor(0xff, 0x6b, 0x6b));
    button.setColorAt(1.0, QColor(0xc6, 0x1a, 0x1a));
    p.setBrush(button);
    p.drawEllipse(motif + QPointF(0, -8), 25, 25);
    // The lamp under the button.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xc1, 0x07));
    p.drawEllipse(motif + QPointF(0, 34), 6, 6);

    // The product name, split at its edition: "Zelcor Monitor" / "Server Edition".
    const QString name = productName();
    const qsizetype dash = name.indexOf(QStringLiteral(" - "));
    const QString title = dash < 0 ? name : name.left(dash);
    const QString edition = dash < 0 ? QString() : name.mid(dash + 3);
    const qreal textLeft = 215;
    const qreal textWidth = grid.width() - textLeft - 20;

    QFont titleFont(QStringLiteral("Sans Serif"));
    titleFont.setStyleHint(QFont::SansSerif);
    titleFont.setBold(true);
    titleFont = fitted(titleFont, title, 38, textWidth);
    p.setFont(titleFont);
    p.setPen(Qt::white);
    p.drawText(QPointF(textLeft, 145), title);

    p.setPen(QPen(QColor(0x4f, 0xc3, 0xf7), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(textLeft + 2, 160), QPointF(textLeft + 120, 160));

    if (!edition.isEmpty()) {
        QFont editionFont(QStringLiteral("Sans Serif"));
        editionFont.setStyleHint(QFont::SansSerif);
        editionFont = fitted(editionFont, edition, 24, textWidth);
        p.setFont(editionFont);
        p.setPen(QColor(0xe3, 0xf2, 0xfd));
        p.drawText(QPointF(textLeft, 192), edition);
    }
    return pixmap;
}

} // namespace

frmSplashscreen::frmSplashscreen(QWidget *parent)
    : frmSplashscreen(QVersionNumber::fromString(QCoreApplication::applicationVersion()), parent)
{
}

frmSplashscreen::frmSplashscreen(const QVersionNumber &version, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    // A frameless tool window stays out of the task bar and, unlike a splash
    // window type, still takes the keyboard, so Escape reaches the About box.
    setObjectName(QStringLiteral("frmSplashscreen"));
    setWindowTitle(productName());
    fitToScreen(this, QSize(twipsToPixels(widthTwips), twipsToPixels(heightTwips)));

    m_imgSplash = new QLabel(this);
    m_imgSplash->setObjectName(QStringLiteral("imgSplash"));
    m_imgSplash->setScaledContents(true);
    m_imgSplash->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_lblVersion = overlayLabel(QStringLiteral("lblVersion"), Qt::AlignLeft, this);
    m_lblCopyright = overlayLabel(QStringLiteral("lblCopyright"), Qt::AlignRight, this);
    m_lblAdditionalInfo = overlayLabel(QStringLiteral("lblAdditionalInfo"), Qt::AlignRight, this);
    m_lblAdditionalInfo2 = overlayLabel(QStringLiteral("lblAdditionalInfo2"), Qt::AlignRight, this);

    // The picture is not in the layout: it fills the window under the labels.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(twipsToPixels(120), twipsToPixels(90), twipsToPixels(150), twipsToPixels(120));
    layout->setSpacing(0);
    layout->addWidget(m_lblVersion);
    layout->addStretch();
    layout->addWidget(m_lblCopyright);
    layout->addWidget(m_lblAdditionalInfo);
    layout->addWidget(m_lblAdditionalInfo2);

    m_timSplash = new QTimer(this);
    m_timSplash->setObjectName(QStringLiteral("timSplash"));
    m_timSplash->setInterval(closeAfterMs);
    m_timSplash->setSingleShot(true);
    connect(m_timSplash, &QTimer::timeout, this, &QWidget::close);

    m_lblVersion->setText(versionText(version));
    m_lblCopyright->setText(copyrightText());
    setAutoDispose(false);
}

frmSplashscreen::~frmSplashscreen() = default;

void frmSplashscreen::setAutoDispose(bool autoDispose)
{
    m_autoDispose = autoDispose;
    if (autoDispose)
        m_timSplash->start();
    else
        m_timSplash->stop();
}

void frmSplashscreen::setAdditionalInfo(const QString &info, const QString &info2)
{
    m_lblAdditionalInfo->setText(info);
    m_lblAdditionalInfo2->setText(info2);
}

void frmSplashscreen::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (const QScreen *where = screen())
        move(where->availableGeometry().center() - rect().center());
    // The splash is set up before it is shown; it stays its full time on screen.
    if (m_autoDispose)
        m_timSplash->start();
    activateWindow();
}

void frmSplashscreen::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_imgSplash->setGeometry(rect());
    m_imgSplash->lower();
    paintSplash();
}

void frmSplashscreen::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    userClose();
}

void frmSplashscreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Handled here rather than by QDialog, which would close the splash too.
    event->accept();
    userClose();
}

void frmSplashscreen::userClose()
{
    if (!m_autoDispose)
        close();
}

void frmSplashscreen::paintSplash()
{
    m_imgSplash->setPixmap(splashPicture(size(), devicePixelRatioF()));
}
