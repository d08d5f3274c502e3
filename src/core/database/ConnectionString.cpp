/*
 * Takes init strings apart, builds the station's server string, and turns such strings into the
 * driver name, database name and options a Qt SQL driver opens with. The translation is where the
 * rest meets: it looks up the elements, picks the engine from the provider and fills its target in
 * one branch per engine. The functions share no changing state. Errors come back as text inside
 * the result, so a caller has to look at that before using the other fields.
 */
#include "ConnectionString.h"

#include "DbTimeouts.h"

#include <QDir>

namespace ConnectionString {
namespace {

const QString kIntegratedPrefix =
    QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Data Source=");
const QString kLoginPrefix =
    QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;User ID=Quorvel;Password=");

// ODBC values holding ";", "{" or "}" must be braced, with "}" doubled.
QString odbcValue(const QString &value)
{
    // Blanks at either end call for braces too, since they could be trimmed from a bare value. As
    // an example, a;b}c becomes {a;b}}c}.
    if (!value.contains(u';') && !value.contains(u'{') && !value.contains(u'}') && value.trimmed() == value)
        return value;
    QString v = value;
    v.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return u'{' + v + u'}';
}

QString osUserName()
{
    // USER wins over LOGNAME; when neither is set the name is empty.
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("LOGNAME");
    return name;
}

} // namespace

std::optional<Engine> engineForProvider(const QString &provider)
{
    const QString p = provider.trimmed().toUpper();
    // The OLE DB names must match in full, while the two newer families match by their beginning,
    // so a version suffix as in SQLNCLI11 is accepted.
    if (p == u"SQLOLEDB" || p == u"SQLOLEDB.1" || p.startsWith(u"SQLNCLI") || p.startsWith(u"MSOLEDBSQL"))
        return Engine::SqlServer;
    if (p == u"POSTGRESQL")
        return Engine::PostgreSql;
    if (p == u"SQLITE")
        return Engine::Sqlite;
    return std::nullopt;
}

QString serverString(const QString &provider, const QString &integratedSecurity, const QString &dataSource,
                     const QString &loginPassword)
{
    QString result;
    if (integratedSecurity == u"SSPI") {
        result = kIntegratedPrefix + dataSource;
    } else {
        QString source = dataSource;
        source.remove(QStringLiteral("\r\n"));
        result = kLoginPrefix + loginPassword + QStringLiteral(";Data Source=") + source;
    }
    const auto engine = engineForProvider(provider);
    // The exchange goes by length, so both prefixes must begin with exactly "Provider=SQLOLEDB.1".
    // Provider PostgreSQL turns the start into "Provider=PostgreSQL;", and an unknown provider
    // leaves the text as it is.
    if (engine && *engine != Engine::SqlServer)
        result.replace(0, QStringLiteral("Provider=SQLOLEDB.1").size(), QStringLiteral("Provider=") + provider);
    return result + u';';
}

QString masked(const QString &connectionString, const QString &password)
{
    QString result = connectionString;
    // Replacing an empty text would insert the stars around every character.
    if (!password.isEmpty())
        result.replace(password, QStringLiteral("****"));
    return result;
}

QString element(const QString &connectionString, const QString &name)
{
    // The split knows no quoting: a value holding ";" ends there. When a name occurs twice, the
    // first one counts.
    const auto parts = connectionString.split(u';');
    for (const QString &part : parts) {
        // Only the first "=" separates, so "Password=a=b" yields "a=b". The value keeps its
        // blanks, and callers that do not want them trim it.
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0)
            continue;
        if (part.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return part.mid(eq + 1);
    }
    return {};
}

Result<QList<PostgresServer>> postgresServers(const QString &dataSource)
{
    const QString source = dataSource.trimmed();
    // One socket folder, as a single entry always was: its path may hold ":" and ",".
    if (source.startsWith(u'/'))
        return QList<PostgresServer>{{source, 5432}};
    QList<PostgresServer> servers;
    const QStringList entries = source.split(u',');
    for (const QString &raw : entries) {
        const QString entry = raw.trimmed();
        // "db1," fails here because of the empty text after its comma, and so does an empty Data
        // Source, which splits into one empty entry.
        if (entry.isEmpty())
            return Status::failure(QStringLiteral("The Data Source \"%1\" names an empty server").arg(source));
        if (entry.startsWith(u'/'))
            return Status::failure(
                QStringLiteral("The Data Source \"%1\" lists a socket folder; a list names host:port entries")
                    .arg(source));
        PostgresServer server;
        // "[2001:db8::1]:5432": an IPv6 address in brackets keeps its colons.
        const qsizetype bracket = entry.startsWith(u'[') ? entry.indexOf(u']') : -1;
        // With brackets, only a colon behind the closing one counts: "[::1]:5433" splits before
        // 5433, while "[::1]" has no port and keeps 5432. Without brackets the last colon splits,
        // so an IPv6 address has to be bracketed.
        const qsizetype colon = entry.indexOf(u':', bracket < 0 ? 0 : bracket) < 0 ? -1 : entry.lastIndexOf(u':');
        server.host = (colon >= 0 ? entry.left(colon) : entry).trimmed();
        // The brackets only serve the split; the host is kept as the bare address.
        if (bracket > 0 && server.host.endsWith(u']'))
            server.host = server.host.mid(1, server.host.size() - 2);
        if (colon >= 0) {
            bool ok = false;
            server.port = entry.mid(colon + 1).trimmed().toInt(&ok);
            // "db1:" is refused as well, since an empty text is no number.
            if (!ok || server.port <= 0 || server.port > 65535)
                return Status::failure(QStringLiteral("Invalid PostgreSQL port in \"%1\"").arg(source));
        }
        // An entry such as ":5433" means that port on this computer.
        if (server.host.isEmpty())
            server.host = QStringLiteral("localhost");
        servers.append(server);
    }
    return servers;
}

bool namesServerList(const QString &connectionString)
{
    // An unknown provider gives no engine, which also compares unequal and ends here.
    if (engineForProvider(element(connectionString, QStringLiteral("Provider"))) != Engine::PostgreSql)
        return false;
    const auto servers = postgresServers(element(connectionString, QStringLiteral("Data Source")));
    // A Data Source that cannot be parsed counts as no list; translate() is what reports its
    // error.
    return servers.ok() && servers->size() > 1;
}

DriverTarget translate(const QString &connectionString, int timeoutSeconds, const std::optional<QString> &givenPassword,
                       int statementMs)
{
    DriverTarget t;
    const QString provider = element(connectionString, QStringLiteral("Provider"));
    const auto engine = engineForProvider(provider);
    if (!engine) {
        // engine still holds its default at this point, so error is the only sign of failure.
        t.error = QStringLiteral("Unknown database provider \"%1\"").arg(provider);
        return t;
    }
    t.engine = *engine;
    const QString source = element(connectionString, QStringLiteral("Data Source")).trimmed();
    const QString catalog = element(connectionString, QStringLiteral("Initial Catalog")).trimmed();
    const bool integrated = element(connectionString, QStringLiteral("Integrated Security")) == u"SSPI";
    const QString user = element(connectionString, QStringLiteral("User ID"));
    // A given password wins even when it is empty; only an absent one falls back on the element.
    const QString password = givenPassword ? *givenPassword : element(connectionString, QStringLiteral("Password"));
    t.wantsCatalog = !catalog.isEmpty();
    if (source.isEmpty()) {
        t.error = QStringLiteral("The data link file names no Data Source");
        return t;
    }

    switch (t.engine) {
    case Engine::SqlServer: {
        t.driver = QStringLiteral("QODBC");
        // "host", "host,port" or "host\instance" (FreeTDS asks the server's browser for an instance's port).
        QString host = source;
        QString port = QStringLiteral("1433");
        // "db1,1500" gives host db1 and port 1500; without a comma the port stays 1433.
        if (const qsizetype comma = host.indexOf(u','); comma >= 0) {
            port = host.mid(comma + 1).trimmed();
            host = host.left(comma).trimmed();
            bool ok = false;
            const int number = port.toInt(&ok);
            if (!ok || number <= 0 || number > 65535) {
                t.error = QStringLiteral("Invalid SQL Server port in \"%1\"").arg(source);
                return t;
            }
        }
        if (host.isEmpty()) {
            t.error = QStringLiteral("The Data Source \"%1\" names no server").arg(source);
            return t;
        }
        QString odbc = QStringLiteral("DRIVER=FreeTDS;SERVER=") + odbcValue(host);
        // A port and an instance name exclude each other in FreeTDS, so a host with a backslash
        // goes without a port.
        if (!host.contains(u'\\'))
            odbc += QStringLiteral(";PORT=") + odbcValue(port);
        odbc += QStringLiteral(";TDS_Version=7.4");
        if (integrated)
            odbc += QStringLiteral(";Trusted_Connection=Yes"); // Kerberos through FreeTDS's GSSAPI support
        else
            odbc += QStringLiteral(";UID=") + odbcValue(user) + QStringLiteral(";PWD=") + odbcValue(password);
        if (!catalog.isEmpty())
            odbc += QStringLiteral(";DATABASE=") + odbcValue(catalog);
        // FreeTDS takes its query time-out from "Timeout"; QODBC offers no statement attribute for it.
        odbc += QStringLiteral(";Timeout=%1").arg(qMax(1, statementMs / 1000));
        // QODBC takes the whole ODBC string in place of a database name. Its Timeout counts whole
        // seconds, rounded down but at least one: 2500 ms gives 2, and 300 ms gives 1 instead of
        // 0.
        t.databaseName = odbc;
        t.connectOptions = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(timeoutSeconds);
        break;
    }
    case Engine::PostgreSql: {
        t.driver = QStringLiteral("QPSQL");
        const auto servers = postgresServers(source);
        if (!servers.ok()) {
            t.error = servers.error;
            return t;
        }
        QStringList hosts;
        QStringList ports;
        for (const PostgresServer &server : *servers) {
            // Hosts and ports are added in step, because libpq pairs the two lists by position.
            hosts << server.host;
            ports << QString::number(server.port);
        }
        // Qt's driver quotes the host list as one value; libpq splits it at the commas.
        t.hostName = hosts.join(u',');
        // A single port fits the integer field. Several travel as text, such as "5432,5433", and
        // are added to the connect options below, while port stays -1.
        if (servers->size() == 1)
            t.port = servers->first().port;
        else
            t.ports = ports.join(u',');
        // Unquoted names fold to lower case in PostgreSQL, so the database and the login are lower case.
        t.databaseName = catalog.isEmpty() ? QStringLiteral("postgres") : catalog.toLower();
        if (integrated) {
            // The login is the name of the user running the program, and no password is set.
            t.userName = osUserName();
        } else {
            t.userName = user.toLower();
            t.password = password;
        }
        // QPSQL hands these to libpq as they are (its ";" become blanks).
        t.connectOptions = QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=%2;keepalives_interval=%3;"
                                          "keepalives_count=%4;options='-c statement_timeout=%5'")
                               .arg(qMax(2, timeoutSeconds))
                               .arg(DbTimeouts::kKeepaliveIdleSeconds)
                               .arg(DbTimeouts::kKeepaliveIntervalSeconds)
                               .arg(DbTimeouts::kKeepaliveCount)
                               .arg(statementMs);
        // Several servers: only one that takes writes will do (a standby answers read-only).
        // The ports are numbers checked above, so nothing from the file reaches libpq unquoted.
        if (servers->size() > 1)
            t.connectOptions += QStringLiteral(";port=%1;target_session_attrs=read-write").arg(t.ports);
        break;
    }
    case Engine::Sqlite:
        t.driver = QStringLiteral("QSQLITE");
        t.databaseName = QDir::cleanPath(source);
        // For SQLite the limit is how long to wait for another connection's lock, not how long a
        // statement may run.
        t.connectOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(statementMs);
        break;
    }
    return t;
}

} // namespace ConnectionString
