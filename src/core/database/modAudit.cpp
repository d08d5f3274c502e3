#include "modAudit.h"

#include "DbConnection.h"

#include <QHostInfo>
#include <QLoggingCategory>

namespace modAudit {
namespace {
Q_LOGGING_CATEGORY(lcAudit, "quorvel.audit", QtInfoMsg)
constexpr int kActionWidth = 50;
constexpr int kWorkstationWidth = 25;
} // namespace

QString GetWorkstationName()
{
    return QHostInfo::localHostName().left(kWorkstationWidth);
}

void LogActivity(DbConnection *conn, const QString &action)
{
    if (!conn)
        return;
    if (!conn->isOpen() && !conn->open()) {
        qCDebug(lcAudit) << "Activity not logged: no connection";
        return;
    }
    const auto r = conn->run(Sql::Id::InsertActivity,
                             {action.left(kActionWidth), GetWorkstationName(), QDateTime::currentDateTime()});
    if (!r.ok())
        qCDebug(lcAudit).noquote() << "Activity not logged:" << r.error;
}

} // namespace modAudit
