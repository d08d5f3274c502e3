/*
 * Formats the progress texts of the server wait from the values passed in, keeping no state.
 */
#include "ServerWait.h"

namespace WaitTexts {

QString counter(int attempt, int attempts)
{
    return QStringLiteral("%1 of %2").arg(attempt).arg(attempts);
}

QString connecting(const QString &maskedConnectionString)
{
    // The string is appended unchanged, so callers must mask the password first.
    return QStringLiteral("Connecting to: ") + maskedConnectionString;
}

QString retry(int secondsLeft)
{
    return QStringLiteral("Retry in %1 seconds").arg(secondsLeft);
}

} // namespace WaitTexts
