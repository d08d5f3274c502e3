/*
 * Reads, writes and checks the web board's password hash; unlike the administrator password, one
 * that is not set matches nothing, not even an empty answer.
 */
#include "BoardPassword.h"

#include "database/DbConnection.h"
#include "database/PasswordHash.h"

namespace BoardPassword {

Result<QString> readHash(DbConnection &conn)
{
    auto r = conn.run(Sql::Id::SelectBoardPasswordHash);
    if (!r.ok())
        return Status(r);
    return r.query.next() ? r.query.value(0).toString() : QString();
}

Status store(DbConnection &conn, const QString &password)
{
    return conn.run(Sql::Id::StoreBoardPasswordHash, {PasswordHash::make(password)});
}

bool matches(const QString &answer, const QString &storedHash)
{
    // The two emptiness tests come first, so verify only runs on non-empty texts.
    return !storedHash.isEmpty() && !answer.isEmpty() && PasswordHash::verify(answer, storedHash);
}

} // namespace BoardPassword
