#pragma once

#include <QByteArray>
#include <QString>

class DbConnection;

// Creates (or resets) the application's own login on a database server, with
// the least rights the station needs: it may create databases and owns the one
// it creates; it is no superuser or system administrator.
namespace ServerLogin {

// adminConn is open on the server as an administrator. Returns an error text,
// empty on success. Neither password is ever logged. PostgreSQL receives only a
// SCRAM verifier of the password, so no statement (failed or logged) carries it.
QString CreateLogin(DbConnection &adminConn, const QString &login, const QString &password);

// The SCRAM-SHA-256 verifier PostgreSQL stores for a password, computed as psql's
// \password does: "SCRAM-SHA-256$<iterations>:<salt>$<StoredKey>:<ServerKey>", Base64.
// An empty salt draws 16 random bytes.
QString scramSha256Verifier(const QString &password, QByteArray salt = {}, int iterations = 4096);

} // namespace ServerLogin
