#pragma once

#include <QTcpServer>

// A loopback port that was free a moment ago (0 when none could be had): for a
// server a test starts in another process.
inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : quint16(0);
}
