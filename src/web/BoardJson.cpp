/*
 * Turns the board and the database state into JSON objects that a receiver tells apart by their
 * "type" field. rows calls row for each entry and adds the one text that needs the entry's
 * position in the model.
 */
#include "BoardJson.h"

#include "station/BoardModel.h"

#include <QJsonArray>

namespace BoardJson {

QJsonObject row(const BoardModel &model, const BoardRow &r)
{
    const char *origin = r.origin == BoardRow::Origin::NotStored ? "notStored"
                         : r.origin == BoardRow::Origin::Stored  ? "stored"
                                                                 : "loaded";
    // A loaded row with a key keeps it, such as "57". Other rows get a composed key: an empty key
    // with point "12" and call "3" gives ":12:3", so rows without a stored key can still be told
    // apart by point and call.
    return QJsonObject{
        {QStringLiteral("key"), r.key.isEmpty() || r.origin != BoardRow::Origin::Loaded
                                    ? QStringLiteral("%1:%2:%3").arg(r.key, r.pointCode, r.callCode)
                                    : r.key},
        {QStringLiteral("point"), r.pointCode},
        {QStringLiteral("name"), r.name},
        {QStringLiteral("code"), r.callCode},
        {QStringLiteral("origin"), QLatin1String(origin)},
        {QStringLiteral("cleared"), r.cleared},
        {QStringLiteral("clearNotStored"), r.clearNotStored},
        {QStringLiteral("overdue"), r.overdue},
        {QStringLiteral("escalated"), r.escalated},
        {QStringLiteral("seconds"), double(r.seconds)},
        {QStringLiteral("duration"), model.durationText(r)},
    };
}

QJsonObject rows(const BoardModel &model)
{
    QJsonArray list;
    const QList<BoardRow> &all = model.rows();
    for (qsizetype i = 0; i < all.size(); ++i) {
        QJsonObject r = row(model, all[i]);
        // The position in rows() must equal the model's row number, as this text is fetched by
        // index.
        r.insert(QStringLiteral("initiated"),
                 model.data(model.index(int(i), BoardModel::Initiated), Qt::DisplayRole).toString());
        list.append(r);
    }
    // Here "overdue" is the model's count, while inside a row it is a flag. The headers go out in
    // the order location, initiated, duration.
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("board")},
        {QStringLiteral("rows"), list},
        {QStringLiteral("open"), model.openCount()},
        {QStringLiteral("overdue"), model.overdueCount()},
        {QStringLiteral("summary"), model.overdueSummary()},
        {QStringLiteral("headers"),
         QJsonArray{model.headerData(BoardModel::Location, Qt::Horizontal).toString(),
                    model.headerData(BoardModel::Initiated, Qt::Horizontal).toString(),
                    model.headerData(BoardModel::Duration, Qt::Horizontal).toString()}},
    };
}

QJsonObject database(bool reachable, const QString &reason)
{
    // A reason passed along with a reachable database is dropped, so a filled "reason" occurs only
    // when "ok" is false.
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("database")},
                       {QStringLiteral("ok"), reachable},
                       {QStringLiteral("reason"), reachable ? QString() : reason}};
}

} // namespace BoardJson
