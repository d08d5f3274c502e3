/*
 * Reports the wait for a server as lines on the error stream, keeping nothing between calls.
 */
#include "ConsoleWaitObserver.h"

#include <cstdio>

namespace {
void printLine(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
} // namespace

void ConsoleWaitObserver::attemptStarted(int, int, const QString &counterText, const QString &connectingText)
{
    printLine(connectingText + QStringLiteral(" (") + counterText + u')');
}

void ConsoleWaitObserver::countdown(int value, int, const QString &retryText)
{
    // Zero prints nothing: a count of 2, 1, 0 gives two lines.
    if (value > 0)
        printLine(retryText);
}

void ConsoleWaitObserver::finished(bool connected, bool cancelled)
{
    // Cancelling is tested first, so it is not also reported as an unanswered attempt. Success
    // prints nothing.
    if (cancelled)
        printLine(QStringLiteral("Connecting cancelled"));
    else if (!connected)
        printLine(QStringLiteral("No server answered"));
}
