// The row set's failures, on the engine named by QUORVEL_TEST_ENGINE against a
// real SQLite file or PostgreSQL server: each comes back with its text, and the
// owning list reads the same text as its last error.

#include "TestDatabases.h"
#include "database/RowSet.h"
#include "database/modDatabase.h"

#include <QTest>

namespace {

// Runs each way a row set can fail against a real database and checks that the failure is told
// twice in the same words. One data-driven test gives every case a CallPoints table with a single
// fresh row, brings the row set to the state the case needs, and provokes one failing call. Its
// status must be false and carry the expected text, which the row set must then repeat as its last
// error. The cases share one database and connection, so a case that changes the schema has to put
// it back.
enum class Failure {
    NoConnection,
    MissingTable,
    AppendBeforeLoad,
    RemoveOutOfRange,
    NoCurrentRow,
    UnknownColumn,
    RowDeletedMeanwhile
};

// Insert and update write the same two columns; ID is left out because the database numbers the
// rows itself.
RowSet::Definition callPoints()
{
    const QStringList written{QStringLiteral("Value"), QStringLiteral("DisplayValue")};
    return {QStringLiteral("CallPoints"), QStringLiteral("ID"),
            Sql::Id::InsertCallPoint,     written,
            Sql::Id::UpdateCallPoint,     written};
}

} // namespace

// Test data columns hold their values through Qt's meta-type system. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Failure)

class TestRowSet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void failures_data();
    void failures();

private:
    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
};

void TestRowSet::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QVERIFY(m_db.dropDatabase());
    auto server = m_db.connect(false);
    QVERIFY2(server->isOpen(), qPrintable(server->lastError()));
    QCOMPARE(modDatabase::CreateDatabase(*server, m_db.serverString()).error, QString());
    server.reset();
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));
}

void TestRowSet::failures_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("says");
    QTest::addRow("load without a connection") << Failure::NoConnection << "No database connection";
    QTest::addRow("load from a missing table") << Failure::MissingTable << "CallPoints";
    QTest::addRow("append before a load") << Failure::AppendBeforeLoad << "has not been loaded";
    QTest::addRow("remove a row out of range") << Failure::RemoveOutOfRange << "Row 1 is not in the list";
    QTest::addRow("set without a current row") << Failure::NoCurrentRow << "no current row";
    QTest::addRow("set an unknown column") << Failure::UnknownColumn << "has no column Colour";
    QTest::addRow("save a row deleted meanwhile") << Failure::RowDeletedMeanwhile << "is no longer in CallPoints";
}

void TestRowSet::failures()
{
    QFETCH(Failure, failure);
    QFETCH(QString, says);
    QVERIFY(m_conn->runText("DELETE FROM CallPoints").ok());
    auto inserted =
        m_conn->runText("INSERT INTO CallPoints (Value, DisplayValue) VALUES ('0007', 'Ward') RETURNING ID");
    QVERIFY2(inserted.ok() && inserted.query.next(), qPrintable(inserted.error));
    const int id = inserted.query.value(0).toInt();
    // Ends the RETURNING statement while it may still be active; on SQLite an active statement can
    // keep the table locked against the later ALTER TABLE.
    inserted.query.finish();

    RowSet rows(callPoints());
    if (failure != Failure::NoConnection)
        rows.setConnection(m_conn);
    // Four cases load successfully here. MissingTable passes this test but is held back by the
    // next condition, since its own load is the one that must fail.
    const bool loads = failure != Failure::NoConnection && failure != Failure::AppendBeforeLoad;
    if (loads && failure != Failure::MissingTable)
        QVERIFY2(rows.load(Sql::Id::SelectCallPoints).ok(), qPrintable(rows.lastError()));

    Status status;
    switch (failure) {
    case Failure::NoConnection:
        status = rows.load(Sql::Id::SelectCallPoints);
        break;
    case Failure::MissingTable:
        QVERIFY(m_conn->runText("ALTER TABLE CallPoints RENAME TO CallPointsAway").ok());
        status = rows.load(Sql::Id::SelectCallPoints);
        // The name is restored before the status is judged at the end, so a wrong message cannot
        // leave later cases without their table.
        QVERIFY(m_conn->runText("ALTER TABLE CallPointsAway RENAME TO CallPoints").ok());
        break;
    case Failure::AppendBeforeLoad:
        status = rows.appendRow().status();
        break;
    case Failure::RemoveOutOfRange:
        // Rows count from 0 and one is loaded, so 1 is the first index past the end.
        status = rows.removeAt(1);
        break;
    case Failure::NoCurrentRow:
        rows.setCurrentIndex(-1);
        status = rows.setValue(u"DisplayValue", QStringLiteral("Lounge"));
        break;
    case Failure::UnknownColumn:
        status = rows.setValue(u"Colour", QStringLiteral("blue"));
        break;
    case Failure::RowDeletedMeanwhile:
        QVERIFY(rows.setValue(u"DisplayValue", QStringLiteral("Lounge")).ok());
        // Deletes the row behind the row set's back, so the edit made above has no row left to
        // update.
        QVERIFY(m_conn->run(Sql::Id::DeleteCallPoint, {id}).ok());
        status = rows.save();
        // A failed save must keep the edit pending rather than drop it.
        QVERIFY(rows.hasPendingRows());
        break;
    }
    QVERIFY(!status.ok());
    QVERIFY(!status);
    // PostgreSQL folds unquoted names to lower case, so its message says "callpoints".
    QVERIFY2(status.error.contains(says, Qt::CaseInsensitive), qPrintable(status.error));
    QCOMPARE(rows.lastError(), status.error);
}

QTEST_GUILESS_MAIN(TestRowSet)
#include "tst_rowset.moc"
