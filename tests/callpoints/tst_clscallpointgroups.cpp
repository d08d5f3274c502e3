// The call point group list on the engine named by QUORVEL_TEST_ENGINE, against
// a real SQLite file or PostgreSQL server.

#include "TestDatabases.h"
#include "callpoints/clsCallPointGroupItems.h"
#include "callpoints/clsCallPoints.h"
#include "database/modDatabase.h"

#include <QTest>

// Rows are put in and read back with plain SQL through insertGroup() and table(), while
// clsCallPointGroupItems loads, edits, adds and removes them in between, so what the list holds
// can be compared with what is stored. The database and connection are shared by the whole run,
// and init() empties the tables between tests. The list has one current row, which Items(),
// ItemsByID() and IndexOfID() move and SelectedItem() reads, so the order of such calls matters in
// the checks. A change to a held row stays in memory until Save, or until a reload discards it.
class TestCallPointGroups : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    // Must stay the first test: Qt Test runs the slots in the order they are declared, and init()
    // deletes the default groups before the others.
    void newDatabaseHasTheTwoWings();
    void addKeepsWhatItIsGiven_data();
    void addKeepsWhatItIsGiven();
    void rangesReadAs16Bits_data();
    void rangesReadAs16Bits();
    void lookupsAndPositioning();
    void writeRuleAndSave();
    void removeTouchesOnlyTheGroup();
    void failedAddListsNothing();
    void membershipAndListText_data();
    void membershipAndListText();
    void rangeFromText_data();
    void rangeFromText();

private:
    // Takes 64-bit bounds so that a test can store values outside the 16-bit range the list works
    // with. Returns the new row's ID, or -1 if the insert failed.
    int insertGroup(const QString &name, qint64 start, qint64 end);
    QStringList table(); // "Name|StartRange|EndRange" in ID order

    // Declared before m_conn and therefore destroyed after it.
    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
};

void TestCallPointGroups::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    // The call returns an error text, so an empty string means success.
    QCOMPARE(m_db.createFreshDatabase(), QString());
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));
}

// Runs before each data row as well as before each plain test. The exempt test is recognised by
// its name as text, so renaming that function means changing the literal here too.
void TestCallPointGroups::init()
{
    // The first test reads the default rows; every later one starts empty.
    if (QTest::currentTestFunction() != QByteArrayLiteral("newDatabaseHasTheTwoWings"))
        QVERIFY(m_conn->runText("DELETE FROM CallPointGroups").ok());
    QVERIFY(m_conn->runText("DELETE FROM CallPoints").ok());
}

int TestCallPointGroups::insertGroup(const QString &name, qint64 start, qint64 end)
{
    auto r = m_conn->runText("INSERT INTO CallPointGroups (Name, StartRange, EndRange) VALUES (?, ?, ?) RETURNING ID",
                             {name, start, end});
    // QVERIFY2 contains a bare return, which does not compile in a function returning int. Inside
    // the lambda it ends only the lambda: the failure is recorded, and the function goes on and
    // returns -1 because there is no row to read.
    [&] { QVERIFY2(r.ok(), qPrintable(r.error)); }();
    return r.query.next() ? r.query.value(0).toInt() : -1;
}

QStringList TestCallPointGroups::table()
{
    QStringList rows;
    auto r = m_conn->runText("SELECT Name, StartRange, EndRange FROM CallPointGroups ORDER BY ID");
    // Wrapped in a lambda for the same reason as in insertGroup(); after a failed query the caller
    // gets an empty list.
    [&] { QVERIFY2(r.ok(), qPrintable(r.error)); }();
    while (r.query.next())
        rows << r.query.value(0).toString() + '|' + r.query.value(1).toString() + '|' + r.query.value(2).toString();
    return rows;
}

void TestCallPointGroups::newDatabaseHasTheTwoWings()
{
    clsCallPointGroupItems groups;
    groups.Init(m_conn);
    QCOMPARE(groups.Load(), 2);
    QCOMPARE(groups.Items(0).listText(), "West Wing (0 - 999)");
    QCOMPARE(groups.Items(1).listText(), "East Wing (1000 - 1999)");
    QVERIFY(groups.Items(1).id() > 0);
    QCOMPARE(groups.Items(1).listKey(), "k" + QString::number(groups.Items(1).id()));
}

void TestCallPointGroups::addKeepsWhatItIsGiven_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("stored");

    QTest::addRow("start above end") << "Upside" << 500 << 100 << "Upside|500|100";
    // Bounds are stored as given, neither swapped nor refused when the start is the larger one.
    QTest::addRow("16-bit limits") << "Edges" << -32768 << 32767 << "Edges|-32768|32767";
    QTest::addRow("name cut to 50") << QString(60, u'x') << 0 << 1 << QString(50, u'x') + "|0|1";
    // The name is passed as a bound value, so the quotes and the semicolon arrive in the column as
    // ordinary characters.
    QTest::addRow("quotes are values") << "O'Neil \"North\"; DROP TABLE CallPoints" << 1 << 2
                                       << "O'Neil \"North\"; DROP TABLE CallPoints|1|2";
    QTest::addRow("blank name") << "" << 3 << 4 << "|3|4";
}

void TestCallPointGroups::addKeepsWhatItIsGiven()
{
    QFETCH(QString, name);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, stored);

    // Starts at 2000, above the start of each data row, so the added group is at index 1 after Add
    // and moves to index 0 after the next Load.
    insertGroup("Existing", 2000, 2999);
    clsCallPointGroupItems groups;
    groups.Init(m_conn);
    QCOMPARE(groups.Load(), 1);
    // The columns hold int, so the bounds are narrowed here; the data rows stay within -32768 to
    // 32767 and lose nothing.
    QCOMPARE(groups.Add(name, qint16(start), qint16(end)), 1);
    // The new row is current, saved and has its identity.
    QVERIFY(groups.SelectedItem().id() > 0);
    QCOMPARE(table(), (QStringList{"Existing|2000|2999", stored}));

    // It stays at the end until the next Load sorts it by StartRange.
    QCOMPARE(groups.Items(1).StartRange(), qint16(start));
    QCOMPARE(groups.Load(), 2);
    QCOMPARE(groups.Items(0).EndRange(), qint16(end));
}

void TestCallPointGroups::rangesReadAs16Bits_data()
{
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<int>("read");

    QTest::addRow("inside") << qint64(-32768) << -32768;
    // A stored value outside 16 bits reads as 0. It is neither clamped to 32767 nor wrapped: 40000
    // would wrap to -25536.
    QTest::addRow("just above") << qint64(32768) << 0;
    QTest::addRow("just below") << qint64(-32769) << 0;
    QTest::addRow("40000") << qint64(40000) << 0;
}

void TestCallPointGroups::rangesReadAs16Bits()
{
    QFETCH(qint64, stored);
    QFETCH(int, read);

    // Another program may have stored any 32-bit value.
    insertGroup("Wide", stored, stored);
    clsCallPointGroupItems groups;
    groups.Init(m_conn);
    QCOMPARE(groups.Load(), 1);
    QCOMPARE(int(groups.Items(0).StartRange()), read);
    QCOMPARE(int(groups.Items(0).EndRange()), read);
    QCOMPARE(groups.Items(0).Name(), "Wide");
    // No current row: the view gives its neutral values.
    QCOMPARE(groups.Items(5).StartRange(), qint16(0));
    QCOMPARE(groups.SelectedItem().Name(), QString());
    QCOMPARE(groups.SelectedItem().id(), 0);
}

void TestCallPointGroups::lookupsAndPositioning()
{
    // Inserted in a different order from their ranges, so ID order is C, A, B while Load gives A,
    // B, C. That is why the ID of C is found at index 2.
    const int c = insertGroup("C", 3000, 3999);
    const int a = insertGroup("A", 0, 999);
    const int b = insertGroup("B", 1000, 1999);

    // A list that was never given a connection or loaded answers as an empty one.
    clsCallPointGroupItems never;
    QCOMPARE(never.Count(), 0);
    QCOMPARE(never.IndexOfID(a), -1);

    clsCallPointGroupItems groups;
    groups.Init(m_conn);
    QCOMPARE(groups.Load(), 3);
    QCOMPARE(groups.IndexOfID(c), 2);
    QCOMPARE(groups.SelectedItem().Name(), "C");
    QCOMPARE(groups.IndexOfID(b), 1);
    QCOMPARE(groups.ItemsByID(a).Name(), "A");
    // IDs are positive, so the sum is larger than each of the three and belongs to no row; with 1,
    // 2 and 3 it would be 6. The failed lookup also clears the current row, as the next line
    // checks.
    QCOMPARE(groups.IndexOfID(c + b + a), -1);
    QCOMPARE(groups.SelectedItem().Name(), QString());
    QCOMPARE(groups.ItemsByID(-1).Name(), QString());
    // Walks in either direction land on the asked rows.
    QStringList walked;
    // Going down and then up asks for row 0 twice in a row, so staying on the current row is
    // covered as well as moving both ways.
    for (int i = 2; i >= 0; --i)
        walked << groups.Items(i).Name();
    for (int i = 0; i < 3; ++i)
        walked << groups.Items(i).Name();
    QCOMPARE(walked, (QStringList{"C", "B", "A", "A", "B", "C"}));
    // Clear empties only the list in memory; the three rows remain in the table.
    groups.Clear();
    QCOMPARE(groups.Count(), 0);
    QCOMPARE(table().size(), 3);
}

void TestCallPointGroups::writeRuleAndSave()
{
    const int id = insertGroup("Ward", 10, 20);
    clsCallPointGroupItems groups;
    groups.Init(m_conn);
    QCOMPARE(groups.Load(), 1);

    // Writing the same values leaves the row unchanged: another station's edit survives our Save.
    QVERIFY(groups.Items(0).setName("Ward"));
    QVERIFY(groups.Items(0).setStartRange(10));
    QVERIFY(m_conn->runText("UPDATE CallPointGroups SET Name = 'Elsewhere' WHERE ID = ?", {id}).ok());
    QVERIFY(groups.Save());
    QCOMPARE(table(), QStringList{"Elsewhere|10|20"});

    // A real change is written with the other columns as held.
    QVERIFY(groups.Items(0).setEndRange(-5));
    QVERIFY(groups.Save());
    QCOMPARE(table(), QStringList{"Ward|10|-5"});

    // No current row: the setter refuses and says why.
    QVERIFY(!groups.Items(3).setName("Nowhere"));
    QVERIFY(!groups.lastError().isEmpty());
}

void TestCallPointGroups::removeTouchesOnlyTheGroup()
{
    const int west = insertGroup("West Wing", 0, 999);
    insertGroup("East Wing", 1000, 1999);
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 0);
    // The number 5 lies inside the West Wing range, which makes this the call point that would
    // suffer if removing the group reached further than its own row.
    QCOMPARE(points.Add("5", "Bathroom 5"), 0);

    clsCallPointGroupItems groups;
    groups.Init(m_conn);
    QCOMPARE(groups.Load(), 2);
    QVERIFY(groups.Items(1).setName("Renamed but not saved"));
    // Remove deletes the row in the database and then loads the list again, so unsaved edits to
    // other groups are lost.
    QVERIFY(groups.Remove(west));
    // The reload dropped the pending rename.
    QCOMPARE(groups.Count(), 1);
    QCOMPARE(groups.Items(0).Name(), "East Wing");
    QCOMPARE(table(), QStringList{"East Wing|1000|1999"});
    QCOMPARE(points.Load(), 1);
    QCOMPARE(points.Items(0).DisplayName(), "Bathroom 5");

    // A list without a connection cannot remove.
    clsCallPointGroupItems detached;
    QVERIFY(!detached.Remove(west));
    QVERIFY(!detached.lastError().isEmpty());
}

void TestCallPointGroups::failedAddListsNothing()
{
    insertGroup("West Wing", 0, 999);
    clsCallPointGroupItems groups;
    groups.Init(m_conn);
    QCOMPARE(groups.Load(), 1);
    // Left unsaved on purpose of the check below: it shows whether a failed Add disturbs changes
    // that were already waiting.
    QVERIFY(groups.Items(0).setName("Renamed"));
    // The table is away while the list saves.
    QVERIFY(m_conn->runText("ALTER TABLE CallPointGroups RENAME TO CallPointGroupsAway").ok());
    const int added = groups.Add("North", 2000, 2999);
    // Renamed back before anything is compared, because a failing check returns at once and would
    // leave the table missing for the later tests.
    QVERIFY(m_conn->runText("ALTER TABLE CallPointGroupsAway RENAME TO CallPointGroups").ok());
    QCOMPARE(added, -1);
    QVERIFY(!groups.lastError().isEmpty());
    // The new row is taken out again when its save fails, unlike in the call point list, which
    // keeps it pending.
    QCOMPARE(groups.Count(), 1);
    // The rename that was pending before stays pending, and a later save writes it.
    QCOMPARE(groups.Items(0).Name(), "Renamed");
    // Only the rename reaches the table; a "North" row here would mean that the failed add was
    // still held somewhere.
    QVERIFY(groups.Save());
    QCOMPARE(table(), QStringList{"Renamed|0|999"});
}

void TestCallPointGroups::membershipAndListText_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("holds");

    // Both bounds belong to the group. With 500 to 100, the number 300 is below the start and
    // above the end, so it is not held.
    QTest::addRow("lower bound") << 0 << 999 << 0 << true;
    QTest::addRow("upper bound") << 0 << 999 << 999 << true;
    QTest::addRow("just past") << 0 << 999 << 1000 << false;
    QTest::addRow("start above end holds nothing") << 500 << 100 << 300 << false;
    QTest::addRow("single number") << 7 << 7 << 7 << true;
}

void TestCallPointGroups::membershipAndListText()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, number);
    QFETCH(bool, holds);

    clsCallPointGroupItems groups;
    groups.Init(m_conn);
    QCOMPARE(groups.Load(), 0);
    // The name contains a place marker. If listText() put the name in first and then filled in the
    // numbers with arg(), the %1 in the name would be replaced; the expected text is joined with +
    // for the same reason.
    QCOMPARE(groups.Add("G %1", qint16(start), qint16(end)), 0);
    QCOMPARE(groups.SelectedItem().holds(number), holds);
    QCOMPARE(groups.SelectedItem().listText(),
             QStringLiteral("G %1 (") + QString::number(start) + " - " + QString::number(end) + ")");
    // The key must lead back to the ID it was made from. A key without the leading k, or without a
    // number after it, gives 0, the ID that a view with no row also reports.
    QCOMPARE(clsCallPointGroupItem::idFromListKey(groups.SelectedItem().listKey()), groups.SelectedItem().id());
    QCOMPARE(clsCallPointGroupItem::idFromListKey("12"), 0);
    QCOMPARE(clsCallPointGroupItem::idFromListKey("kx"), 0);
}

void TestCallPointGroups::rangeFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");

    QTest::addRow("plain") << "500" << true << 500;
    QTest::addRow("surrounding blanks") << " 100 " << true << 100;
    // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4, where ordinary rounding up
    // would give 3 and 4.
    QTest::addRow("half to even down") << "2.5" << true << 2;
    QTest::addRow("half to even up") << "3.5" << true << 4;
    QTest::addRow("negative half") << "-0.5" << true << 0;
    QTest::addRow("lowest") << "-32768" << true << -32768;
    QTest::addRow("highest") << "32767" << true << 32767;
    // The range is checked after rounding: 32767.5 goes to the even 32768, one above the highest
    // 16-bit value, and is refused.
    QTest::addRow("rounds past the top") << "32767.5" << false << 0;
    QTest::addRow("40000") << "40000" << false << 0;
    QTest::addRow("below") << "-32769" << false << 0;
    QTest::addRow("exponent") << "1e3" << true << 1000;
    QTest::addRow("letters") << "12a" << false << 0;
    QTest::addRow("blank") << "   " << false << 0;
}

void TestCallPointGroups::rangeFromText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const auto range = clsCallPointGroupItems::toRange(text);
    QCOMPARE(range.has_value(), valid);
    // For refused text the value column is only a filler, and the optional is empty and must not
    // be dereferenced.
    if (valid)
        QCOMPARE(int(*range), value);
}

// No GUI application is created, as the list and its database work need none.
QTEST_GUILESS_MAIN(TestCallPointGroups)
#include "tst_clscallpointgroups.moc"
