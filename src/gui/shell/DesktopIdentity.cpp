#include "DesktopIdentity.h"

#include <QGuiApplication>

void setDesktopIdentity()
{
    QGuiApplication::setApplicationName(QStringLiteral("Quorvel"));
    QGuiApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
}
