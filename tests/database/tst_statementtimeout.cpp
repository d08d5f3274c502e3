// A statement kept waiting by the database ends within the statement time-out and
// counts as a lost connection, on the engine named by QUORVEL_TEST_ENGINE against
// a real SQLite file or PostgreSQL server, held up by a real second writer.

#include "TestDatabases.h"
#include "database/DbConnection.h"
#include "database/DbTimeouts.h"
#include "database/StatementGuard.h"
#include "database/modDatabase.h"

#include <QScopeGuard>
#include <QTest>

#include <csignal>

class TestStatementTimeout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void serverKeepsTheStatementTimeout();
    void statementBehindAnotherWriterIsAnOutage();
    void refusedStatementKeepsTheConnection();
    void stoppedServerProcessIsGivenUp_data();
    void stoppedServerProcessIsGivenUp();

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
    const auto lock =
        m_db.engine() == Engine::PostgreSql
            ? holder->runText("LOCK TABLE CallTransactions IN ACCESS EXCLUSIVE MODE")
            : holder->run(Sql::Id::InsertCall, {QStringLiteral("0009"), QStringLiteral("Room 9"),
                                                QDateTime::currentDateTime(), zeroDate(), QStringLiteral("NN")});
    QVERIFY2(lock.ok(), qPrintable(lock.error));

    auto conn = m_db.connect(true);
    QVERIFY2(conn->isOpen(), qPrintable(conn->lastError()));
    const auto insert =
        conn->run(Sql::Id::InsertCall, {QStringLiteral("0001"), QStringLiteral("Room 1"), QDateTime::currentDateTime(),
                                        zeroDate(), QStringLiteral("NA")});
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

void TestStatementTimeout::stoppedServerProcessIsGivenUp_data()
{
    QTest::addColumn<bool>("inTransaction");
    QTest::addRow("a statement") << false;
    QTest::addRow("a commit") << true;
}

void TestStatementTimeout::stoppedServerProcessIsGivenUp()
{
    if (m_db.engine() != Engine::PostgreSql)
        QSKIP("A SQLite file has no server process to stop");
    // The connection's server process stopped (SIGSTOP): it cannot run its own time-out
    // and its kernel still answers, so only the station's own limit ends the wait.
    QFETCH(bool, inTransaction);
    auto conn = m_db.connect(true);
    QVERIFY2(conn->isOpen(), qPrintable(conn->lastError()));
    const int process = StatementGuard::serverProcessOf(conn->database());
    QVERIFY(process > 0);
    const QString point = inTransaction ? QStringLiteral("0042") : QStringLiteral("0041");
    const QVariantList call{point, QStringLiteral("Room 4"), QDateTime::currentDateTime(), zeroDate(),
                            QStringLiteral("NA")};
    if (inTransaction) {
        QVERIFY(conn->transaction());
        QVERIFY(conn->run(Sql::Id::InsertCall, call).ok());
    }
    QVERIFY(::kill(process, SIGSTOP) == 0);
    auto resume = qScopeGuard([process] { ::kill(process, SIGCONT); });

    const bool done = inTransaction ? conn->commit() : conn->run(Sql::Id::InsertCall, call).ok();
    QVERIFY(!done);
    QVERIFY(!conn->isOpen());
    QCOMPARE(conn->lastFailure(), DbConnection::Failure::Unreachable);

    // Whether the call was stored is known only once that process has ended: until then
    // no connection opens (the station keeps waiting, its calls journaled), so a retry
    // cannot write the call a second time behind the process's back.
    auto next = std::make_unique<DbConnection>();
    next->setConnectionString(m_db.catalogString());
    QVERIFY(!next->open());
    QCOMPARE(next->lastFailure(), DbConnection::Failure::Unreachable);
    resume.dismiss();
    QVERIFY(::kill(process, SIGCONT) == 0);
    QTRY_VERIFY2(next->open(), qPrintable(next->lastError()));
    auto running = next->runText(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = %1").arg(process));
    QVERIFY(running.ok() && running.query.next());
    QCOMPARE(running.query.value(0).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestStatementTimeout)
#include "tst_statementtimeout.moc"
