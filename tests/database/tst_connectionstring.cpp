// Connection strings: built as start-up builds them, shown masked, and
// translated for the Qt SQL drivers.

#include "database/ConnectionString.h"

#include <QTest>

class TestConnectionString : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverString_data();
    void serverString();
    void maskedHidesEveryOccurrence();
    void translate_data();
    void translate();
};

void TestConnectionString::serverString_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("security");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    const QString integrated =
        QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Data Source=");
    const QString login =
        QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;User ID=Quorvel;Password=pw;Data Source=");
    QTest::addRow("integrated") << "SQLOLEDB.1"
                                << "SSPI"
                                << "srv" << integrated + QStringLiteral("srv;");
    QTest::addRow("sspi in lower case is the login") << "SQLOLEDB.1"
                                                     << "sspi"
                                                     << "srv" << login + QStringLiteral("srv;");
    QTest::addRow("login drops CR LF") << "SQLOLEDB.1"
                                       << ""
                                       << "srv\r\n"
                                       << login + QStringLiteral("srv;");
    QTest::addRow("integrated keeps CR LF") << "SQLOLEDB.1"
                                            << "SSPI"
                                            << "srv\r\n"
                                            << integrated + QStringLiteral("srv\r\n;");
    QTest::addRow("other SQL Server provider") << "SQLNCLI11"
                                               << "SSPI"
                                               << "srv" << integrated + QStringLiteral("srv;");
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

void TestConnectionString::maskedHidesEveryOccurrence()
{
    const QString pw = QStringLiteral("Dovekinmarsh7?");
    const QString shown = ConnectionString::masked(
        ConnectionString::serverString(QStringLiteral("SQLOLEDB.1"), {}, QStringLiteral("Dovekinmarsh7?host"), pw), pw);
    QVERIFY(!shown.contains(pw));
    QCOMPARE(shown.count(QStringLiteral("****")), 2);
    QCOMPARE(ConnectionString::masked(QStringLiteral("abc"), {}), QStringLiteral("abc"));
}

void TestConnectionString::translate_data()
{
    QTest::addColumn<QString>("init");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("error");

    QTest::addRow("SQL Server login")
        << "Provider=SQLOLEDB.1;User ID=Quorvel;Password=p;w}d;Data Source=srv;Initial Catalog=Quorvel"
        << "QODBC"
        << "DRIVER=FreeTDS;SERVER=srv;PORT=1433;TDS_Version=7.4;UID=Quorvel;PWD=p;DATABASE=Quorvel"
        << "" << -1 << ""
        << "";
    QTest::addRow("SQL Server port and braced password")
        << "Provider=MSOLEDBSQL19;User ID=Quorvel;Password={x};Data Source=srv,1500"
        << "QODBC"
        << "DRIVER=FreeTDS;SERVER=srv;PORT=1500;TDS_Version=7.4;UID=Quorvel;PWD={{x}}}"
        << "" << -1 << ""
        << "";
    QTest::addRow("PostgreSQL host and port, login folded")
        << "Provider=PostgreSQL;User ID=Quorvel;Password=x;Data Source=db.example:5433;Initial Catalog=Quorvel"
        << "QPSQL"
        << "quorvel"
        << "db.example" << 5433 << "quorvel"
        << "";
    QTest::addRow("PostgreSQL socket folder, server only")
        << "Provider=postgresql;User ID=Quorvel;Password=x;Data Source=/run/postgresql"
        << "QPSQL"
        << "postgres"
        << "/run/postgresql" << 5432 << "quorvel"
        << "";
    QTest::addRow("PostgreSQL bad port") << "Provider=PostgreSQL;Data Source=db:http"
                                         << ""
                                         << ""
                                         << "" << -1 << ""
                                         << "Invalid PostgreSQL port in \"db:http\"";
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
    QTest::addRow("no provider") << "Data Source=x"
                                 << ""
                                 << ""
                                 << "" << -1 << ""
                                 << "Unknown database provider \"\"";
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
    if (!error.isEmpty())
        return;
    QCOMPARE(t.driver, driver);
    QCOMPARE(t.databaseName, database);
    QCOMPARE(t.hostName, host);
    QCOMPARE(t.port, port);
    QCOMPARE(t.userName, user);
}

QTEST_GUILESS_MAIN(TestConnectionString)
#include "tst_connectionstring.moc"
