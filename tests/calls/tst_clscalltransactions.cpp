// The open-call list on the engine named by QUORVEL_TEST_ENGINE, against a
// real SQLite file or PostgreSQL server. Call times come from the server's
// clock, as the station writes them.

#include "TestDatabases.h"
#include "calls/clsCallTransactions.h"
#include "database/modDatabase.h"

#include <QTest>

// Puts known rows into CallTransactions with plain SQL and checks what the call list makes of
// them: which it loads, in what order, and what it writes back. initTestCase creates the database
// once, and init opens a new connection and empties the table before every test, so no test sees
// another's rows. A test then binds a list with Init, fills it with LoadOpenCalls, and reads or
// changes rows through Items and SelectedItem. Expected times are worked out from serverNow, so
// the test machine's own clock plays no part.
class TestCallTransactions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void nothingBeforeTheFirstLoad();
    void assistCallsFirstEachOldestFirst();
    void closedCallsStayFiveSeconds_data();
    void closedCallsStayFiveSeconds();
    void rowObjectIsPositionedByItems();
    void reopensAClosedConnection();
    void failedLoadKeepsTheRows();
    void writeRuleAndSave();
    void removeAtDropsFromTheListOnly();

private:
    QDateTime serverNow();
    // The defaults describe an open call: its end holds zeroDate(), not null, and its closed flag
    // is 0.
    int insertCall(const QString &code, const QString &point, const QString &display, const QDateTime &start,
                   const QDateTime &end = zeroDate(), bool closed = false);
    QVariant column(int transId, const QString &name);

    // Declared before m_conn, so it is destroyed after it: members go in reverse order, and this
    // object lets go of its connection first.
    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
};

void TestCallTransactions::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QCOMPARE(m_db.createFreshDatabase(), QString());
}

void TestCallTransactions::init()
{
    // A new connection for each test, so one that a test has closed is not handed on to the next.
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));
    QVERIFY(m_conn->runText("DELETE FROM CallTransactions").ok());
}

QDateTime TestCallTransactions::serverNow()
{
    auto r = m_conn->run(Sql::Id::ServerTime);
    const QDateTime now = r.query.next() ? DbConnection::toDateTime(r.query.value(0)) : QDateTime();
    // QVERIFY2 holds a bare return, which does not compile in a function that returns a value.
    // Inside the lambda it leaves only the lambda: the failure is recorded, and the helper goes on
    // to return an invalid time.
    [&] { QVERIFY2(now.isValid(), qPrintable(r.error)); }();
    return now;
}

int TestCallTransactions::insertCall(const QString &code, const QString &point, const QString &display,
                                     const QDateTime &start, const QDateTime &end, bool closed)
{
    // RETURNING hands back the new TransID from the insert itself, so no second query has to look
    // for the row. The bound values follow the column list, with CallType fixed as an empty string
    // between the end and the closed flag. On failure the result is -1.
    auto r = m_conn->runText("INSERT INTO CallTransactions (CallPointCode, CallPoint, CallStart, CallEnd, CallType, "
                             "CallClosed, CallCode) VALUES (?, ?, ?, ?, '', ?, ?) RETURNING TransID",
                             {point, display, start, end, closed ? 1 : 0, code});
    [&] { QVERIFY2(r.ok(), qPrintable(r.error)); }();
    return r.query.next() ? r.query.value(0).toInt() : -1;
}

QVariant TestCallTransactions::column(int transId, const QString &name)
{
    // The name is one of this test's own column names, never outside input.
    auto r = m_conn->runText("SELECT " + name + " FROM CallTransactions WHERE TransID = ?", {transId});
    // The marker text keeps a missing row apart from a column that is null or empty, so a
    // comparison with an expected name fails visibly.
    return r.query.next() ? r.query.value(0) : QVariant("<no row>");
}

void TestCallTransactions::nothingBeforeTheFirstLoad()
{
    // With one open call waiting in the table, the count of 0 after Init shows that Init only
    // binds the connection and reads no rows.
    insertCall("NA", "0001", "Bathroom 1", serverNow());
    clsCallTransactions never;
    QCOMPARE(never.Count(), 0);
    never.Init(m_conn);
    QCOMPARE(never.Count(), 0);
    // Index 0 is already out of range here. Items still returns a usable reference, to the same
    // object as SelectedItem, and its getters answer with empty values.
    clsCallTransaction &row = never.Items(0);
    QCOMPARE(&row, &never.SelectedItem());
    QCOMPARE(row.id(), 0);
    QCOMPARE(row.CallPointCode(), QString());
    QVERIFY(!row.CallClosed());
    QVERIFY(!row.CallStart().isValid());
    // The two kinds of "no time" differ: without a row CallStart is an invalid QDateTime, while
    // ServerDateTime is zeroDate().
    QCOMPARE(row.ServerDateTime(), zeroDate());
    // A setter with no row under it refuses the value, and the reason is found in the list's
    // lastError, not on the row.
    QVERIFY(!row.setCallEnd(serverNow()));
    QVERIFY(!never.lastError().isEmpty());
}

void TestCallTransactions::assistCallsFirstEachOldestFirst()
{
    const QDateTime now = serverNow();
    // Inserted in an order that no simpler sort would turn into the expected one. By age alone the
    // points would come as 0003, 0002, 0004, 0001; the list must give 0004, 0001, 0003, 0002, the
    // NA calls of 120 s and 60 s ahead of the NN calls of 600 s and 300 s.
    const int normalOld = insertCall("NN", "0003", "Room 3", now.addSecs(-600));
    const int normalNew = insertCall("NN", "0002", "Room 2", now.addSecs(-300));
    const int assistNew = insertCall("NA", "0001", "Bathroom 1", now.addSecs(-60));
    const int assistOld = insertCall("NA", "0004", "Nurse's Station", now.addSecs(-120));

    clsCallTransactions calls;
    calls.Init(m_conn);
    QCOMPARE(calls.LoadOpenCalls(), 4);
    QCOMPARE(calls.Count(), 4);

    const QList<int> ids{assistOld, assistNew, normalOld, normalNew};
    const QStringList points{"0004", "0001", "0003", "0002"};
    const QStringList names{"Nurse's Station", "Bathroom 1", "Room 3", "Room 2"};
    const QStringList codes{"NA", "NA", "NN", "NN"};
    const QList<int> ages{120, 60, 600, 300};
    // One load stamps all its rows with the same server time. It is taken a little after now,
    // hence the 5 s allowance here and the exact comparison between rows below.
    const QDateTime server = calls.Items(0).ServerDateTime();
    QVERIFY2(qAbs(server.secsTo(now)) <= 5, qPrintable(server.toString(Qt::ISODateWithMs)));
    for (int i = 0; i < 4; ++i) {
        const clsCallTransaction &row = calls.Items(i);
        QCOMPARE(row.id(), ids[i]);
        QCOMPARE(row.CallPointCode(), points[i]);
        QCOMPARE(row.CallPointDisplay(), names[i]);
        QCOMPARE(row.CallCode(), codes[i]);
        QCOMPARE(row.CallStart(), now.addSecs(-ages[i]));
        QCOMPARE(row.CallEnd(), zeroDate());
        QVERIFY(!row.CallClosed());
        QCOMPARE(row.ServerDateTime(), server);
    }
}

void TestCallTransactions::closedCallsStayFiveSeconds_data()
{
    QTest::addColumn<int>("closedSecondsAgo");
    QTest::addColumn<bool>("loaded");
    // The cases stay a second clear of the 5 s limit on either side, because some time passes
    // between serverNow and the load. The row of 4 s has about one second to spare.
    QTest::addRow("closed 1 s ago") << 1 << true;
    QTest::addRow("closed 4 s ago") << 4 << true;
    QTest::addRow("closed 6 s ago") << 6 << false;
    QTest::addRow("closed an hour ago") << 3600 << false;
}

void TestCallTransactions::closedCallsStayFiveSeconds()
{
    QFETCH(int, closedSecondsAgo);
    QFETCH(bool, loaded);

    const QDateTime now = serverNow();
    // Both calls are NN and this one starts 200 s before the other, so it is row 0 and the closed
    // call can only be row 1. Its age of two hours also shows that an open call does not drop out
    // with time.
    const int open = insertCall("NN", "0001", "Bathroom 1", now.addSecs(-7200));
    const QDateTime end = now.addSecs(-closedSecondsAgo);
    const int closed = insertCall("NN", "0002", "Room 2", now.addSecs(-7000), end, true);

    clsCallTransactions calls;
    calls.Init(m_conn);
    QCOMPARE(calls.LoadOpenCalls(), loaded ? 2 : 1);
    QCOMPARE(calls.Items(0).id(), open);
    QVERIFY(!calls.Items(0).CallClosed());
    if (loaded) {
        const clsCallTransaction &row = calls.Items(1);
        QCOMPARE(row.id(), closed);
        QVERIFY(row.CallClosed());
        QCOMPARE(row.CallEnd(), end);
    }
}

void TestCallTransactions::rowObjectIsPositionedByItems()
{
    const QDateTime now = serverNow();
    insertCall("NN", "0001", "Bathroom 1", now.addSecs(-30));
    insertCall("NN", "0002", "Room 2", now.addSecs(-20));
    insertCall("NN", "0003", "Room 3", now.addSecs(-10));
    clsCallTransactions calls;
    calls.Init(m_conn);
    QCOMPARE(calls.LoadOpenCalls(), 3);

    // Items moves one shared row object instead of returning a separate one per row. After
    // Items(1) the pointer taken for row 0 reads "0002", so a reference kept across another Items
    // call shows the other row.
    clsCallTransaction *first = &calls.Items(0);
    QCOMPARE(first->CallPointCode(), "0001");
    QCOMPARE(&calls.Items(0), first);
    QCOMPARE(first->CallPointCode(), "0001");
    QCOMPARE(&calls.Items(1), first);
    QCOMPARE(first->CallPointCode(), "0002");
    QCOMPARE(calls.SelectedItem().CallPointCode(), "0002");
    QCOMPARE(calls.Items(2).CallPointCode(), "0003");
    QCOMPARE(calls.Items(3).CallPointCode(), QString()); // past the end: no row
    QCOMPARE(calls.Items(3).id(), 0);
    // An index out of range leaves the object on no row, but does no lasting harm: the next valid
    // index positions it again.
    QCOMPARE(calls.Items(1).CallPointCode(), "0002");
    QCOMPARE(calls.Items(-1).CallPointCode(), QString());
}

void TestCallTransactions::reopensAClosedConnection()
{
    insertCall("NA", "0001", "Bathroom 1", serverNow());
    clsCallTransactions calls;
    calls.Init(m_conn);
    // The list was given this same connection object, so the load has to reopen it, and the test
    // can see that through m_conn.
    m_conn->close();
    QCOMPARE(calls.LoadOpenCalls(), 1);
    QVERIFY(m_conn->isOpen());
    QCOMPARE(calls.Items(0).CallPointCode(), "0001");
}

void TestCallTransactions::failedLoadKeepsTheRows()
{
    const QDateTime now = serverNow();
    insertCall("NA", "0001", "Bathroom 1", now.addSecs(-5));
    insertCall("NN", "0002", "Room 2", now);
    clsCallTransactions calls;
    calls.Init(m_conn);
    QCOMPARE(calls.LoadOpenCalls(), 2);

    // The query fails on an open connection.
    QVERIFY(m_conn->runText("ALTER TABLE CallTransactions RENAME TO CallTransactionsAway").ok());
    // A failed load returns -1. Reopening cannot help here, since the connection is fine and only
    // the table is missing.
    QCOMPARE(calls.LoadOpenCalls(), -1);
    QVERIFY(!calls.lastError().isEmpty());
    // The name is put back because later tests share this database and init deletes from the table
    // by its name. The rows checked next are those of the earlier load.
    QVERIFY(m_conn->runText("ALTER TABLE CallTransactionsAway RENAME TO CallTransactions").ok());
    QCOMPARE(calls.Count(), 2);
    QCOMPARE(calls.Items(1).CallPointCode(), "0002");

    // The server cannot be reached again.
    auto gone = std::make_shared<DbConnection>();
    // Port 1 on the local machine normally has no listener, so the attempt is refused, and the
    // time-out bounds it if it is not. The provider is PostgreSQL whichever engine the run uses,
    // as no server is needed.
    gone->setConnectionString("Provider=PostgreSQL;Data Source=127.0.0.1:1;");
    gone->setConnectionTimeout(1);
    // Binding another connection does not empty the list either: both rows are still there after
    // the failed load.
    calls.Init(gone);
    QCOMPARE(calls.LoadOpenCalls(), -1);
    QVERIFY(!calls.lastError().isEmpty());
    QCOMPARE(calls.Count(), 2);
    QCOMPARE(calls.Items(0).CallPointCode(), "0001");
}

void TestCallTransactions::writeRuleAndSave()
{
    const QDateTime now = serverNow();
    const int first = insertCall("NA", "0001", "Bathroom 1", now.addSecs(-5));
    const int second = insertCall("NN", "0002", "Room 2", now);
    clsCallTransactions calls;
    calls.Init(m_conn);
    QCOMPARE(calls.LoadOpenCalls(), 2);
    // Another station renames both rows meanwhile: a row Save writes loses that name.
    QVERIFY(m_conn->runText("UPDATE CallTransactions SET CallPoint = 'Elsewhere'").ok());

    // Row 0: writing what it holds changes nothing, dates and yes/no included.
    clsCallTransaction &row = calls.Items(0);
    // A setter given the value already held must not mark the row as changed. If it did, Save
    // would write the row and put "Bathroom 1" back over "Elsewhere".
    QVERIFY(row.setCallPointDisplay("Bathroom 1"));
    QVERIFY(row.setCallStart(now.addSecs(-5)));
    QVERIFY(row.setCallEnd(zeroDate()));
    QVERIFY(row.setCallClosed(false));
    QVERIFY(row.setId(first));

    // Row 1: closed, and a 40-character name kept as its first 30 characters.
    const QDateTime end = now.addSecs(1);
    calls.Items(1).setCallPointDisplay(QString(30, 'r') + QString(10, 's'));
    // Items(1) has moved the shared object, so SelectedItem, and the reference row as well, now
    // stand on row 1. The ten 's' characters are cut off on setting, before anything is saved.
    QCOMPARE(calls.SelectedItem().CallPointDisplay(), QString(30, 'r'));
    QVERIFY(calls.SelectedItem().setCallEnd(end));
    QVERIFY(calls.SelectedItem().setCallClosed(true));
    QCOMPARE(calls.SelectedItem().CallEnd(), end);
    QVERIFY(calls.SelectedItem().CallClosed());

    QVERIFY2(calls.Save(), qPrintable(calls.lastError()));
    QCOMPARE(column(first, "CallPoint").toString(), "Elsewhere");
    QCOMPARE(column(second, "CallPoint").toString(), QString(30, 'r'));
    QCOMPARE(DbConnection::toDateTime(column(second, "CallEnd")), end);
    QCOMPARE(column(second, "CallClosed").toInt(), 1);

    // Another station deletes the row: the save fails and says why.
    QVERIFY(calls.Items(0).setCallCode("NN"));
    QVERIFY(m_conn->runText("DELETE FROM CallTransactions WHERE TransID = ?", {first}).ok());
    QVERIFY(!calls.Save());
    QVERIFY(!calls.lastError().isEmpty());
}

void TestCallTransactions::removeAtDropsFromTheListOnly()
{
    const QDateTime now = serverNow();
    insertCall("NA", "0001", "Bathroom 1", now.addSecs(-5));
    const int second = insertCall("NN", "0002", "Room 2", now);
    clsCallTransactions calls;
    calls.Init(m_conn);
    QCOMPARE(calls.LoadOpenCalls(), 2);
    QCOMPARE(calls.Items(0).CallPointCode(), "0001");
    QVERIFY(calls.RemoveAt(0));
    QCOMPARE(calls.Count(), 1);
    // The rows behind the removed one move up, so index 0 is now the second call and index 1 is
    // out of range.
    QCOMPARE(calls.Items(0).id(), second);
    QVERIFY(!calls.RemoveAt(1));
    QCOMPARE(column(second, "CallPointCode").toString(), "0002");
    calls.Clear();
    QCOMPARE(calls.Count(), 0);
    // A fresh load finds both calls again, which shows that neither RemoveAt nor Clear deleted
    // anything from the table.
    QCOMPARE(calls.LoadOpenCalls(), 2);
}

// Runs under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCallTransactions)
#include "tst_clscalltransactions.moc"
