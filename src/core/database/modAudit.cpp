/*
 * Turns an action text into a row and hands it to the shared ActivityWriter, on whose queue
 * waitUntilLogged waits.
 */
#include "modAudit.h"

#include "ActivityWriter.h"
#include "DbConnection.h"
#include "DbTimeouts.h"

#include <QHostInfo>

namespace modAudit {
namespace {
constexpr int kActionWidth = 50;
constexpr int kWorkstationWidth = 25;
} // namespace

QString GetWorkstationName()
{
    return QHostInfo::localHostName().left(kWorkstationWidth);
}

void LogActivity(DbConnection *conn, const QString &action)
{
    // Without a conn there is nothing to make the sibling connection from, so the row is dropped
    // silently.
    if (!conn)
        return;
    ActivityWriter::instance().queue(
        conn->makeSibling(DbTimeouts::kStatementMs),
        {action.left(kActionWidth), GetWorkstationName(), QDateTime::currentDateTime()});
}

bool waitUntilLogged(std::chrono::milliseconds limit)
{
    return ActivityWriter::instance().waitUntilWritten(limit);
}

} // namespace modAudit
