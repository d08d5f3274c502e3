// A statement kept waiting by the database ends within the statement time-out and
// counts as a lost connection, on the engine named by QUORVEL_TEST_ENGINE against
// a real SQLite file or PostgreSQL server, held up by a real second writer.

#include "TestDatabases.h"
#include "database/DbTimeouts.h"
#include "database/modDatabase.h"

#include <QTest>

class TestStatementTimeout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void serverKeepsTheStatementTimeout();
    void statementBehindAnotherWriterIsAnOutage();
    void refusedStatementKeepsTheConnection();

private:
    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
};

void TestStatementTimeout::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QVERIFY(m_db.dropDatabase());
    auto server = m_db.connect(false);
    QVERIFY2(server->isOpen(), qPrintable(server->lastError()));
    QCOMPARE(modDatabase::CreateDatabase(*server, m_db.serverString()).error, QString());
}

void TestStatementTimeout::serverKeepsTheStatementTimeout()
{
    if (m_db.engine() != Engine::PostgreSql)
        QSKIP("SQLite's busy time-out lives in the driver; the next test shows it");
    // The options travel through QPSQL's connect options to the server's session.
    auto conn = m_db.connect(true);
    QVERIFY2(conn->isOpen(), qPrintable(conn->lastError()));
    auto r = conn->runText("SELECT current_setting('statement_timeout')");
    QVERIFY2(r.ok() && r.query.next(), qPrintable(r.error));
    QCOMPARE(r.query.value(0).toString(), QStringLiteral("%1s").arg(DbTimeouts::kStatementMs / 1000));
}

void TestStatementTimeout::statementBehindAnotherWriterIsAnOutage()
{
    // Another process (here another connection) holds the write lock longer than a statement may wait.
    auto holder = m_db.connect(true);
    QVERIFY2(holder->isOpen(), qPrintable(holder->lastError()));
    QVERIFY(holder->transaction());
    const auto lock = m_db.engine() == Engine::PostgreSql
                          ? holder->runText("LOCK TABLE CallTransactions IN ACCESS EXCLUSIVE MODE")
                          : holder->run(Sql::Id::InsertCall, {QStringLiteral("0009"), QStringLiteral("Room 9"),
                                                              QDateTime::currentDateTime(), zeroDate(),
                                                              QStringLiteral("NN")});
    QVERIFY2(lock.ok(), qPrintable(lock.error));

    auto conn = m_db.connect(true);
    QVERIFY2(conn->isOpen(), qPrintable(conn->lastError()));
    const auto insert = conn->run(Sql::Id::InsertCall, {QStringLiteral("0001"), QStringLiteral("Room 1"),
                                                        QDateTime::currentDateTime(), zeroDate(),
                                                        QStringLiteral("NA")});
    QVERIFY(!insert.ok());
    // Reported as an outage (only a time-out closes the connection): the station journals
    // the call, waits and reconnects.
    QVERIFY(!conn->isOpen());
    QCOMPARE(conn->lastFailure(), DbConnection::Failure::Unreachable);
    QCOMPARE(conn->lastError(), insert.error);

    QVERIFY(holder->rollback());
    QVERIFY2(conn->open(), qPrintable(conn->lastError()));
    QVERIFY(conn->run(Sql::Id::InsertCall, {QStringLiteral("0001"), QStringLiteral("Room 1"),
                                            QDateTime::currentDateTime(), zeroDate(), QStringLiteral("NA")})
                .ok());
}

void TestStatementTimeout::refusedStatementKeepsTheConnection()
{
    // A statement refused for what it asks is no outage: the connection stays for the next one.
    auto conn = m_db.connect(true);
    QVERIFY2(conn->isOpen(), qPrintable(conn->lastError()));
    QVERIFY(!conn->runText("SELECT NoSuchColumn FROM CallTransactions").ok());
    QVERIFY(conn->isOpen());
    QCOMPARE(conn->lastFailure(), DbConnection::Failure::None);
    QVERIFY(conn->run(Sql::Id::ServerTime).ok());
}

QTEST_GUILESS_MAIN(TestStatementTimeout)
#include "tst_statementtimeout.moc"
