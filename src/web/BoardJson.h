#pragma once

#include <QJsonObject>

class BoardModel;
struct BoardRow;

// The messages the web board's socket sends, as JSON objects. The page draws
// them as they are: every state comes from the board model.
namespace BoardJson {

// The board's rows and counts. Each row's "seconds" is its age at this moment,
// the page runs it on by its own clock until the next snapshot.
QJsonObject rows(const BoardModel &model);

// One row, for the board and for a reminder.
QJsonObject row(const BoardModel &model, const BoardRow &row);

// The station's database: reachable, or why not.
QJsonObject database(bool reachable, const QString &reason);

} // namespace BoardJson
