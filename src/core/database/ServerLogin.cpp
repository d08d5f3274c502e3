#include "ServerLogin.h"

#include "DbConnection.h"

namespace ServerLogin {
namespace {

// Asks the server to build a statement with its own quoting, then runs it.
QString runMade(DbConnection &conn, Sql::Id maker, const QVariantList &values)
{
    auto made = conn.run(maker, values);
    if (!made.ok())
        return made.error;
    if (!made.query.next())
        return QStringLiteral("The server built no statement");
    const QString statement = made.query.value(0).toString();
    made.query.finish();
    return conn.runText(statement).error;
}

} // namespace

QString CreateLogin(DbConnection &adminConn, const QString &login, const QString &password)
{
    if (adminConn.engine() == Engine::Sqlite)
        return {}; // a file has no logins
    // PostgreSQL folds the unquoted name of the connection string to lower case.
    const QString name = adminConn.engine() == Engine::PostgreSql ? login.toLower() : login;
    auto exists = adminConn.run(Sql::Id::LoginExists, {name});
    if (!exists.ok())
        return exists.error;
    const bool present = exists.query.next() && exists.query.value(0).toInt() > 0;
    exists.query.finish();
    if (QString e = runMade(adminConn, present ? Sql::Id::MakeAlterLogin : Sql::Id::MakeCreateLogin, {name, password});
        !e.isEmpty())
        return e;
    if (adminConn.engine() == Engine::SqlServer)
        return runMade(adminConn, Sql::Id::MakeGrantCreator, {name});
    return {};
}

} // namespace ServerLogin
