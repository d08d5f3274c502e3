#pragma once

#include "platform/Result.h"

#include <QString>

class DbConnection;
class Prompts;

// The administrator password that locks the configuration commands. The
// database keeps only its salted hash (PasswordHash), so the text typed is
// compared through the hash and is never stored, logged or shown.
namespace AdminPassword {

// Whether answer is the administrator password, without regard to case. An
// empty stored hash is a database whose password was never set: only an empty
// answer matches it.
bool matches(const QString &answer, const QString &storedHash);

// The stored hash; empty when none is stored.
Result<QString> readHash(DbConnection &conn);

// Stores the hash of password (as given: the caller trims) and empties the old
// text column; returns the new hash. Any length: the hash has no width limit.
Result<QString> store(DbConnection &conn, const QString &password);

// "Administrator Mode" switched on: asks for the password and compares it.
// True when the mode may go on; a blank answer or Cancel is silent, a wrong one
// shows "Incorrect password".
bool askToEnterAdminMode(Prompts &prompts, const QString &storedHash);

// The settings window's password change, its questions: the existing password, the
// new one twice and, for an empty one, a question. The new password (trimmed) for
// store(); nothing when the user stopped or was refused (the message is shown).
std::optional<QString> askNewPassword(Prompts &prompts, const QString &storedHash);

} // namespace AdminPassword
