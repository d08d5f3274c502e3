/*
 * Tests PgServer against real PostgreSQL programs; each test starts a server of its own, so its
 * data, logins and broken settings stay out of the others. psql() goes over the unix socket, where
 * the superuser needs no password, while the Qt connections use TCP, where the password is really
 * checked. The failure tests search errorString(), and in one case the server log, for what must
 * be there and what must not. A failed check leaves the test early, so cleanup rests on
 * destructors.
 */
#include "PgServer.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>

namespace {

// Removes the connection when the test leaves, also through a failed check.
struct ConnectionName
{
    QString name;
    // The tests declare this before the QSqlDatabase that uses the name, so it is destroyed after
    // it: Qt warns and breaks open queries when a connection is removed while still in use.
    ~ConnectionName() { QSqlDatabase::removeDatabase(name); }
};

QSqlDatabase tcpConnection(const QString &name, const PgServer &server, const QString &user, const QString &password)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(server.host());
    db.setPort(server.port());
    db.setDatabaseName(QStringLiteral("postgres"));
    db.setUserName(user);
    db.setPassword(password);
    // Bounds the wait when nothing answers, so an unresponsive server fails the test instead of
    // hanging it.
    db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    return db;
}

} // namespace

class TestPgServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void restartKeepsPortDataAndLogin_data();
    void restartKeepsPortDataAndLogin();
    void psqlRunsScriptsAndReportsErrors();
    void failedLoginKeepsPasswordOutOfErrorAndLog();
    void failedStartShowsServerLog();
    void destructorStopsServerAndRemovesFolder();
};

// Qt Test finds this by its name, the test's plus _data, and runs the test once for each row.
void TestPgServer::restartKeepsPortDataAndLogin_data()
{
    QTest::addColumn<bool>("immediate");
    QTest::addRow("fast stop") << false;
    QTest::addRow("immediate stop") << true;
}

void TestPgServer::restartKeepsPortDataAndLogin()
{
    QFETCH(bool, immediate);
    PgServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(server.isRunning());
    const quint16 port = server.port();
    QVERIFY(port != 0);

    // Quote, backslash and a non-ASCII letter: the password must reach the server unchanged.
    const QString user = QStringLiteral("Station \"A\"");
    const QString password = QStringLiteral("it's a \\secret \u00e9");
    QVERIFY2(server.createLogin(user, password), qPrintable(server.errorString()));
    QString flags;
    QVERIFY2(server.psql(QStringLiteral("SELECT rolsuper, rolcreatedb, rolcanlogin FROM pg_roles "
                                        "WHERE rolname = 'Station \"A\"'"),
                         &flags),
             qPrintable(server.errorString()));
    // Not a superuser, may create databases, may log in.
    QCOMPARE(flags, QStringLiteral("f|t|t"));

    const ConnectionName wrongName{QStringLiteral("tst_pgserver_wrong")};
    {
        // TCP asks for the password: a wrong one is refused.
        QSqlDatabase wrong = tcpConnection(wrongName.name, server, user, QStringLiteral("it's a secret"));
        QVERIFY(!wrong.open());
    }

    const ConnectionName name{QStringLiteral("tst_pgserver")};
    QSqlDatabase db = tcpConnection(name.name, server, user, password);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    {
        // Since PostgreSQL 15 only the owner creates tables in "public": the login works in its own database.
        QSqlQuery query(db);
        QVERIFY2(query.exec(QStringLiteral("CREATE DATABASE ward")), qPrintable(query.lastError().text()));
    }
    // A changed database name takes effect only at the next open().
    db.close();
    db.setDatabaseName(QStringLiteral("ward"));
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    {
        QSqlQuery query(db);
        // The server commits asynchronously; only a synchronous commit is sure to survive a crash.
        if (immediate)
            QVERIFY2(query.exec(QStringLiteral("SET synchronous_commit = on")), qPrintable(query.lastError().text()));
        QVERIFY2(query.exec(QStringLiteral("CREATE TABLE calls (bed int)")), qPrintable(query.lastError().text()));
        QVERIFY2(query.exec(QStringLiteral("INSERT INTO calls VALUES (12)")), qPrintable(query.lastError().text()));

        // The client is still connected here, so the stop must not wait for it to leave.
        QVERIFY2(server.stop(immediate), qPrintable(server.errorString()));
        QVERIFY(!server.isRunning());
        // The client notices the lost server only when it next talks to it, so this query has to
        // come before the isOpen() check.
        QVERIFY(!query.exec(QStringLiteral("SELECT 1")));
        QVERIFY(!db.isOpen());
    }

    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QCOMPARE(server.port(), port);
    // db still holds the old port, so reopening it works only if start() kept that port.
    db.close();
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    QSqlQuery query(db);
    QVERIFY2(query.exec(QStringLiteral("SELECT bed FROM calls")), qPrintable(query.lastError().text()));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 12);
}

void TestPgServer::psqlRunsScriptsAndReportsErrors()
{
    PgServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));

    // A database name holding '=' is a name, not a connection string.
    QString output;
    QVERIFY2(server.psql(QStringLiteral("CREATE DATABASE \"host=nowhere dbname=postgres\"")),
             qPrintable(server.errorString()));
    QVERIFY2(server.psql(QStringLiteral("SELECT current_database();\nSELECT 1, 'x' UNION ALL SELECT 2, 'y';"), &output,
                         QStringLiteral("host=nowhere dbname=postgres")),
             qPrintable(server.errorString()));
    // One line for the first statement, two for the second: the name comes back whole, so psql()
    // connected to that database and not to "postgres".
    QCOMPARE(output, QStringLiteral("host=nowhere dbname=postgres\n1|x\n2|y"));

    // The script stops at the first error, and the error says why.
    QVERIFY(!server.psql(QStringLiteral("CREATE TABLE before (i int); SELECT 1/0; CREATE TABLE after (i int);")));
    QVERIFY2(server.errorString().contains(QLatin1String("division by zero")), qPrintable(server.errorString()));
    QVERIFY2(server.psql(QStringLiteral("SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables "
                                        "WHERE tablename IN ('before', 'after')"),
                         &output),
             qPrintable(server.errorString()));
    // The script does not run as a single transaction, so the table made ahead of the error stays,
    // and the one behind it was never reached.
    QCOMPARE(output, QStringLiteral("before"));
}

void TestPgServer::failedLoginKeepsPasswordOutOfErrorAndLog()
{
    PgServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QString password = QStringLiteral("never-shown-4711");
    QVERIFY2(server.createLogin(QStringLiteral("nurse"), password), qPrintable(server.errorString()));

    // Fails on the duplicate role; by default PostgreSQL logs a failing statement, which is where
    // a password could show up.
    QVERIFY(!server.createLogin(QStringLiteral("nurse"), password));
    QVERIFY2(server.errorString().contains(QLatin1String("already exists")), qPrintable(server.errorString()));
    QVERIFY(!server.errorString().contains(password));
    QFile log(server.socketDir() + QStringLiteral("/server.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    // Shows that the failure did reach this log; otherwise the missing password below would prove
    // nothing.
    QVERIFY2(logText.contains("already exists"), logText.constData());
    QVERIFY(!logText.contains(password.toUtf8()));
}

void TestPgServer::failedStartShowsServerLog()
{
    PgServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY2(server.stop(), qPrintable(server.errorString()));

    // Edited while the server is stopped, and by appending, so the existing settings stay and the
    // next start() meets one unknown name, which PostgreSQL refuses.
    QFile conf(server.dataDir() + QStringLiteral("/postgresql.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Append));
    QVERIFY(conf.write("no_such_setting = on\n") > 0);
    conf.close();

    QVERIFY(!server.start());
    QVERIFY(!server.isRunning());
    // Only the server log names the bad line; pg_ctl just says the start failed.
    QVERIFY2(server.errorString().contains(QLatin1String("no_such_setting")), qPrintable(server.errorString()));
}

void TestPgServer::destructorStopsServerAndRemovesFolder()
{
    // Copied out of the inner scope, as the server object is gone when they are checked.
    QString folder;
    quint16 port = 0;
    {
        PgServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        folder = server.socketDir();
        port = server.port();
        QVERIFY(QFileInfo::exists(server.dataDir() + QStringLiteral("/PG_VERSION")));
    }
    // An empty path does not exist either, so without this the next check could pass with no
    // folder ever made.
    QVERIFY(!folder.isEmpty());
    QVERIFY(!QFileInfo::exists(folder));
    // Only a stopped server frees its port; removing the folder alone would not.
    QTcpServer probe;
    // Listens on the address the server used, which fails while postgres still holds the port.
    QVERIFY2(probe.listen(QHostAddress::LocalHost, port), qPrintable(probe.errorString()));
}

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPgServer)
#include "tst_pgserver.moc"
