#pragma once

#include "platform/Result.h"

#include <QString>

class DbConnection;

// The web board's password, shared by every station of the site. The database
// keeps only its salted hash, made as the administrator password's is
// (PasswordHash), so the text is never stored, logged or shown.
namespace BoardPassword {

// The stored hash; empty when no board password was ever set.
Result<QString> readHash(DbConnection &conn);

// Stores the hash of password (as given: the caller trims and refuses an empty one).
Status store(DbConnection &conn, const QString &password);

// Whether answer is the password whose hash is storedHash; never true for an empty hash.
bool matches(const QString &answer, const QString &storedHash);

} // namespace BoardPassword
