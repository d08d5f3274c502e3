#pragma once

#include <QObject>
#include <QString>

#include <chrono>

// The intervals of the server wait; tests run the same logic in milliseconds.
struct WaitTimings
{
    int attempts{15};
    int countdownSteps{29};
    std::chrono::milliseconds tick{1000};
};

// What the server wait reports while it runs. The wait window shows it; quorvelctl
// prints it. None of the texts holds the SQL login password.
class ServerWaitObserver
{
public:
    virtual ~ServerWaitObserver() = default;
    // Before each attempt: "3 of 15" and "Connecting to: ..." (the password masked).
    virtual void attemptStarted(int attempt, int attempts, const QString &counterText,
                                const QString &connectingText) = 0;
    // Each countdown second: progress value and maximum, and "Retry in 29 seconds".
    virtual void countdown(int value, int maximum, const QString &retryText) = 0;
    // After each failed attempt: why it failed, the password already masked. Observers
    // that show nothing of it need not implement it.
    virtual void lastError(const QString &masked) { Q_UNUSED(masked) }
    // The wait is over: connected or not. A cancelled wait leaves its window up.
    virtual void finished(bool connected, bool cancelled) = 0;
};

// The texts of the wait, in one place.
namespace WaitTexts {
QString counter(int attempt, int attempts);
QString connecting(const QString &maskedConnectionString);
QString retry(int secondsLeft);
} // namespace WaitTexts
