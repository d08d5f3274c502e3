/*
 * Turns the callbacks of a server wait into stderr lines, remembering only the last error text so
 * that a repeat stays silent.
 */
#include "ConsoleWaitObserver.h"

#include "Console.h"

void ConsoleWaitObserver::attemptStarted(int, int, const QString &counterText, const QString &connectingText)
{
    Console::errorLine(connectingText + QStringLiteral(" (") + counterText + u')');
}

void ConsoleWaitObserver::countdown(int value, int, const QString &retryText)
{
    // A countdown of 2, 1, 0 prints two lines; zero prints none.
    if (value > 0)
        Console::errorLine(retryText);
}

void ConsoleWaitObserver::lastError(const QString &masked)
{
    if (masked == m_lastError)
        return;
    m_lastError = masked;
    Console::errorLine(QStringLiteral("Last error: ") + masked);
}

void ConsoleWaitObserver::finished(bool connected, bool cancelled)
{
    // Cancelling is tested first, so a cancelled wait is not also reported as unanswered; a
    // connected one prints nothing.
    if (cancelled)
        Console::errorLine(QStringLiteral("Connecting cancelled"));
    else if (!connected)
        Console::errorLine(QStringLiteral("No server answered"));
}
