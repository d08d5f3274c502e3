// The table model over a call point list, on a real database, checked by Qt's
// model tester while it filters, renames and marks what is not saved yet.

#include "TestDatabases.h"
#include "callpoints/CallPointModel.h"
#include "callpoints/clsCallPoints.h"
#include "database/modDatabase.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QSignalSpy>
#include <QTest>

// One database and one connection serve the whole run, while init() refills the CallPoints table
// with the same six rows before each test function and each data row, so a test may change the
// table freely. Each test loads its own clsCallPoints, puts a CallPointModel on it and attaches a
// model tester that reports broken model rules as test failures. Edits made through the model go
// into the list and reach the database on the list's Save. Changes made directly on the list show
// up in the model after refresh() for rows, or refreshMarks() for saved state.
class TestCallPointModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void rowsFollowTheList();
    void filter_data();
    void filter();
    void renameIsMarkedUntilSaved();
    void addThatWasNotWrittenIsMarked();
    void onlyTheNameIsEditable();

private:
    QStringList rows(const CallPointModel &model) const; // "Number|Name" per row

    // Declared before m_conn, so it is destroyed after it and the connection is let go while the
    // database object still exists.
    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
};

void TestCallPointModel::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    // An earlier run may have left a database behind. Dropping it first means CreateDatabase
    // starts from nothing, which is also why connect(true) has to wait until the schema is in
    // place.
    QVERIFY(m_db.dropDatabase());
    auto server = m_db.connect(false);
    QCOMPARE(modDatabase::CreateDatabase(*server, m_db.serverString()).error, QString());
    QCOMPARE(modDatabase::UpgradeDatabase(*server, nullptr, "quilmark").error, QString());
    server.reset();
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));
}

void TestCallPointModel::init()
{
    // The IDs given to the new rows are not assumed anywhere; tests read them from the model. The
    // rows go in out of number order, so a model that merely followed insertion would fail
    // rowsFollowTheList().
    QVERIFY(m_conn->runText("DELETE FROM CallPoints").ok());
    const QList<std::pair<QString, QString>> points{
        {"1001", "Bathroom 1001"}, {"0002", "BATH 2"}, {"0001", "Bathroom 1"},
        {"0003", "Shower 1"},      {"2500", "Garden"}, {"0999", "Bath and shower"},
    };
    for (const auto &[number, name] : points)
        QVERIFY(m_conn->runText("INSERT INTO CallPoints (Value, DisplayValue) VALUES (?, ?)", {number, name}).ok());
}

QStringList TestCallPointModel::rows(const CallPointModel &model) const
{
    // Reads through index() and data() as a view would, so the result reflects the model's current
    // filter and order rather than the list's content.
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row) {
        result << model.index(row, CallPointModel::NumberColumn).data().toString() + '|' +
                      model.index(row, CallPointModel::NameColumn).data().toString();
    }
    return result;
}

void TestCallPointModel::rowsFollowTheList()
{
    clsCallPoints list;
    list.Init(m_conn);
    QCOMPARE(list.Load(), 6);
    CallPointModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    // The numbers are zero-padded to four digits, so sorting them as text or as integers gives
    // this same order.
    QCOMPARE(rows(model), (QStringList{"0001|Bathroom 1", "0002|BATH 2", "0003|Shower 1", "0999|Bath and shower",
                                       "1001|Bathroom 1001", "2500|Garden"}));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), "Call Point");
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), "Number");
    // Each row's key is "k" and the id, and finds the same call point in the list.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        const int id = index.data(CallPointModel::IdRole).toInt();
        QCOMPARE(index.data(CallPointModel::KeyRole).toString(), QStringLiteral("k%1").arg(id));
        QCOMPARE(list.ItemsByID(id).DisplayName(), index.data().toString());
        QCOMPARE(model.rowOfId(id), row);
    }
    // Rows count from 0: 0001, 0002 and 0003 come first, so 0999 is row 3. A number that is not
    // listed gives -1.
    QCOMPARE(model.rowOfNumber("0999"), 3);
    QCOMPARE(model.rowOfNumber("0004"), -1);

    // Reading the model leaves the list's current row where its user put it.
    QVERIFY(list.IndexOfCallPointNumber("0003") >= 0);
    for (int row = 0; row < model.rowCount(); ++row)
        model.index(row, 0).data();
    QCOMPARE(list.SelectedItem().Number(), "0003");

    // An add appears at the end after a refresh, whatever its number.
    QVERIFY(list.Add("0000", "Office") > 0);
    QCOMPARE(model.rowCount(), 6);
    model.refresh();
    QCOMPARE(rows(model).last(), "0000|Office");
}

void TestCallPointModel::filter_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("numbers");
    // Both bounds are inclusive and compared as numbers: 0999 is inside 0 to 999, 1001 and 2500
    // are not.
    QTest::addRow("West Wing") << 0 << 999 << "" << QStringList{"0001", "0002", "0003", "0999"};
    QTest::addRow("East Wing") << 1000 << 1999 << "" << QStringList{"1001"};
    QTest::addRow("2500 is in no wing") << 0 << 1999 << "" << QStringList{"0001", "0002", "0003", "0999", "1001"};
    QTest::addRow("start above end lists nothing") << 500 << 100 << "" << QStringList{};
    QTest::addRow("bath, any letter case") << 0 << 999 << "bath" << QStringList{"0001", "0002", "0999"};
    QTest::addRow("BATH in the other wing") << 1000 << 1999 << "BATH" << QStringList{"1001"};
    QTest::addRow("blanks alone are no search") << 0 << 999 << "   " << QStringList{"0001", "0002", "0003", "0999"};
    // The trailing blank takes part in the match: "bath " is found in "BATH 2" and "Bath and
    // shower", but not in "Bathroom 1", where an r follows.
    QTest::addRow("blanks kept inside a search") << 0 << 999 << "bath " << QStringList{"0002", "0999"};
    // The text "0003" has to be read as the integer 3 to fall inside 3 to 3.
    QTest::addRow("a single group number") << 3 << 3 << "" << QStringList{"0003"};
}

void TestCallPointModel::filter()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, search);
    QFETCH(QStringList, numbers);
    clsCallPoints list;
    list.Init(m_conn);
    QVERIFY(list.Load() > 0);
    CallPointModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    model.setFilter(start, end, search);
    QStringList listed;
    for (int row = 0; row < model.rowCount(); ++row)
        listed << model.index(row, CallPointModel::NumberColumn).data().toString();
    QCOMPARE(listed, numbers);

    // Clearing must bring back 2500 too, which none of the ranges above includes. The filter hides
    // rows in the model only; the list's Count() is not reduced by it.
    model.clearFilter();
    QCOMPARE(model.rowCount(), list.Count());
}

void TestCallPointModel::renameIsMarkedUntilSaved()
{
    clsCallPoints list;
    list.Init(m_conn);
    QVERIFY(list.Load() > 0);
    CallPointModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy edited(&model, &CallPointModel::nameEdited);
    QSignalSpy changed(&model, &CallPointModel::dataChanged);
    // Row 1 is 0002, "BATH 2". The index is reused until the end of the test, which works only
    // because neither the edit nor refreshMarks() moves rows.
    const QModelIndex second = model.index(1, CallPointModel::NameColumn);
    const int id = second.data(CallPointModel::IdRole).toInt();

    QVERIFY(model.setData(second, "Bath 2 (accessible)"));
    QCOMPARE(edited.count(), 1);
    QCOMPARE(edited.at(0).at(0).toInt(), 1);
    QVERIFY(!changed.isEmpty());
    QCOMPARE(second.data().toString(), "Bath 2 (accessible)");
    QCOMPARE(second.data(CallPointModel::StateRole).toInt(), int(RowSet::RowState::Changed));
    QVERIFY(second.data(Qt::FontRole).value<QFont>().italic());
    QCOMPARE(model.index(0, 0).data(CallPointModel::StateRole).toInt(), int(RowSet::RowState::Unchanged));
    // An invalid variant leaves the font to the view, so only rows with unsaved changes get the
    // italic one.
    QVERIFY(!model.index(0, 0).data(Qt::FontRole).isValid());
    // Not written yet.
    auto stored = m_conn->runText("SELECT DisplayValue FROM CallPoints WHERE ID = ?", {id});
    QVERIFY(stored.query.next());
    QCOMPARE(stored.query.value(0).toString(), "BATH 2");

    // Drops the signals from the edit; otherwise they would satisfy the check after refreshMarks()
    // even if it announced nothing.
    changed.clear();
    QVERIFY(list.Save());
    model.refreshMarks();
    QVERIFY(!changed.isEmpty());
    QCOMPARE(second.data(CallPointModel::StateRole).toInt(), int(RowSet::RowState::Unchanged));
    QVERIFY(!second.data(Qt::FontRole).isValid());
}

void TestCallPointModel::addThatWasNotWrittenIsMarked()
{
    clsCallPoints list;
    list.Init(m_conn);
    QVERIFY(list.Load() > 0);
    CallPointModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    // With the table out of reach the add's save fails and the new row stays pending.
    QVERIFY(m_conn->runText("ALTER TABLE CallPoints RENAME TO CallPointsAway").ok());
    const int added = list.Add("0004", "Sluice");
    // The table comes back before the result is compared. A failing QCOMPARE returns from the
    // function at once, and with the table still renamed the DELETE in init() would fail for the
    // tests that follow.
    QVERIFY(m_conn->runText("ALTER TABLE CallPointsAway RENAME TO CallPoints").ok());
    QCOMPARE(added, -1);
    model.refresh();
    // Although Add returned -1, the list keeps the row, so that a later Save can write it. The
    // group list differs here: it drops a row whose add failed.
    const int row = model.rowOfNumber("0004");
    QCOMPARE(row, model.rowCount() - 1);
    const QModelIndex index = model.index(row, CallPointModel::NameColumn);
    QCOMPARE(index.data().toString(), "Sluice");
    QCOMPARE(index.data(CallPointModel::StateRole).toInt(), int(RowSet::RowState::New));
    QVERIFY(index.data(Qt::FontRole).value<QFont>().italic());
    QVERIFY(!index.data(Qt::ToolTipRole).toString().isEmpty());

    // The table is back, so this Save inserts the pending row. The same index then reads the ID
    // the database assigned.
    QVERIFY2(list.Save(), qPrintable(list.lastError()));
    model.refreshMarks();
    QCOMPARE(index.data(CallPointModel::StateRole).toInt(), int(RowSet::RowState::Unchanged));
    QVERIFY(index.data(CallPointModel::IdRole).toInt() > 0);
}

void TestCallPointModel::onlyTheNameIsEditable()
{
    clsCallPoints list;
    list.Init(m_conn);
    QVERIFY(list.Load() > 0);
    CallPointModel model(list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy edited(&model, &CallPointModel::nameEdited);

    const QModelIndex number = model.index(0, CallPointModel::NumberColumn);
    QVERIFY(!(model.flags(number) & Qt::ItemIsEditable));
    // Flags only guide views; code can call setData() on a read-only cell, so the model itself has
    // to refuse and leave the value alone.
    QVERIFY(!model.setData(number, "0077"));
    QCOMPARE(number.data().toString(), "0001");

    const QModelIndex name = model.index(0, CallPointModel::NameColumn);
    QVERIFY(model.flags(name) & Qt::ItemIsEditable);
    // Cut to the column's 30 characters, as every write to the list is.
    QVERIFY(model.setData(name, QString(40, u'x')));
    QCOMPARE(name.data().toString(), QString(30, u'x'));
    // One signal in all: the accepted name edit sent it, and the refused write to the number
    // column sent none.
    QCOMPARE(edited.count(), 1);
}

// Runs under a QCoreApplication, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCallPointModel)
#include "tst_callpointmodel.moc"
