#pragma once

#include "database/ServerWait.h"

#include <QString>

// Prints the server wait's progress on stderr, one line per attempt and per
// countdown second, never the SQL login password (the texts arrive masked).
class ConsoleWaitObserver : public ServerWaitObserver
{
public:
    void attemptStarted(int attempt, int attempts, const QString &counterText, const QString &connectingText) override;
    void countdown(int value, int maximum, const QString &retryText) override;
    void lastError(const QString &masked) override;
    void finished(bool connected, bool cancelled) override;

private:
    // The same refusal fifteen times over says nothing new: each distinct text is printed once.
    QString m_lastError;
};
