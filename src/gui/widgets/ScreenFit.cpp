#include "ScreenFit.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace {

QMargins frameOf(const QWidget *window)
{
    return {window->geometry().left() - window->frameGeometry().left(),
            window->geometry().top() - window->frameGeometry().top(),
            window->frameGeometry().right() - window->geometry().right(),
            window->frameGeometry().bottom() - window->geometry().bottom()};
}

// The window manager's frame is known only once a window is on the screen:
// this window's own then, else that of a window already shown, else room for a title bar.
QMargins expectedFrame(const QWidget *window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    if (window->isVisible())
        return frameOf(window);
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget *other : windows) {
        if (other->isVisible() && !(other->windowFlags() & Qt::FramelessWindowHint) && frameOf(other).top() > 0)
            return frameOf(other);
    }
    return {0, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window), 0, 0};
}

} // namespace

void fitToScreen(QWidget *window, QSize wanted, WindowSizing sizing)
{
    const QWidget *parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QScreen *screen = parent ? parent->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        window->resize(wanted);
        return;
    }
    const QRect area = screen->availableGeometry();
    const QMargins frame = expectedFrame(window);
    const QSize size = wanted.boundedTo(area.size().shrunkBy(frame));
    if (sizing == WindowSizing::Fixed)
        window->setFixedSize(size);
    else
        window->resize(size);

    QRect outer(QPoint(), size.grownBy(frame));
    outer.moveCenter(parent && parent->isVisible() ? parent->frameGeometry().center() : area.center());
    // Kept inside the area, the top left corner first when the window is as large as it.
    outer.moveLeft(std::max(area.left(), std::min(outer.left(), area.right() - outer.width() + 1)));
    outer.moveTop(std::max(area.top(), std::min(outer.top(), area.bottom() - outer.height() + 1)));
    window->move(outer.topLeft());
}
