#pragma once

#include <QString>

class QVersionNumber;
struct SerialSettings;

// Texts of the splash screen and the About box.

// "major.minor.revision", each a plain integer ("1.0803.01" gives "1.803.1");
// missing parts count as 0.
QString versionText(const QVersionNumber &version);

// The program's copyright line.
QString copyrightText();

// The station's run mode: 0 "Relay + Executive Mode", 1 "Relay Mode",
// 2 "Executive Mode"; any other value gives an empty text.
QString runModeText(int mode);

// "COM Port: 1 - Settings: 4800,n,8,1" for an open port, else "COM Port: Disabled".
QString portText(bool open, int port, const QString &settings);

// A line's settings in the classic short form "4800,n,8,1": speed, parity
// letter (lower case), data bits, stop bits ("1", "1.5" or "2").
QString serialSettingsText(qint32 speed, QChar parity, int dataBits, const QString &stopBits);
QString serialSettingsText(const SerialSettings &settings);
