// The call point list on the engine named by QUORVEL_TEST_ENGINE, against a
// real SQLite file or PostgreSQL server.

#include "TestDatabases.h"
#include "callpoints/clsCallPoints.h"
#include "database/modDatabase.h"

#include <QTest>

// Drives clsCallPoints through loading, searching, moving, editing, saving and removing, and
// checks the outcome both in the list and in the CallPoints table, which the helpers read with
// their own SQL. A list is bound to a connection with Init and holds rows after Load; edits then
// wait in memory until Save or Add writes them. The cases share one database and the connection
// m_conn, and init empties the table before each case or data row, so a case inserts what it
// needs. A case that needs the table as first created calls recreate(false), and cleanup then puts
// the upgraded database back.
class TestCallPoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void emptyTable();
    void lookups_data();
    void lookups();
    void itemsByIdAndNumber();
    void positioning_data();
    void positioning();
    void add_data();
    void add();
    void addRejectsWhatIsNotANumber_data();
    void addRejectsWhatIsNotANumber();
    void addedRowsStayAtTheEndUntilLoad();
    void writeRule_data();
    void writeRule();
    void saveWritesPendingRowsOnce();
    void failedSaveWritesNothing();
    void staleListAddsANumberOnce_data();
    void staleListAddsANumberOnce();
    void removeDropsPendingChanges();
    void clearAndReload();
    void sqlServerTexts();

private:
    // A fresh database, upgraded or as CreateDatabase leaves it (DisplayValue 15 wide).
    void recreate(bool upgraded);
    // Gives the ID of the new row, or -1 when the insert returned none.
    int insertPoint(const QString &value, const QString &name);
    QStringList table(); // "Value|DisplayValue" in ID order
    // Gives the stored DisplayValue, or an empty string when no row has this ID.
    QString tableName(int id);
    void seed();

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
    // Which form of the table the database has now; cleanup reads it to decide whether to rebuild.
    bool m_upgraded{false};
};

void TestCallPoints::recreate(bool upgraded)
{
    // The test's own connection goes before the drop, because PostgreSQL refuses to drop a
    // database that still has sessions on it.
    m_conn.reset();
    QVERIFY(m_db.dropDatabase());
    // After the drop there is no database to open, so this connection is made with false. Both the
    // creation and the upgrade run through it.
    auto server = m_db.connect(false);
    QVERIFY2(server->isOpen(), qPrintable(server->lastError()));
    QCOMPARE(modDatabase::CreateDatabase(*server, m_db.serverString()).error, QString());
    if (upgraded)
        QCOMPARE(modDatabase::UpgradeDatabase(*server, nullptr, "quilmark").error, QString());
    server.reset();
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));
    // Set last, after the new connection has proved open, because the checks above leave the
    // method early when they fail.
    m_upgraded = upgraded;
}

void TestCallPoints::initTestCase()
{
    // A failure here returns before recreate is reached, and Qt Test then skips all the test
    // functions.
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    recreate(true);
}

void TestCallPoints::init()
{
    // Catches a rebuild that failed in the previous cleanup: recreate releases m_conn first, so a
    // failure before the reconnect leaves it null. When init fails, Qt Test does not run the case.
    QVERIFY(m_conn && m_conn->isOpen());
    // Only the rows go, the table stays. The tests do not count on IDs starting again at 1; they
    // use the ones the database hands back.
    QVERIFY(m_conn->runText("DELETE FROM CallPoints").ok());
}

// Qt Test calls this after a failed case too, so the table without the upgrade cannot leak into
// the next one.
void TestCallPoints::cleanup()
{
    if (!m_upgraded)
        recreate(true);
}

// Writes past clsCallPoints, so that a test's starting rows do not depend on the code being
// tested. RETURNING hands back the ID in the same statement on both SQLite and PostgreSQL.
int TestCallPoints::insertPoint(const QString &value, const QString &name)
{
    auto r = m_conn->runText("INSERT INTO CallPoints (Value, DisplayValue) VALUES (?, ?) RETURNING ID", {value, name});
    // QVERIFY2 contains a plain return, which does not compile in a function that returns a value.
    // The lambda takes that return: the failure is recorded and the method runs on to its own
    // result.
    [&] { QVERIFY2(r.ok(), qPrintable(r.error)); }();
    return r.query.next() ? r.query.value(0).toInt() : -1;
}

// Reads what is stored, not what a list holds in memory. The rows come in ID order, unlike those
// of Load, which sorts by number: after seed, 2345 is the first row here and the last one in the
// list.
QStringList TestCallPoints::table()
{
    QStringList rows;
    auto r = m_conn->runText("SELECT Value, DisplayValue FROM CallPoints ORDER BY ID");
    [&] { QVERIFY2(r.ok(), qPrintable(r.error)); }();
    while (r.query.next())
        rows << r.query.value(0).toString() + '|' + r.query.value(1).toString();
    return rows;
}

QString TestCallPoints::tableName(int id)
{
    auto r = m_conn->runText("SELECT DisplayValue FROM CallPoints WHERE ID = ?", {id});
    return r.query.next() ? r.query.value(0).toString() : QString();
}

// Inserted out of order; Load sorts them: 0000, 0001, 0005, 0012, 2345.
void TestCallPoints::seed()
{
    // After Load the indexes the tests use are 0 Zero, 1 Bathroom 1, 2 Nurse's Station, 3 Lounge
    // and 4 Hall. A change to these rows moves the expected indexes in several tests.
    insertPoint("2345", "Hall");
    insertPoint("0001", "Bathroom 1");
    insertPoint("0012", "Lounge");
    insertPoint("0000", "Zero");
    insertPoint("0005", "Nurse's Station");
}

// Covers a list that never got a connection and one loaded from an empty table. Both must answer a
// request for a missing row with a blank item, so callers get a usable reference either way.
void TestCallPoints::emptyTable()
{
    clsCallPoints never;
    QCOMPARE(never.Count(), 0);
    QCOMPARE(never.Items(0).Number(), QString());

    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 0);
    QCOMPARE(points.Count(), 0);
    // No match is -1 and not 0, since 0 is the index of the first row.
    QCOMPARE(points.IndexOfCallPointNumber("0"), -1);
    QCOMPARE(points.IndexOfCallPointNumber("1"), -1);
    QCOMPARE(points.IndexOfCallPointID("1"), -1);
    // The blank item shown when there is no row has an empty name as well, and it must not count
    // as a match.
    QCOMPARE(points.IndexOfCallPointName(""), -1);
    QCOMPARE(points.Items(0).DisplayName(), QString());
    QCOMPARE(points.SelectedItem().id(), 0);
    QVERIFY(!points.lastError().isEmpty());
}

// The index column is the position after sorting, with -1 for no match, and the name column is
// what the current item shows after the search, empty for no match.
void TestCallPoints::lookups_data()
{
    QTest::addColumn<bool>("byName");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");

    QTest::addRow("1") << false << "1" << 1 << "Bathroom 1";
    QTest::addRow("0001") << false << "0001" << 1 << "Bathroom 1";
    QTest::addRow("00001") << false << "00001" << 1 << "Bathroom 1";
    QTest::addRow("00012") << false << "00012" << 3 << "Lounge";
    // A number search pads to four digits and uses the last four: 1 is looked up as 0001, 00012 as
    // 0012 and 12345 as 2345. Add differs, as it keeps the first four digits of 12345.
    QTest::addRow("12345 finds 2345") << false << "12345" << 4 << "Hall";
    QTest::addRow("0") << false << "0" << 0 << "Zero";
    QTest::addRow("0000") << false << "0000" << 0 << "Zero";
    // 00012 finds index 3, so the -1 here shows that the blank takes part in the comparison.
    QTest::addRow("surrounding blanks parse but are kept") << false << " 12" << -1 << "";
    QTest::addRow("0A01 is not numeric") << false << "0A01" << -1 << "";
    QTest::addRow("empty is not numeric") << false << "" << -1 << "";
    QTest::addRow("no such point") << false << "7" << -1 << "";
    QTest::addRow("name with apostrophe") << true << "Nurse's Station" << 2 << "Nurse's Station";
    QTest::addRow("name letter case counts") << true << "nurse's station" << -1 << "";
    // If the text became part of a query or filter, its condition would hold for every row and the
    // search would stop at index 0.
    QTest::addRow("name is only a value") << true << "x' OR '1'='1" << -1 << "";
}

void TestCallPoints::lookups()
{
    QFETCH(bool, byName);
    QFETCH(QString, search);
    QFETCH(int, index);
    QFETCH(QString, name);

    seed();
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 5);
    points.Items(3); // a search starts from the first row, wherever the view stands
    QCOMPARE(byName ? points.IndexOfCallPointName(search) : points.IndexOfCallPointNumber(search), index);
    // The search leaves the found row current, or none.
    QCOMPARE(points.SelectedItem().DisplayName(), name);
    // Searching is read only, so the five seeded rows must still be there.
    QCOMPARE(table().size(), 5);
}

void TestCallPoints::itemsByIdAndNumber()
{
    seed();
    // Inserted last but sorted to index 4, between 0012 at 3 and 2345 at 5. ID order and list
    // order therefore differ, and a lookup that mixed them up would fail.
    const int stationId = insertPoint("0033", "Kitchen");
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 6);

    // The number is given as an int and still finds the padded text: 12 matches 0012.
    QCOMPARE(points.ItemsByNumber(12).DisplayName(), "Lounge");
    QCOMPARE(points.ItemsByNumber(33).id(), stationId);
    QCOMPARE(points.ItemsByID(stationId).Number(), "0033");
    QCOMPARE(points.IndexOfCallPointID(QString::number(stationId)), 4); // 0033 sorts before 2345
    // The ID text is compared by its numeric value, so a trailing .0 makes no difference.
    QCOMPARE(points.IndexOfCallPointID(QString::number(stationId) + ".0"), 4);
    // The Kitchen row was the last one inserted, so no row has an ID 1000 above it.
    QCOMPARE(points.ItemsByID(stationId + 1000).Number(), QString());
    QCOMPARE(points.IndexOfCallPointID("Kitchen"), -1);
    QCOMPARE(points.ItemsByNumber(99).DisplayName(), QString());
}

// Each data row is a path through the five seeded rows. The paths stay put, step, jump, leave at
// either end and come back, because the row shown must depend on the index asked for and not on
// where the view stood before.
void TestCallPoints::positioning_data()
{
    QTest::addColumn<QList<int>>("indexes");
    QTest::addColumn<QStringList>("numbers"); // what the view shows after each step; "" for no row

    QTest::addRow("first, same, next") << QList<int>{0, 0, 1} << QStringList{"0000", "0000", "0001"};
    QTest::addRow("walk forward") << QList<int>{0, 1, 2, 3, 4} << QStringList{"0000", "0001", "0005", "0012", "2345"};
    QTest::addRow("walk back") << QList<int>{4, 3, 2, 1, 0} << QStringList{"2345", "0012", "0005", "0001", "0000"};
    QTest::addRow("jumps") << QList<int>{3, 1, 2, 0, 2} << QStringList{"0012", "0001", "0005", "0000", "0005"};
    QTest::addRow("next from the last row") << QList<int>{4, 5} << QStringList{"2345", ""};
    QTest::addRow("previous from the first row") << QList<int>{0, -1} << QStringList{"0000", ""};
    // Index 9 leaves the view on no row. The following 3 must still land on 0012, and 4 on 2345.
    QTest::addRow("back in from past the end") << QList<int>{9, 3, 4} << QStringList{"", "0012", "2345"};
    QTest::addRow("back in from before the first") << QList<int>{-1, 1, 0} << QStringList{"", "0001", "0000"};
    // The largest and smallest int in a row: a move worked out as target minus current position
    // would overflow between them. The smallest is written as a subtraction because 2147483648
    // does not fit an int.
    QTest::addRow("far outside") << QList<int>{2, 2147483647, -2147483647 - 1, 2}
                                 << QStringList{"0005", "", "", "0005"};
}

// Items hands out one shared item and moves it to the row asked for. A reference kept from an
// earlier call therefore shows the newer row, and a caller that needs two rows at once has to copy
// the values out.
void TestCallPoints::positioning()
{
    QFETCH(QList<int>, indexes);
    QFETCH(QStringList, numbers);

    seed();
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 5);
    clsCallPointItem *view = &points.SelectedItem();
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        clsCallPointItem &item = points.Items(indexes[i]);
        QCOMPARE(&item, view);
        QCOMPARE(item.Number(), numbers[i]);
        QCOMPARE(points.SelectedItem().Number(), numbers[i]);
    }
}

// The number is rounded to a whole one, padded to four digits and cut to four. A blank name
// becomes <Point n>, where n is the number text as it was passed in.
void TestCallPoints::add_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("storedNumber");
    QTest::addColumn<QString>("storedName");

    QTest::addRow("7 with blank name") << "7"
                                       << ""
                                       << "0007"
                                       << "<Point 7>";
    // The blanks are ignored when the number is read, giving 0007, but they stay in the made-up
    // name, which is why it has two blanks before the 7 and one after.
    QTest::addRow("name of blanks is blank") << " 7 "
                                             << "   "
                                             << "0007"
                                             << "<Point  7 >";
    QTest::addRow("four digits kept") << "0012"
                                      << "Lounge"
                                      << "0012"
                                      << "Lounge";
    // This row and the next one pin the rounding together. Rounding half up would give 0003 for
    // 2.5, and dropping the fraction would give 0003 for 3.5; half to even gives 0002 and 0004.
    QTest::addRow("half rounds to even, down") << "2.5"
                                               << ""
                                               << "0002"
                                               << "<Point 2.5>";
    QTest::addRow("half rounds to even, up") << "3.5"
                                             << ""
                                             << "0004"
                                             << "<Point 3.5>";
    QTest::addRow("above half rounds up") << "6.51"
                                          << "x"
                                          << "0007"
                                          << "x";
    QTest::addRow("five digits cut to the column") << "12345"
                                                   << "Far"
                                                   << "1234"
                                                   << "Far";
    QTest::addRow("name with apostrophe") << "9"
                                          << "Nurse's Station"
                                          << "0009"
                                          << "Nurse's Station";
    QTest::addRow("long name cut to 30") << "8" << QString(40, 'n') << "0008" << QString(30, 'n');
}

void TestCallPoints::add()
{
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QString, storedNumber);
    QFETCH(QString, storedName);

    insertPoint("0001", "Bathroom 1");
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 1);
    // Add saves the whole list: a pending rename goes with it.
    QVERIFY(points.Items(0).setDisplayName("Bathroom One"));

    // Add returns the index of the new row, not its ID or the new count: 1, right behind the
    // single loaded row.
    QCOMPARE(points.Add(number, name), 1);
    QCOMPARE(points.Count(), 2);
    clsCallPointItem &added = points.SelectedItem();
    QCOMPARE(added.Number(), storedNumber);
    QCOMPARE(added.DisplayName(), storedName);
    // The ID assigned by the database is in the list straight after Add, without another Load.
    const int id = added.id();
    QVERIFY(id > 0);
    QCOMPARE(tableName(id), storedName);
    QCOMPARE(table(), (QStringList{"0001|Bathroom One", storedNumber + '|' + storedName}));
    QCOMPARE(points.IndexOfCallPointID(QString::number(id)), 1);
}

void TestCallPoints::addRejectsWhatIsNotANumber_data()
{
    QTest::addColumn<QString>("number");
    QTest::addRow("letters in it") << "0A01";
    QTest::addRow("empty") << "";
    QTest::addRow("blank") << "  ";
    // Blanks around a number are accepted, as add_data shows with 7, but not between digits.
    QTest::addRow("two numbers") << "1 2";
    QTest::addRow("not finite") << "inf";
}

void TestCallPoints::addRejectsWhatIsNotANumber()
{
    QFETCH(QString, number);
    insertPoint("0001", "Bathroom 1");
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 1);
    QVERIFY(points.Items(0).setDisplayName("Renamed"));

    // A successful Add to an empty list returns 0 as well, so the return value alone does not show
    // a rejection. The unchanged count and table do.
    QCOMPARE(points.Add(number, "Bed"), 0);
    QCOMPARE(points.Count(), 1);
    // Nothing was saved, not even the pending rename.
    QCOMPARE(table(), QStringList{"0001|Bathroom 1"});
}

// Add appends and does not sort; the order by number comes from Load. With 0001 and 0012 loaded, 5
// and then 3 land at indexes 2 and 3, and the reload moves them to 2 and 1.
void TestCallPoints::addedRowsStayAtTheEndUntilLoad()
{
    insertPoint("0012", "Lounge");
    insertPoint("0001", "Bathroom 1");
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 2);
    QCOMPARE(points.Add("5", "Bed 5"), 2);
    QCOMPARE(points.Add("3", "Bed 3"), 3);

    QStringList order;
    for (int i = 0; i < points.Count(); ++i)
        order << points.Items(i).Number();
    QCOMPARE(order, (QStringList{"0001", "0012", "0005", "0003"}));
    // The list is out of number order at this point, so a search cannot rely on the rows being
    // sorted.
    QCOMPARE(points.IndexOfCallPointNumber("5"), 2);

    QCOMPARE(points.Load(), 4);
    order.clear();
    for (int i = 0; i < points.Count(); ++i)
        order << points.Items(i).Number();
    QCOMPARE(order, (QStringList{"0001", "0003", "0005", "0012"}));
}

// A written value is first cut to the column's width and then compared with the value held. Only a
// difference marks the row for Save.
void TestCallPoints::writeRule_data()
{
    QTest::addColumn<bool>("upgraded");
    QTest::addColumn<QString>("stored"); // DisplayValue in the table before
    QTest::addColumn<bool>("number");    // write Number, else DisplayName
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("read"); // what the view gives afterwards
    QTest::addColumn<bool>("changed"); // whether Save writes the row

    const QString thirty = QString(30, 'a');
    QTest::addRow("40 characters stored as 30")
        << true << "Bed" << false << QString(40, 'b') << QString(30, 'b') << true;
    QTest::addRow("15 before the upgrade") << false << "Bed" << false << QString(40, 'b') << QString(15, 'b') << true;
    QTest::addRow("number cut to 4") << true << "Bed" << true << "12345"
                                     << "1234" << true;
    QTest::addRow("same name writes nothing") << true << "Bed" << false << "Bed"
                                              << "Bed" << false;
    QTest::addRow("same number writes nothing") << true << "Bed" << true << "0001"
                                                << "0001" << false;
    QTest::addRow("letter case is a change") << true << "Bed" << false << "BED"
                                             << "BED" << true;
    // 40 characters are written, of which the first 30 equal the stored name. Comparing before the
    // cut would mark the row as changed.
    QTest::addRow("same text once cut writes nothing")
        << true << thirty << false << thirty + "0123456789" << thirty << false;
    QTest::addRow("name with apostrophe") << true << "Bed" << false << "Nurse's Station"
                                          << "Nurse's Station" << true;
}

void TestCallPoints::writeRule()
{
    QFETCH(bool, upgraded);
    QFETCH(QString, stored);
    QFETCH(bool, number);
    QFETCH(QString, written);
    QFETCH(QString, read);
    QFETCH(bool, changed);

    // Has to come before the insert and Init, since it drops the database and replaces m_conn.
    if (!upgraded)
        recreate(false);
    const int id = insertPoint("0001", stored);
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 1);
    // Another station changes the row meanwhile: whether it survives Save shows whether Save wrote the row.
    QVERIFY(m_conn->runText("UPDATE CallPoints SET DisplayValue = 'Elsewhere' WHERE ID = ?", {id}).ok());

    clsCallPointItem &item = points.Items(0);
    // The setters give true even when they cut the text or when nothing changes, so their result
    // does not tell whether a write is pending.
    QVERIFY(number ? item.setNumber(written) : item.setDisplayName(written));
    QCOMPARE(number ? item.Number() : item.DisplayName(), read);
    QVERIFY2(points.Save(), qPrintable(points.lastError()));

    const QString storedNumber = number ? read : "0001";
    const QString storedName = number ? stored : read;
    // A written row gets both columns from the list. With only the number changed, the result is
    // 1234|Bed: the loaded name replaces Elsewhere. An unchanged row keeps Elsewhere.
    QCOMPARE(table(), QStringList{storedNumber + '|' + (changed ? storedName : "Elsewhere")});
}

// Two rows are edited in different columns before a single Save, so a pending edit has to survive
// the shared item moving on to another row.
void TestCallPoints::saveWritesPendingRowsOnce()
{
    seed();
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 5);
    QVERIFY(points.Items(1).setDisplayName("Bathroom One"));
    QVERIFY(points.Items(4).setNumber("2346"));
    const int first = points.Items(1).id();
    QVERIFY2(points.Save(), qPrintable(points.lastError()));
    QCOMPARE(tableName(first), "Bathroom One");
    QVERIFY(table().contains("2346|Hall"));

    // Saved rows are unchanged again: a second Save writes nothing.
    QVERIFY(m_conn->runText("UPDATE CallPoints SET DisplayValue = 'Elsewhere'").ok());
    QVERIFY(points.Save());
    QCOMPARE(table().size(), 5);
    for (const QString &row : table())
        QVERIFY2(row.endsWith("|Elsewhere"), qPrintable(row));
}

void TestCallPoints::failedSaveWritesNothing()
{
    seed();
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 5);
    QVERIFY(points.Items(0).setDisplayName("Zero renamed"));
    QVERIFY(points.Items(3).setDisplayName("Lounge renamed"));
    const int zeroId = points.Items(0).id();
    const int goneId = points.Items(3).id();
    // The five seeded rows have indexes 0 to 4, so the new one gets 5.
    QCOMPARE(points.Add("7", "Bed 7"), 5); // saves the two renames with it
    QCOMPARE(tableName(zeroId), "Zero renamed");

    // Another station deletes a row this list has changed: the batch fails as a whole.
    QVERIFY(points.Items(0).setDisplayName("Zero again"));
    QVERIFY(points.Items(3).setDisplayName("Lounge again"));
    QVERIFY(points.Items(1).setDisplayName("Bathroom again"));
    QVERIFY(m_conn->runText("DELETE FROM CallPoints WHERE ID = ?", {goneId}).ok());
    // In SQL an update that matches no row is not an error, so Save must notice the missing row
    // itself to report failure.
    QVERIFY(!points.Save());
    QVERIFY(!points.lastError().isEmpty());
    // The row still exists and could have been updated on its own. It keeps the name from the
    // earlier save because one failing row holds back the whole batch.
    QCOMPARE(tableName(zeroId), "Zero renamed");
    QVERIFY(!table().contains("0001|Bathroom again"));
    // The changes stay pending in the list.
    QCOMPARE(points.Items(0).DisplayName(), "Zero again");
}

void TestCallPoints::staleListAddsANumberOnce_data()
{
    QTest::addColumn<bool>("upgraded");
    QTest::addRow("upgraded, number index unique") << true;
    // As an old site's table is: no index on the number to stop a second row.
    QTest::addRow("table as created, no index") << false;
}

// The second list does not know about the row the first one stored. Its Add must find the number
// in the table and update that row instead of inserting another, with or without a unique index to
// enforce it.
void TestCallPoints::staleListAddsANumberOnce()
{
    QFETCH(bool, upgraded);
    // The rebuild comes before the second connection is opened, as that one would still be on the
    // database being dropped.
    if (!upgraded)
        recreate(false);
    // Two editors loaded the list before either added 0005.
    auto otherConn = std::shared_ptr<DbConnection>(m_db.connect(true));
    QVERIFY2(otherConn->isOpen(), qPrintable(otherConn->lastError()));
    clsCallPoints first;
    clsCallPoints second;
    first.Init(m_conn);
    second.Init(otherConn);
    QCOMPARE(first.Load(), 0);
    QCOMPARE(second.Load(), 0);

    QCOMPARE(first.Add("5", "Bed 5"), 0);
    // Both 5 and 0005 are stored as 0005, so the two adds collide. The 0 is the index of the first
    // row in a list that was empty.
    QCOMPARE(second.Add("0005", "Shower"), 0);
    QVERIFY(first.SavedOverStored().isEmpty());
    // Gives the indexes of rows that were saved over a row already in the table. The first list
    // inserted its row and so reports none.
    QCOMPARE(second.SavedOverStored(), QList<int>{0});
    // The second add wrote over the row the first one stored, and took its ID.
    QCOMPARE(m_db.toolQuery("SELECT COUNT(*), MIN(DisplayValue) FROM CallPoints WHERE Value = '0005'"), "1|Shower");
    QCOMPARE(second.Items(0).id(), first.Items(0).id());
}

// A successful Remove throws away unsaved edits to other rows, so a caller who wants to keep them
// has to Save first.
void TestCallPoints::removeDropsPendingChanges()
{
    seed();
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 5);
    QVERIFY(points.Items(1).setDisplayName("Bathroom One"));
    const int hall = points.Items(4).id();

    // Takes the ID of the call point, not its index in the list.
    QVERIFY(points.Remove(hall));
    QCOMPARE(points.Count(), 4);
    QCOMPARE(points.IndexOfCallPointID(QString::number(hall)), -1);
    QCOMPARE(points.Items(1).DisplayName(), "Bathroom 1"); // the rename was not saved
    QVERIFY(!table().contains("2345|Hall"));
    QVERIFY(table().contains("0001|Bathroom 1"));

    // A failed delete gives false and leaves the list as it was, pending change included.
    QVERIFY(points.Items(1).setDisplayName("Bathroom One"));
    // Remove does not reopen a closed connection, which makes this a simple way to have the delete
    // fail. Load does reopen it, as clearAndReload shows.
    m_conn->close();
    QVERIFY(!points.Remove(points.Items(0).id()));
    QVERIFY(!points.lastError().isEmpty());
    QCOMPARE(points.Count(), 4);
    QCOMPARE(points.Items(1).DisplayName(), "Bathroom One");
    // Opened again for table() below and for the next init, which requires an open connection.
    QVERIFY(m_conn->open());
    QCOMPARE(table().size(), 4);
}

void TestCallPoints::clearAndReload()
{
    seed();
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 5);
    // Clear empties the list in memory only. The Save after it has nothing to write and must not
    // be taken as a request to delete the stored rows.
    points.Clear();
    QCOMPARE(points.Count(), 0);
    QCOMPARE(points.Items(0).Number(), QString());
    QVERIFY(points.Save());
    QCOMPARE(table().size(), 5);

    // Load reopens a connection that was closed.
    m_conn->close();
    QCOMPARE(points.Load(), 5);
    QVERIFY(m_conn->isOpen());
    QCOMPARE(points.SelectedItem().Number(), "0000"); // a load leaves the first row current
}

void TestCallPoints::sqlServerTexts()
{
    // The tests run on SQLite or PostgreSQL, so for SQL Server only the statement texts are
    // compared. Sorting Value as text matches number order because the numbers are padded to four
    // digits.
    QCOMPARE(Sql::text(Engine::SqlServer, Sql::Id::SelectCallPoints), "SELECT * FROM CallPoints ORDER BY [Value]");
    QCOMPARE(Sql::text(Engine::SqlServer, Sql::Id::DeleteCallPoint), "DELETE FROM CallPoints WHERE ID = ?");
}

// No widgets are used, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestCallPoints)
#include "tst_clscallpoints.moc"
