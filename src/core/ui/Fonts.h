#pragma once

#include <QFont>

// "Tahoma" where it is installed, else the desktop's sans-serif, so text never
// shows as missing-glyph boxes.
inline QFont tahomaFont(qreal points, bool bold = false)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}
