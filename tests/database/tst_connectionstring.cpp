// Connection strings: built as start-up builds them, shown masked, and
// translated for the Qt SQL drivers.

#include "database/ConnectionString.h"
#include "database/DbConnection.h"

#include <QTest>

#include <tuple>

// Checks the text functions of ConnectionString and the error sorting of DbConnection from literal
// strings and codes, with no database server set up. Qt Test calls a _data slot first to fill a
// table of named rows; the slot of the same name then runs once per row and reads the columns back
// with QFETCH. The names and types given to addColumn therefore have to match the QFETCH lines, or
// the row fails at run time. The slots share no state, so they can run alone or in any order.
class TestConnectionString : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverString_data();
    void serverString();
    void maskedHidesEveryOccurrence();
    void translate_data();
    void translate();
    void serverList_data();
    void serverList();
    void passwordApart_data();
    void passwordApart();
    void classify_data();
    void classify();
    void classifyStatement_data();
    void classifyStatement();
    void statementTimeout_data();
    void statementTimeout();
};

// Rows hold the pieces given to serverString() and the exact string it has to build, down to the
// order of the elements and the closing semicolon. The password is not a column: the test passes
// the fixed text pw, which is why it stands in the login prefix.
void TestConnectionString::serverString_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("security");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    // Start of the integrated rows. It has no User ID or Password element, so the password that
    // the test passes along with SSPI must not turn up in the result.
    const QString integrated =
        QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Data Source=");
    // Start of the login rows. The user name is put in by serverString() itself, since the test
    // passes none.
    const QString login =
        QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;User ID=Quorvel;Password=pw;Data Source=");
    QTest::addRow("integrated") << "SQLOLEDB.1"
                                << "SSPI"
                                << "srv" << integrated + QStringLiteral("srv;");
    // The security value is compared with its case: SSPI selects integrated security, while sspi
    // falls through to user name and password.
    QTest::addRow("sspi in lower case is the login") << "SQLOLEDB.1"
                                                     << "sspi"
                                                     << "srv" << login + QStringLiteral("srv;");
    // The line end is stripped on the login path: srv followed by CR LF gives Data Source=srv;
    // with nothing before the semicolon.
    QTest::addRow("login drops CR LF") << "SQLOLEDB.1"
                                       << ""
                                       << "srv\r\n"
                                       << login + QStringLiteral("srv;");
    // On the integrated path the same source passes through unchanged, CR LF included. The two
    // rows pin down this difference, so a common clean-up for both paths would fail here.
    QTest::addRow("integrated keeps CR LF") << "SQLOLEDB.1"
                                            << "SSPI"
                                            << "srv\r\n"
                                            << integrated + QStringLiteral("srv\r\n;");
    // The provider passed in is replaced: SQLNCLI11 goes in, and the expected string still starts
    // with Provider=SQLOLEDB.1.
    QTest::addRow("other SQL Server provider") << "SQLNCLI11"
                                               << "SSPI"
                                               << "srv" << integrated + QStringLiteral("srv;");
    // For PostgreSQL the provider name is kept as given and the source is copied whole; splitting
    // off the port is left to translate().
    QTest::addRow("PostgreSQL named as the file names it")
        << "PostgreSQL"
        << ""
        << "db:5433"
        << QStringLiteral(
               "Provider=PostgreSQL;Persist Security Info=False;User ID=Quorvel;Password=pw;Data Source=db:5433;");
}

void TestConnectionString::serverString()
{
    QFETCH(QString, provider);
    QFETCH(QString, security);
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QCOMPARE(ConnectionString::serverString(provider, security, source, QStringLiteral("pw")), expected);
}

// Masking has to cover the whole text and not just the Password element, because the password may
// also turn up inside another value.
void TestConnectionString::maskedHidesEveryOccurrence()
{
    const QString pw = QStringLiteral("Dovekinmarsh7?");
    // The password occurs twice in the built string, as the Password value and as the start of the
    // Data Source, so two masks are expected below.
    const QString shown = ConnectionString::masked(
        ConnectionString::serverString(QStringLiteral("SQLOLEDB.1"), {}, QStringLiteral("Dovekinmarsh7?host"), pw), pw);
    QVERIFY(!shown.contains(pw));
    QCOMPARE(shown.count(QStringLiteral("****")), 2);
    // With an empty password the text has to come back untouched. A plain QString replace of an
    // empty string would put the mask around every character.
    QCOMPARE(ConnectionString::masked(QStringLiteral("abc"), {}), QStringLiteral("abc"));
}

// Each row gives a data link string and what translate() has to hand to the Qt driver. SQL Server
// goes through ODBC, so server, port and login are packed into the database column while host and
// user stay empty and port stays -1. PostgreSQL fills the separate columns. In rows with an error
// the other columns are fillers.
void TestConnectionString::translate_data()
{
    QTest::addColumn<QString>("init");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("error");

    // The string is split at semicolons, so the password p;w}d ends at p and the rest is dropped;
    // passwordApart() covers the way to pass such a password whole. A source without a port gets
    // 1433.
    QTest::addRow("SQL Server login")
        << "Provider=SQLOLEDB.1;User ID=Quorvel;Password=p;w}d;Data Source=srv;Initial Catalog=Quorvel"
        << "QODBC"
        << "DRIVER=FreeTDS;SERVER=srv;PORT=1433;TDS_Version=7.4;UID=Quorvel;PWD=p;DATABASE=Quorvel;Timeout=5"
        << "" << -1 << ""
        << "";
    // SQL Server writes the port after a comma. A password with braces has its closing brace
    // doubled and is then wrapped: {x} becomes {x}} and finally {{x}}}. Without an Initial Catalog
    // the DATABASE element is left out.
    QTest::addRow("SQL Server port and braced password")
        << "Provider=MSOLEDBSQL19;User ID=Quorvel;Password={x};Data Source=srv,1500"
        << "QODBC"
        << "DRIVER=FreeTDS;SERVER=srv;PORT=1500;TDS_Version=7.4;UID=Quorvel;PWD={{x}}};Timeout=5"
        << "" << -1 << ""
        << "";
    // Database and user name are turned to lower case, as PostgreSQL does with unquoted names:
    // Quorvel becomes quorvel in both columns. The host is split from the port at the colon.
    QTest::addRow("PostgreSQL host and port, login folded")
        << "Provider=PostgreSQL;User ID=Quorvel;Password=x;Data Source=db.example:5433;Initial Catalog=Quorvel"
        << "QPSQL"
        << "quorvel"
        << "db.example" << 5433 << "quorvel"
        << "";
    // The provider name is also accepted in lower case. A socket folder stays whole as the host
    // and gets the default port 5432. Without an Initial Catalog the database is postgres.
    QTest::addRow("PostgreSQL socket folder, server only")
        << "Provider=postgresql;User ID=Quorvel;Password=x;Data Source=/run/postgresql"
        << "QPSQL"
        << "postgres"
        << "/run/postgresql" << 5432 << "quorvel"
        << "";
    // The hosts are joined to db1,db2 without the blank after the comma. The port is -1, since one
    // number cannot hold two ports; serverList() checks where they go.
    QTest::addRow("PostgreSQL primary and standby")
        << "Provider=PostgreSQL;User ID=Quorvel;Data Source=db1:5432, db2:5433;Initial Catalog=Quorvel"
        << "QPSQL"
        << "quorvel"
        << "db1,db2" << -1 << "quorvel"
        << "";
    // The message quotes the Data Source as written, not the bad port alone.
    QTest::addRow("PostgreSQL bad port") << "Provider=PostgreSQL;Data Source=db:http"
                                         << ""
                                         << ""
                                         << "" << -1 << ""
                                         << "Invalid PostgreSQL port in \"db:http\"";
    // A configuration that can never connect is an error here, not a server that is away.
    for (const auto &[name, init, error] : std::initializer_list<std::tuple<const char *, QString, QString>>{
             {"PostgreSQL port 0", "Provider=PostgreSQL;Data Source=db:0", "Invalid PostgreSQL port in \"db:0\""},
             {"PostgreSQL port 70000", "Provider=PostgreSQL;Data Source=db:70000",
              "Invalid PostgreSQL port in \"db:70000\""},
             {"SQL Server port 0", "Provider=SQLOLEDB.1;Data Source=srv,0", "Invalid SQL Server port in \"srv,0\""},
             {"SQL Server port 70000", "Provider=SQLOLEDB.1;Data Source=srv,70000",
              "Invalid SQL Server port in \"srv,70000\""},
             {"SQL Server port abc", "Provider=SQLOLEDB.1;Data Source=srv,abc",
              "Invalid SQL Server port in \"srv,abc\""},
             {"SQL Server without host", "Provider=SQLOLEDB.1;Data Source=,1433",
              "The Data Source \",1433\" names no server"},
             {"PostgreSQL empty source", "Provider=PostgreSQL;Data Source=", "The data link file names no Data Source"},
             {"SQL Server blank source", "Provider=SQLOLEDB.1;Data Source=  ", "The data link file names no Data Source"},
             {"SQLite empty source", "Provider=SQLite;Data Source=", "The data link file names no Data Source"},
             {"SQLite without source", "Provider=SQLite", "The data link file names no Data Source"},
         })
        QTest::addRow("%s", name) << init << "" << "" << "" << -1 << "" << error;
    // The path is cleaned: quorvel/../quorvel collapses to quorvel.
    QTest::addRow("SQLite file") << "Provider=SQLite;Data Source=/var/lib/quorvel/../quorvel/q.db"
                                 << "QSQLITE"
                                 << "/var/lib/quorvel/q.db"
                                 << "" << -1 << ""
                                 << "";
    QTest::addRow("unknown provider") << "Provider=Jet.4;Data Source=x"
                                      << ""
                                      << ""
                                      << "" << -1 << ""
                                      << "Unknown database provider \"Jet.4\"";
    // A missing Provider element gives the same error as an unknown one, with an empty name.
    QTest::addRow("no provider") << "Data Source=x"
                                 << ""
                                 << ""
                                 << "" << -1 << ""
                                 << "Unknown database provider \"\"";
}

// The expected servers are written as host:port after the defaults have been filled in. Error rows
// have an empty list, because serverList() collects servers just when the parse succeeds.
void TestConnectionString::serverList_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("servers"); // host:port each
    QTest::addColumn<QString>("error");
    QTest::addRow("one host") << "db.example" << QStringList{"db.example:5432"} << "";
    QTest::addRow("one host and port") << "db.example:6543" << QStringList{"db.example:6543"} << "";
    QTest::addRow("socket folder") << "/run/postgresql" << QStringList{"/run/postgresql:5432"} << "";
    QTest::addRow("primary and standby") << "db1:5432,db2:5432" << QStringList{"db1:5432", "db2:5432"} << "";
    QTest::addRow("three, blanks, default port")
        << " db1 , db2:5433,10.0.0.3 " << QStringList{"db1:5432", "db2:5433", "10.0.0.3:5432"} << "";
    // The brackets keep the colons of the address apart from the one before the port, and they are
    // removed from the host. The joined form 2001:db8::1:5433 is the test's own notation; its last
    // field is the port.
    QTest::addRow("bracketed IPv6 addresses")
        << "[2001:db8::1]:5433,[2001:db8::2]" << QStringList{"2001:db8::1:5433", "2001:db8::2:5432"} << "";
    // An empty entry is an error and is not skipped, whether it stands in the middle or after a
    // trailing comma.
    QTest::addRow("empty entry") << "db1:5432,,db2" << QStringList{}
                                 << "The Data Source \"db1:5432,,db2\" names an empty server";
    QTest::addRow("trailing comma") << "db1:5432," << QStringList{}
                                    << "The Data Source \"db1:5432,\" names an empty server";
    QTest::addRow("bad port in the list")
        << "db1:5432,db2:x" << QStringList{} << "Invalid PostgreSQL port in \"db1:5432,db2:x\"";
    // 65536 is one above the highest TCP port. One bad entry rejects the whole list, even though
    // db1:5432 is valid.
    QTest::addRow("port out of range in the list")
        << "db1:5432,db2:65536" << QStringList{} << "Invalid PostgreSQL port in \"db1:5432,db2:65536\"";
    QTest::addRow("socket folder in a list") << "db1,/run/postgresql" << QStringList{}
                                             << "The Data Source \"db1,/run/postgresql\" lists a socket folder; a "
                                                "list names host:port entries";
}

// Follows one source through parsing, translation and masking, so that all three agree on what it
// names. More than one expected server marks a list, one a single server, and none an error row.
void TestConnectionString::serverList()
{
    QFETCH(QString, source);
    QFETCH(QStringList, servers);
    QFETCH(QString, error);
    // The result carries either servers or an error, so ok() is tested before it is dereferenced.
    // When parsing fails, named stays empty and matches the empty column.
    const auto parsed = ConnectionString::postgresServers(source);
    QCOMPARE(parsed.error, error);
    QStringList named;
    if (parsed.ok()) {
        for (const auto &server : *parsed)
            named << server.host + ':' + QString::number(server.port);
    }
    QCOMPARE(named, servers);

    // What libpq is given: a list asks for the server that takes writes, with every port in
    // order; a single server is opened as it always was.
    const QString init = "Provider=PostgreSQL;User ID=Quorvel;Data Source=" + source;
    const auto target = ConnectionString::translate(init, 5, QStringLiteral("pw"));
    // translate() has to report the parser's message unchanged.
    QCOMPARE(target.error, error);
    // A malformed list does not count as a list: db1:5432,,db2 has commas, but its row expects no
    // servers, so namesServerList() has to return false.
    QCOMPARE(ConnectionString::namesServerList(init), servers.size() > 1);
    if (servers.size() > 1) {
        QStringList ports;
        // section(':', -1) takes the text after the last colon, so it also finds 5433 in
        // 2001:db8::1:5433.
        for (const QString &server : servers)
            ports << server.section(':', -1);
        QCOMPARE(target.port, -1);
        QCOMPARE(target.ports, ports.join(','));
        // Compared with the end of the options, so an option added after target_session_attrs
        // would fail here.
        QVERIFY2(target.connectOptions.endsWith(";port=" + ports.join(',') + ";target_session_attrs=read-write"),
                 qPrintable(target.connectOptions));
    } else if (!servers.isEmpty()) {
        // A single server uses the port field and must not ask for a writable session.
        QCOMPARE(target.port, servers.first().section(':', -1).toInt());
        QVERIFY(target.ports.isEmpty());
        QVERIFY2(!target.connectOptions.contains("target_session_attrs"), qPrintable(target.connectOptions));
    }
    // The list is shown as it is, the password never.
    const QString shown = ConnectionString::masked(
        ConnectionString::serverString("PostgreSQL", {}, source, "Dovekinmarsh7?"), "Dovekinmarsh7?");
    // The semicolon is part of the match, which makes sure that the source is shown to its end.
    QVERIFY(shown.contains("Data Source=" + source + ';'));
    QVERIFY(!shown.contains("Dovekinmarsh7?"));
}

// Rows where the password is given beside the connection string, so that its characters are not
// read as syntax. An empty odbc column tells the test to compare the separate password and host
// fields, a filled one to compare the ODBC string.
void TestConnectionString::passwordApart_data()
{
    QTest::addColumn<QString>("init");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("odbc");
    // Put into the string as it is, this password would end at its semicolon and the rest would
    // read as another Data Source. The expected host db.example shows that it was kept out of the
    // parsing.
    const QString hostile = QStringLiteral("x;Data Source=127.0.0.2:5");
    QTest::addRow("PostgreSQL, ; and Data Source= in the password")
        << "Provider=PostgreSQL;User ID=Quorvel;Password=****;Data Source=db.example:5433" << hostile
        << "db.example" << "";
    // The password passed apart is used even when the string has no Password element to replace.
    QTest::addRow("PostgreSQL, no Password element") << "Provider=PostgreSQL;User ID=Quorvel;Data Source=db.example"
                                                     << QStringLiteral("Sec;ret") << "db.example" << "";
    // Here the password has to go into the ODBC string: Sec;ret} has its closing brace doubled to
    // Sec;ret}} and is then wrapped, giving {Sec;ret}}}. The mask from the Password element must
    // not reach PWD.
    QTest::addRow("SQL Server, braced in the ODBC string")
        << "Provider=SQLOLEDB.1;User ID=Quorvel;Password=****;Data Source=srv" << QStringLiteral("Sec;ret}")
        << "" << "DRIVER=FreeTDS;SERVER=srv;PORT=1433;TDS_Version=7.4;UID=Quorvel;PWD={Sec;ret}}};Timeout=5";
}

void TestConnectionString::passwordApart()
{
    QFETCH(QString, init);
    QFETCH(QString, password);
    QFETCH(QString, host);
    QFETCH(QString, odbc);
    const auto t = ConnectionString::translate(init, 5, password);
    QCOMPARE(t.error, QString());
    // The PostgreSQL password has a field of its own and is compared without any quoting.
    if (odbc.isEmpty()) {
        QCOMPARE(t.password, password);
        QCOMPARE(t.hostName, host);
    } else {
        QCOMPARE(t.databaseName, odbc);
    }
}

// Rows for failed connection attempts. Refused logins give LoginRefused, servers that are down or
// starting give Unreachable, and SQLite files that cannot be opened or read give Unusable. The
// code may be empty, and then the text has to decide.
void TestConnectionString::classify_data()
{
    using F = DbConnection::Failure;
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<F>("expected");
    // libpq's texts as QPSQL passes them on, without SQLSTATE.
    QTest::addRow("PostgreSQL wrong password")
        << Engine::PostgreSql << ""
        << "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password authentication failed for "
           "user \"quorvel\" QPSQL: Unable to connect"
        << F::LoginRefused;
    // This text and that of the missing database below both end in "does not exist" but expect
    // different results, so that phrase alone cannot decide.
    QTest::addRow("PostgreSQL role missing")
        << Engine::PostgreSql << "" << "FATAL:  role \"quorvel\" does not exist" << F::LoginRefused;
    QTest::addRow("PostgreSQL not permitted to log in")
        << Engine::PostgreSql << "" << "FATAL:  role \"quorvel\" is not permitted to log in" << F::LoginRefused;
    QTest::addRow("PostgreSQL no CONNECT right")
        << Engine::PostgreSql << "" << "FATAL:  permission denied for database \"postgres\"" << F::LoginRefused;
    QTest::addRow("PostgreSQL pg_hba") << Engine::PostgreSql << ""
                                       << "FATAL:  no pg_hba.conf entry for host \"10.0.0.1\"" << F::LoginRefused;
    // With a SQLSTATE the code has to suffice, as the text x says nothing.
    QTest::addRow("PostgreSQL SQLSTATE 28P01") << Engine::PostgreSql << "28P01" << "x" << F::LoginRefused;
    QTest::addRow("PostgreSQL SQLSTATE 42501") << Engine::PostgreSql << "42501" << "x" << F::LoginRefused;
    QTest::addRow("PostgreSQL refused port")
        << Engine::PostgreSql << ""
        << "connection to server at \"127.0.0.1\", port 1 failed: Connection refused" << F::Unreachable;
    // A list of servers: libpq tells what each one answered.
    QTest::addRow("PostgreSQL list, standby read-only and primary down")
        << Engine::PostgreSql << ""
        << "connection to server at \"127.0.0.1\", port 5433 failed: session is read-only\nconnection to server at "
           "\"127.0.0.1\", port 5432 failed: Connection refused\n\tIs the server running on that host and accepting "
           "TCP/IP connections?\nQPSQL: Unable to connect"
        << F::Unreachable;
    QTest::addRow("PostgreSQL starting up")
        << Engine::PostgreSql << "" << "FATAL:  the database system is starting up" << F::Unreachable;
    // The server is up and answers, yet a missing database is sorted with Unreachable and not with
    // LoginRefused.
    QTest::addRow("PostgreSQL missing database")
        << Engine::PostgreSql << "" << "FATAL:  database \"quorvel\" does not exist" << F::Unreachable;
    // What FreeTDS reports through unixODBC.
    QTest::addRow("SQL Server login failed")
        << Engine::SqlServer << "18456" << "[FreeTDS][SQL Server]Login failed for user 'Quorvel'." << F::LoginRefused;
    // Several codes arrive joined by semicolons. 18456 stands second and the text does not mention
    // the login, so the whole list has to be searched.
    QTest::addRow("SQL Server login failed, several codes")
        << Engine::SqlServer << "20002;18456" << "Adaptive Server connection failed" << F::LoginRefused;
    QTest::addRow("SQL Server login disabled") << Engine::SqlServer << "18470" << "x" << F::LoginRefused;
    QTest::addRow("SQL Server away")
        << Engine::SqlServer << "20009" << "Unable to connect: Adaptive Server is unavailable or does not exist"
        << F::Unreachable;
    // A lock can pass, so this is Unreachable; codes 26 and 14 below concern the file itself and
    // give Unusable.
    QTest::addRow("SQLite busy") << Engine::Sqlite << "5" << "database is locked" << F::Unreachable;
    QTest::addRow("SQLite not a database") << Engine::Sqlite << "26" << "file is not a database" << F::Unusable;
    QTest::addRow("SQLite cannot open") << Engine::Sqlite << "14" << "unable to open database file" << F::Unusable;
}

void TestConnectionString::classify()
{
    QFETCH(Engine, engine);
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(DbConnection::Failure, expected);
    QCOMPARE(DbConnection::classify(engine, code, text), expected);
}

// Rows for statements that fail on a connection already in use. Lost is expected where the
// connection is gone or the server takes no writes, Busy where the same statement may succeed
// later, and Refused where the statement or its data is rejected.
void TestConnectionString::classifyStatement_data()
{
    using F = DbConnection::StatementFault;
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<F>("expected");
    // Errors as the drivers give them (native code, text).
    QTest::addRow("PostgreSQL read-only transaction")
        << Engine::PostgreSql << "25006" << "ERROR: cannot execute INSERT in a read-only transaction" << F::Lost;
    QTest::addRow("PostgreSQL admin shutdown") << Engine::PostgreSql << "57P01"
                                               << "FATAL: terminating connection due to administrator command"
                                               << F::Lost;
    QTest::addRow("PostgreSQL connection failure") << Engine::PostgreSql << "08006" << "connection failure" << F::Lost;
    // No code comes with this error, so the wording has to be recognised.
    QTest::addRow("PostgreSQL server gone, no code")
        << Engine::PostgreSql << "" << "server closed the connection unexpectedly" << F::Lost;
    QTest::addRow("PostgreSQL disk full") << Engine::PostgreSql << "53100"
                                          << "could not extend file: No space left on device" << F::Busy;
    // A deadlock rolls the transaction back but leaves the connection usable, so it is Busy and
    // not Lost.
    QTest::addRow("PostgreSQL deadlock") << Engine::PostgreSql << "40P01" << "deadlock detected" << F::Busy;
    QTest::addRow("PostgreSQL unique violation")
        << Engine::PostgreSql << "23505" << "duplicate key value violates unique constraint" << F::Refused;
    QTest::addRow("PostgreSQL value too long")
        << Engine::PostgreSql << "22001" << "value too long for type character varying(6)" << F::Refused;
    QTest::addRow("SQL Server link failure") << Engine::SqlServer << "08S01"
                                             << "[FreeTDS][SQL Server]Communication link failure" << F::Lost;
    QTest::addRow("SQL Server connection not open") << Engine::SqlServer << "08003" << "Connection not open" << F::Lost;
    QTest::addRow("SQL Server lost in a commit") << Engine::SqlServer << "08007"
                                                 << "Connection failure during transaction" << F::Lost;
    // SQLSTATE 42000 comes with this row and with the full log below, yet 3906 gives Lost and 9002
    // gives Busy. The SQLSTATE alone cannot tell them apart.
    QTest::addRow("SQL Server read-only database") << Engine::SqlServer << "42000;3906"
                                                   << "Failed to update database because the database is read-only"
                                                   << F::Lost;
    QTest::addRow("SQL Server time-out") << Engine::SqlServer << "HYT00" << "Timeout expired" << F::Busy;
    QTest::addRow("SQL Server deadlock victim") << Engine::SqlServer << "40001;1205"
                                                << "Transaction was deadlocked" << F::Busy;
    QTest::addRow("SQL Server log full") << Engine::SqlServer << "42000;9002"
                                         << "The transaction log for database is full" << F::Busy;
    QTest::addRow("SQL Server truncation") << Engine::SqlServer << "22001;8152"
                                           << "String or binary data would be truncated" << F::Refused;
    QTest::addRow("SQLite full disk") << Engine::Sqlite << "13" << "database or disk is full" << F::Busy;
    QTest::addRow("SQLite I/O error") << Engine::Sqlite << "10" << "disk I/O error" << F::Busy;
    // Extended SQLite codes carry the primary code in their low byte: 778 is 3 * 256 + 10, so it
    // has to be sorted like the plain I/O error 10.
    QTest::addRow("SQLite extended I/O error") << Engine::Sqlite << "778" << "disk I/O error" << F::Busy;
    // The read-only rows of the two servers above give Lost; a read-only SQLite file gives Busy.
    QTest::addRow("SQLite read-only file") << Engine::Sqlite << "8" << "attempt to write a readonly database"
                                           << F::Busy;
    // The same code 5 is Unreachable in classify_data(), where the connection is being opened, and
    // Busy here.
    QTest::addRow("SQLite busy") << Engine::Sqlite << "5" << "database is locked" << F::Busy;
    QTest::addRow("SQLite constraint") << Engine::Sqlite << "19" << "NOT NULL constraint failed" << F::Refused;
    QTest::addRow("SQLite no such table") << Engine::Sqlite << "1" << "no such table: CallTransactions" << F::Refused;
}

void TestConnectionString::classifyStatement()
{
    QFETCH(Engine, engine);
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(DbConnection::StatementFault, expected);
    QCOMPARE(DbConnection::classifyStatement(engine, code, text), expected);
}

void TestConnectionString::translate()
{
    QFETCH(QString, init);
    QFETCH(QString, driver);
    QFETCH(QString, database);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, error);
    const auto t = ConnectionString::translate(init, 5);
    QCOMPARE(t.error, error);
    // A row that expects an error ends here, since its remaining columns hold no expectations.
    if (!error.isEmpty())
        return;
    QCOMPARE(t.driver, driver);
    QCOMPARE(t.databaseName, database);
    QCOMPARE(t.hostName, host);
    QCOMPARE(t.port, port);
    QCOMPARE(t.userName, user);
}

// Each driver takes the statement limit in its own unit and place: SQL Server in seconds inside
// the ODBC string, PostgreSQL and SQLite in milliseconds among the connect options.
void TestConnectionString::statementTimeout_data()
{
    QTest::addColumn<QString>("init");
    QTest::addColumn<int>("statementMs");
    QTest::addColumn<QString>("expected"); // in the ODBC string (SQL Server) or the connect options
    const QString sqlServer = QStringLiteral("Provider=SQLOLEDB.1;User ID=Quorvel;Data Source=srv;Initial Catalog=Quorvel");
    const QString postgres = QStringLiteral("Provider=PostgreSQL;User ID=Quorvel;Data Source=db:5432;Initial Catalog=Quorvel");
    const QString sqlite = QStringLiteral("Provider=SQLite;Data Source=/tmp/q.db");
    // Computed from the constant, so the row follows a change to it. The division drops any part
    // of a second.
    QTest::addRow("SQL Server, the station's limit") << sqlServer << DbTimeouts::kStatementMs
                                                     << QStringLiteral(";Timeout=%1").arg(DbTimeouts::kStatementMs / 1000);
    // Four hours are 4 * 3600 * 1000 = 14400000 ms, well within an int, and 14400 seconds for
    // ODBC.
    QTest::addRow("SQL Server, a backup's hours") << sqlServer << 4 * 3600 * 1000 << QStringLiteral(";Timeout=14400");
    // The quote after the number closes the option's value, so nothing else may follow the limit
    // within the quotes.
    QTest::addRow("PostgreSQL, a backup's hours") << postgres << 4 * 3600 * 1000
                                                  << QStringLiteral("statement_timeout=14400000'");
    QTest::addRow("SQLite, a backup's hours") << sqlite << 4 * 3600 * 1000
                                              << QStringLiteral("QSQLITE_BUSY_TIMEOUT=14400000");
}

void TestConnectionString::statementTimeout()
{
    QFETCH(QString, init);
    QFETCH(int, statementMs);
    QFETCH(QString, expected);
    // An explicit statementMs takes the place of the 5 in the ODBC time-out: translate_data()
    // expects Timeout=5 without it, this slot Timeout=14400 for four hours. std::nullopt means
    // that no password is passed apart.
    const auto t = ConnectionString::translate(init, 5, std::nullopt, statementMs);
    QCOMPARE(t.error, QString());
    const QString where = t.driver == u"QODBC" ? t.databaseName : t.connectOptions;
    QVERIFY2(where.contains(expected), qPrintable(where));
}

// No windows are used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestConnectionString)
#include "tst_connectionstring.moc"
