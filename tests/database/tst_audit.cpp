// The activity log on the engine named by QUORVEL_TEST_ENGINE.

#include "TestDatabases.h"
#include "database/modAudit.h"
#include "database/modDatabase.h"

#include <QHostInfo>
#include <QTest>

class TestAudit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void storesTheActionAsGiven_data();
    void storesTheActionAsGiven();
    void reopensAClosedConnection();
    void failureStaysWithTheLog();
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
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QCOMPARE(actions(), QStringList{stored});

    auto r = m_conn->runText("SELECT Workstation, TimeDateStamp FROM AppActivity");
    QVERIFY(r.query.next());
    QCOMPARE(r.query.value(0).toString(), modAudit::GetWorkstationName());
    const QDateTime stamp = DbConnection::toDateTime(r.query.value(1));
    QVERIFY2(stamp >= before && stamp <= after, qPrintable(stamp.toString(Qt::ISODateWithMs)));
}

void TestAudit::reopensAClosedConnection()
{
    m_conn->close();
    modAudit::LogActivity(m_conn.get(), "Close Zelcor Monitor - Server Edition");
    QVERIFY(m_conn->isOpen());
    QCOMPARE(actions(), QStringList{"Close Zelcor Monitor - Server Edition"});
}

void TestAudit::failureStaysWithTheLog()
{
    // A connection whose server is gone: nothing is written and nothing is thrown.
    DbConnection broken;
    broken.setConnectionString("Provider=PostgreSQL;Data Source=127.0.0.1:1;");
    modAudit::LogActivity(&broken, "lost");
    modAudit::LogActivity(nullptr, "lost");
    // A failing insert leaves the shared connection usable for the next statement.
    QVERIFY(m_conn->runText("ALTER TABLE AppActivity RENAME TO AppActivityAway").ok());
    modAudit::LogActivity(m_conn.get(), "lost");
    QVERIFY(m_conn->runText("ALTER TABLE AppActivityAway RENAME TO AppActivity").ok());
    modAudit::LogActivity(m_conn.get(), "kept");
    QCOMPARE(actions(), QStringList{"kept"});
}

void TestAudit::workstationNameFitsItsColumn()
{
    const QString name = modAudit::GetWorkstationName();
    QVERIFY(!name.isEmpty());
    QCOMPARE(name, QHostInfo::localHostName().left(25));
}

QTEST_GUILESS_MAIN(TestAudit)
#include "tst_audit.moc"
