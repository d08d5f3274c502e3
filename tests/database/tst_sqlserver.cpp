// SQL Server through ODBC and FreeTDS. No SQL Server runs here: these checks
// cover the driver and a server that is not there.

#include "database/DbConnection.h"
#include "database/StationDatabase.h"

#include <QProcess>
#include <QTcpServer>
#include <QTest>

class TestSqlServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void driversAreInstalled();
    void absentServerFailsWithFreeTdsError();
};

void TestSqlServer::driversAreInstalled()
{
    QVERIFY(StationDatabase::TestADO());
    QProcess odbcinst;
    odbcinst.start("odbcinst", {"-q", "-d"});
    QVERIFY(odbcinst.waitForFinished(10000));
    QVERIFY(odbcinst.readAllStandardOutput().contains("[FreeTDS]"));
}

void TestSqlServer::absentServerFailsWithFreeTdsError()
{
    // A loopback port nobody listens on: bind, note it, release.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    DbConnection conn;
    conn.setConnectionString(QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;User ID=Quorvel;"
                                            "Password=pw;Data Source=127.0.0.1,%1;Initial Catalog=Quorvel")
                                 .arg(port));
    QVERIFY(!conn.open());
    QCOMPARE(conn.engine(), Engine::SqlServer);
    // The error comes from FreeTDS itself, so the ODBC driver really tried.
    QVERIFY2(conn.lastError().contains("Adaptive Server") || conn.lastError().contains("20009"),
             qPrintable(conn.lastError()));
    QVERIFY(!conn.lastError().contains("pw;"));
}

QTEST_GUILESS_MAIN(TestSqlServer)
#include "tst_sqlserver.moc"
