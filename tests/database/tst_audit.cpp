// The activity log on the engine named by QUORVEL_TEST_ENGINE.

#include "Faults.h"
#include "TestDatabases.h"
#include "database/modAudit.h"
#include "database/modDatabase.h"

#include <QHostInfo>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// Long enough for any line on a loaded machine; the log's own end wait is far shorter.
constexpr auto kWritten = 60s;
} // namespace

class TestAudit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void storesTheActionAsGiven_data();
    void storesTheActionAsGiven();
    void writesBesideAClosedConnection();
    void failureStaysWithTheLog();
    void lockedDatabaseHoldsNoCaller();
    void workstationNameFitsItsColumn();

private:
    QStringList actions();

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    std::unique_ptr<DbConnection> m_conn;
};

void TestAudit::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QVERIFY(m_db.dropDatabase());
    auto server = m_db.connect(false);
    QVERIFY(server->isOpen());
    QCOMPARE(modDatabase::CreateDatabase(*server, m_db.serverString()).error, QString());
    QCOMPARE(modDatabase::UpgradeDatabase(*server, nullptr, "quilmark").error, QString());
}

void TestAudit::init()
{
    m_conn = m_db.connect(true);
    QVERIFY(m_conn->isOpen());
    QVERIFY(m_conn->runText("DELETE FROM AppActivity").ok());
}

QStringList TestAudit::actions()
{
    QStringList result;
    auto r = m_conn->runText("SELECT Action FROM AppActivity ORDER BY ID");
    while (r.query.next())
        result << r.query.value(0).toString();
    return result;
}

void TestAudit::storesTheActionAsGiven_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("stored");
    QTest::addRow("start") << "Started Zelcor Monitor - Server Edition"
                           << "Started Zelcor Monitor - Server Edition";
    QTest::addRow("apostrophe kept") << "Saved Nurse's Station Settings"
                                     << "Saved Nurse's Station Settings";
    QTest::addRow("statement text is only text") << "x'); DROP TABLE AppActivity;--"
                                                 << "x'); DROP TABLE AppActivity;--";
    QTest::addRow("60 characters stored as 50") << QString(50, 'a') + QString(10, 'b') << QString(50, 'a');
}

void TestAudit::storesTheActionAsGiven()
{
    QFETCH(QString, action);
    QFETCH(QString, stored);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    modAudit::LogActivity(m_conn.get(), action);
    QVERIFY(modAudit::waitUntilLogged(kWritten));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QCOMPARE(actions(), QStringList{stored});

    auto r = m_conn->runText("SELECT Workstation, TimeDateStamp FROM AppActivity");
    QVERIFY(r.query.next());
    QCOMPARE(r.query.value(0).toString(), modAudit::GetWorkstationName());
    const QDateTime stamp = DbConnection::toDateTime(r.query.value(1));
    QVERIFY2(stamp >= before && stamp <= after, qPrintable(stamp.toString(Qt::ISODateWithMs)));
}

void TestAudit::writesBesideAClosedConnection()
{
    // The line goes over the log's own connection: the caller's stays as it was, closed.
    m_conn->close();
    modAudit::LogActivity(m_conn.get(), "Close Zelcor Monitor - Server Edition");
    QVERIFY(modAudit::waitUntilLogged(kWritten));
    QVERIFY(!m_conn->isOpen());
    QVERIFY(m_conn->open());
    QCOMPARE(actions(), QStringList{"Close Zelcor Monitor - Server Edition"});
}

void TestAudit::failureStaysWithTheLog()
{
    // A connection whose server is gone: nothing is written and nothing is thrown.
    DbConnection broken;
    broken.setConnectionString("Provider=PostgreSQL;Data Source=127.0.0.1:1;");
    modAudit::LogActivity(&broken, "lost");
    modAudit::LogActivity(nullptr, "lost");
    // A refused insert drops its line only: the lines after it are written.
    QVERIFY(m_conn->runText("ALTER TABLE AppActivity RENAME TO AppActivityAway").ok());
    modAudit::LogActivity(m_conn.get(), "lost");
    QVERIFY(modAudit::waitUntilLogged(kWritten));
    QVERIFY(m_conn->runText("ALTER TABLE AppActivityAway RENAME TO AppActivity").ok());
    modAudit::LogActivity(m_conn.get(), "kept");
    QVERIFY(modAudit::waitUntilLogged(kWritten));
    QCOMPARE(actions(), QStringList{"kept"});
}

void TestAudit::lockedDatabaseHoldsNoCaller()
{
    if (m_db.engine() != Engine::Sqlite)
        QSKIP("SQLite's file lock; the server engines' stalls are the statement time-out's");
    // Another process holds the write lock: a line written on the caller's thread would
    // wait out the busy time-out there and be dropped while the lock is still held.
    SqliteWriteLock lock;
    QVERIFY(lock.hold(m_db.folder() + "/data/quorvel.db"));
    modAudit::LogActivity(m_conn.get(), "Started Zelcor Monitor - Server Edition");
    modAudit::LogActivity(m_conn.get(), "Close Zelcor Monitor - Server Edition");
    QVERIFY(lock.held());
    QString rows;
    QVERIFY2(m_db.toolQuery("SELECT COUNT(*) FROM AppActivity", &rows), qPrintable(m_db.errorString()));
    QCOMPARE(rows, QString("0"));
    lock.release();
    // Both lines arrive once the lock is gone, in the order they were logged.
    QTRY_VERIFY_WITH_TIMEOUT(m_db.toolQuery("SELECT COUNT(*) FROM AppActivity", &rows) && rows == "2", 60000);
    QVERIFY2(m_db.toolQuery("SELECT Action FROM AppActivity ORDER BY ID", &rows), qPrintable(m_db.errorString()));
    QCOMPARE(rows, QString("Started Zelcor Monitor - Server Edition\nClose Zelcor Monitor - Server Edition"));
}

void TestAudit::workstationNameFitsItsColumn()
{
    const QString name = modAudit::GetWorkstationName();
    QVERIFY(!name.isEmpty());
    QCOMPARE(name, QHostInfo::localHostName().left(25));
}

QTEST_GUILESS_MAIN(TestAudit)
#include "tst_audit.moc"
