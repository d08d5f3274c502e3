#pragma once

#include <QSize>

class QWidget;

// How a window's size may change once it is fitted.
enum class WindowSizing { Resizable, Fixed };

// Gives a top-level window the size it asks for as far as its screen's
// available area (the screen less the desktop's panels) takes it, frame
// included, and places it on that area: centred over its parent window, or on
// the screen. Every window that sets its own size goes through here, so none
// opens with a part out of reach on a small screen.
void fitToScreen(QWidget *window, QSize wanted, WindowSizing sizing = WindowSizing::Resizable);
