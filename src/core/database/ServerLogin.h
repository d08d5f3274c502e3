#pragma once

#include <QString>

class DbConnection;

// Creates (or resets) the application's own login on a database server, with
// the least rights the station needs: it may create databases and owns the one
// it creates; it is no superuser or system administrator.
namespace ServerLogin {

// adminConn is open on the server as an administrator. Returns an error text,
// empty on success. Neither password is ever logged.
QString CreateLogin(DbConnection &adminConn, const QString &login, const QString &password);

} // namespace ServerLogin
