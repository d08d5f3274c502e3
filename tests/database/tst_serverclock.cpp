// Stored times on one clock: the PostgreSQL server keeps UTC, this station keeps
// Sydney time. A call written late (from the journal) must store the same kind of
// time as a live call written at that moment, the server's.

#include "PgServer.h"
#include "TestDatabases.h"
#include "calls/clsQueueItems.h"
#include "database/ServerClock.h"
#include "database/modDatabase.h"

#include <QTest>

#include <ctime>

class TestServerClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void daylightSavingAtTheStation();
    void replayedCallStoresTheServersTime_data();
    void replayedCallStoresTheServersTime();

private:
    QDateTime stored(const QString &column, const QString &point);

    TestDatabase m_db{Engine::PostgreSql};
    DbConnectionPtr m_conn;
};

void TestServerClock::initTestCase()
{
    // Set in main() before any time was read.
    QVERIFY(QDateTime::currentDateTime().offsetFromUtc() >= 10 * 3600);
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QVERIFY(m_db.dropDatabase());
    auto server = m_db.connect(false);
    QVERIFY2(server->isOpen(), qPrintable(server->lastError()));
    QCOMPARE(modDatabase::CreateDatabase(*server, m_db.serverString()).error, QString());
    server.reset();
    QVERIFY2(m_db.server()->psql("ALTER DATABASE quorvel SET timezone = 'UTC'"), qPrintable(m_db.server()->errorString()));
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));
    auto zone = m_conn->runText("SELECT current_setting('TimeZone')");
    QVERIFY(zone.ok() && zone.query.next());
    QCOMPARE(zone.query.value(0).toString(), QStringLiteral("UTC"));
}

void TestServerClock::daylightSavingAtTheStation()
{
    // Sydney moves from +10 to +11 at 02:00 on 6 October 2024. The difference noted before
    // the change still converts a station time after it: the station side is an instant.
    ServerClock clock;
    QVERIFY(!clock.toServerTime(QDateTime::currentDateTime()).isValid());
    const QDateTime before(QDate(2024, 10, 6), QTime(0, 0)); // 2024-10-05 14:00 UTC
    clock.noteServerTime(QDateTime(QDate(2024, 10, 5), QTime(14, 0, 5)), before);
    const QDateTime after(QDate(2024, 10, 6), QTime(4, 0)); // 2024-10-05 17:00 UTC
    QCOMPARE(after.offsetFromUtc(), 11 * 3600);
    const QDateTime server = clock.toServerTime(after);
    QCOMPARE(server.date(), QDate(2024, 10, 5));
    QCOMPARE(server.time(), QTime(17, 0, 5));
}

QDateTime TestServerClock::stored(const QString &column, const QString &point)
{
    // Fixture text: the column name is one of two fixed names.
    auto r = m_conn->runText(QStringLiteral("SELECT %1 FROM CallTransactions WHERE CallPointCode = ?").arg(column),
                             {point});
    if (!r.ok() || !r.query.next())
        return {};
    return DbConnection::toDateTime(r.query.value(0));
}

void TestServerClock::replayedCallStoresTheServersTime_data()
{
    QTest::addColumn<bool>("liveFirst");
    QTest::addColumn<QString>("live");
    QTest::addColumn<QString>("replayed");
    QTest::addRow("replayed first, the difference read for it") << false << "0101" << "0201";
    QTest::addRow("replayed after a live call noted it") << true << "0102" << "0202";
}

void TestServerClock::replayedCallStoresTheServersTime()
{
    QFETCH(bool, liveFirst);
    QFETCH(QString, live);
    QFETCH(QString, replayed);
    clsQueueItems queue;
    QVERIFY2(queue.Init(m_conn, 1), qPrintable(queue.lastError()));

    // A journaled record carries its arrival time on the station's clock; a live one none.
    QStringList failures;
    auto handle = [&](const QString &code, const QString &point, bool journaled) {
        const QDateTime arrival = journaled ? QDateTime::currentDateTime() : QDateTime();
        const auto result = queue.ProcessCallPoint(code + point + QLatin1Char('\r'), arrival);
        if (!result.ok)
            failures << result.error;
    };
    if (liveFirst) {
        handle(QStringLiteral("NA"), live, false);
        handle(QStringLiteral("NA"), replayed, true);
    } else {
        handle(QStringLiteral("NA"), replayed, true);
        handle(QStringLiteral("NA"), live, false);
    }
    handle(QStringLiteral("NC"), replayed, true);
    handle(QStringLiteral("NC"), live, false);
    QCOMPARE(failures, QStringList());

    for (const QString &column : {QStringLiteral("CallStart"), QStringLiteral("CallEnd")}) {
        const QDateTime liveTime = stored(column, live);
        const QDateTime replayedTime = stored(column, replayed);
        QVERIFY(liveTime.isValid() && replayedTime.isValid());
        // Handled within the same second or two; without the shift they lie 10 or 11 hours apart.
        QVERIFY2(qAbs(liveTime.msecsTo(replayedTime)) < 2000,
                 qPrintable(column + QStringLiteral(": live ") + liveTime.toString(Qt::ISODateWithMs) +
                            QStringLiteral(", replayed ") + replayedTime.toString(Qt::ISODateWithMs)));
    }
}

int main(int argc, char *argv[])
{
    // The station keeps another zone than the server, from before any time is read.
    qputenv("TZ", "Australia/Sydney");
    tzset();
    QCoreApplication app(argc, argv);
    TestServerClock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_serverclock.moc"
