/*
 * Formats version, run mode and port values given by the caller into display texts and keeps no
 * state. The settings text made by serialSettingsText has the form that portText takes as its last
 * argument.
 */
#include "AboutTexts.h"

#include "settings/AppSettings.h"

#include <QVersionNumber>

QString versionText(const QVersionNumber &version)
{
    return QStringLiteral("%1.%2.%3")
        .arg(version.majorVersion())
        .arg(version.minorVersion())
        .arg(version.microVersion());
}

QString copyrightText()
{
    return QStringLiteral(u"Copyright \u00A9 2007-2013 The Quorvel developers");
}

QString runModeText(int mode)
{
    switch (mode) {
    case 0:
        return QStringLiteral("Relay + Executive Mode");
    case 1:
        return QStringLiteral("Relay Mode");
    case 2:
        return QStringLiteral("Executive Mode");
    default:
        return {};
    }
}

QString portText(bool open, int port, const QString &settings)
{
    if (!open)
        return QStringLiteral("COM Port: Disabled");
    // One arg call fills both places, so a percent sign inside settings is not taken for a place
    // marker.
    return QStringLiteral("COM Port: %1 - Settings: %2").arg(QString::number(port), settings);
}

QString serialSettingsText(qint32 speed, QChar parity, int dataBits, const QString &stopBits)
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(QString::number(speed), QString(parity.toLower()), QString::number(dataBits), stopBits);
}

// An empty parity name counts as "n". "Even" gives "E", which the other overload lowers, as in
// "4800,e,8,1".
QString serialSettingsText(const SerialSettings &settings)
{
    // The settings hold the parity's name ("None", "Even", ...); its first letter is the short form.
    const QChar parity = settings.parity.isEmpty() ? QLatin1Char('n') : settings.parity.at(0);
    return serialSettingsText(settings.speed, parity, settings.dataBits, settings.stopBits);
}
