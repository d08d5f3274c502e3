#include "DesktopIdentity.h"

#include "info/ProgramVersion.h"

#include <QGuiApplication>

void setDesktopIdentity()
{
    QGuiApplication::setApplicationName(QStringLiteral("Quorvel"));
    QGuiApplication::setApplicationVersion(programVersion());
    // The installed desktop entry (quorvel.desktop): Wayland desktops find the window's icon and name through it.
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvel"));
}
