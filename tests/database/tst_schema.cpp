// Creating the database and upgrading older ones, on the engine named by
// QUORVEL_TEST_ENGINE, against a real SQLite file or PostgreSQL server.

#include "PgServer.h"
#include "ScriptedPrompts.h"
#include "TestDatabases.h"
#include "database/PasswordHash.h"
#include "database/modDatabase.h"

#include <QSqlRecord>
#include <QTest>

using Sql::Id;

// Checks that a database can be created from nothing, brought up from older versions, and left
// alone once it is current. Each test begins without a database, builds one either through
// CreateDatabase or as an older version would have left it, and runs UpgradeDatabase on that same
// connection. The results are then read back with plain SQL and by asking the connection for
// tables, columns and indexes. Two further tests cover a step that fails half-way and the last
// step meeting call point numbers that are stored twice.
class TestSchema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void newDatabase();
    void upgradeToCurrent_data();
    void upgradeToCurrent();
    void currentVersionIsLeftAlone();
    void failedStepStopsTheUpgrade();
    void callPointNumberIndex_data();
    void callPointNumberIndex();

private:
    // A database as an older program left it: "none" without Settings, else at
    // the version given, optionally with part of the next step already done.
    std::unique_ptr<DbConnection> makeOldDatabase(int version, bool halfDone);
    std::unique_ptr<DbConnection> createEmpty();
    QStringList column(DbConnection &conn, const QString &sql);

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
};

void TestSchema::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
}

// Qt Test calls this before each test function and again before each data row, so no row sees the
// tables or version left by the one before.
void TestSchema::init()
{
    QVERIFY(m_db.dropDatabase());
}

// Turns each result row into one string with its columns joined by "|", so that a whole table
// compares as a list: the columns 0, 1, Current Month, 1, 1 become "0|1|Current Month|1|1". A NULL
// reads as an empty string. Statements without a result, such as CREATE TABLE, also go through
// here and give an empty list.
QStringList TestSchema::column(DbConnection &conn, const QString &sql)
{
    auto r = conn.runText(sql);
    // QVERIFY2 leaves its function with a plain return, which a function returning a list cannot
    // do, so it sits in a lambda. A failure is recorded, yet the code below still runs and the
    // caller carries on.
    [&] { QVERIFY2(r.ok(), qPrintable(r.error + QStringLiteral(": ") + sql)); }();
    QStringList values;
    while (r.query.next()) {
        QStringList row;
        for (int i = 0; i < r.query.record().count(); ++i)
            row << r.query.value(i).toString();
        values << row.join(u'|');
    }
    return values;
}

// Gives back the connection that created the database, before any upgrade has run on it. On
// failure it logs the reason and returns null, so callers must check the pointer before they use
// it.
std::unique_ptr<DbConnection> TestSchema::createEmpty()
{
    auto conn = m_db.connect(false);
    if (!conn->isOpen()) {
        qWarning().noquote() << "No connection to the server:" << conn->lastError();
        return nullptr;
    }
    const Status created = modDatabase::CreateDatabase(*conn, m_db.serverString());
    if (!created)
        qWarning().noquote() << "CreateDatabase failed:" << created.error;
    return created ? std::move(conn) : nullptr;
}

std::unique_ptr<DbConnection> TestSchema::makeOldDatabase(int version, bool halfDone)
{
    return m_db.createOldDatabase(version, QStringLiteral("quilmark"), halfDone);
}

// The password goes in as "QuilMark" and is verified further down in lower and upper case, which
// shows that case is dropped both when the hash is made and when it is checked.
void TestSchema::newDatabase()
{
    auto conn = createEmpty();
    QVERIFY(conn);
    ScriptedPrompts prompts;
    const auto result = modDatabase::UpgradeDatabase(*conn, &prompts, QStringLiteral("QuilMark"));
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.toVersion, modDatabase::kCurrentVersion);
    QCOMPARE(prompts.texts(), QStringList{modDatabase::updatedMessage()});
    // Taking the first prompt is possible because the comparison above has already ended the test
    // unless exactly one was shown.
    QCOMPARE(prompts.shown().first().icon, Prompts::Icon::Warning);

    for (const char *table :
         {"AppActivity", "CallPoints", "CallTransactions", "QuickPicks", "CallPointGroups", "Settings"})
        QVERIFY2(conn->tableExists(QString::fromLatin1(table)), table);
    for (const QString &index : Sql::version5IndexNames())
        QVERIFY2(conn->indexExists(index), qPrintable(index));

    // The expected list is put together from two parts: mid(0, 5) keeps the first five of the six
    // entries and drops the 6-hour one, then the 2-hour and 6-hour entries are appended. That
    // makes seven rows in QuickPickID order.
    QCOMPARE(
        column(*conn, QStringLiteral("SELECT QuickPickValue, QuickPickCode, QuickPickDescription, QuickPickEnabled, "
                                     "QuickPickBuiltIn FROM QuickPicks ORDER BY QuickPickID")),
        (QStringList{"0|0|Current Month|1|1", "0|1|Current Month|1|1", "5|1|The Past 5 Days|1|1",
                     "7|1|The Past 7 Days|1|1", "31|1|The Past 31 Days|1|1", "6|2|The Past 6 Hours|1|1"}
             .mid(0, 5) +
         QStringList{"2|2|The Past 2 Hours|1|1", "6|2|The Past 6 Hours|1|1"}));
    // Only the first row returned is looked at. Its times share the zero date and span that whole
    // day, from the zero date itself to 23:59:59.
    auto times = conn->runText(QStringLiteral("SELECT QuickPickTimeFrom, QuickPickTimeTo FROM QuickPicks"));
    QVERIFY(times.ok() && times.query.next());
    QCOMPARE(DbConnection::toDateTime(times.query.value(0)), zeroDate());
    QCOMPARE(DbConnection::toDateTime(times.query.value(1)), QDateTime(zeroDate().date(), QTime(23, 59, 59)));
    QCOMPARE(column(*conn, QStringLiteral("SELECT Name, StartRange, EndRange FROM CallPointGroups ORDER BY ID")),
             (QStringList{"West Wing|0|999", "East Wing|1000|1999"}));

    // The administrator password lives only as its hash, compared without regard to case.
    QCOMPARE(column(*conn, QStringLiteral("SELECT Password FROM Settings")), QStringList{QString()});
    // value(0) gives an empty string when there is no row, so a missing Settings row shows up as a
    // failed verification below and not as an index out of range.
    const QString hash = column(*conn, QStringLiteral("SELECT PasswordHash FROM Settings")).value(0);
    QVERIFY(PasswordHash::verify(QStringLiteral("quilmark"), hash));
    QVERIFY(PasswordHash::verify(QStringLiteral("QUILMARK"), hash));
    QVERIFY(!PasswordHash::verify(QStringLiteral("quilmar"), hash));
    QVERIFY(hash != PasswordHash::make(QStringLiteral("quilmark"))); // salted

    // Identity columns number the rows; a NULL where none is allowed is refused.
    QVERIFY(
        conn->run(Id::InsertActivity, {QStringLiteral("a"), QStringLiteral("w"), QDateTime::currentDateTime()}).ok());
    QVERIFY(
        conn->run(Id::InsertActivity, {QStringLiteral("b"), QStringLiteral("w"), QDateTime::currentDateTime()}).ok());
    // The numbers start at 1 because the database is new and nothing has been written to this
    // table before these two inserts.
    QCOMPARE(column(*conn, QStringLiteral("SELECT ID FROM AppActivity ORDER BY ID")), (QStringList{"1", "2"}));
    QVERIFY(!conn->run(Id::InsertActivity, {QVariant(), QStringLiteral("w"), QDateTime::currentDateTime()}).ok());
}

// Version 0 stands for a database without a Settings table. A half-done row already holds
// something the next step adds, so a step that adds it without looking first would fail on the
// duplicate.
void TestSchema::upgradeToCurrent_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("halfDone");
    QTest::addRow("no Settings table") << 0 << false;
    QTest::addRow("version 1") << 1 << false;
    QTest::addRow("version 2") << 2 << false;
    QTest::addRow("version 2, password column already added") << 2 << true;
    QTest::addRow("version 3, backup column already added") << 3 << true;
    QTest::addRow("version 4") << 4 << false;
    QTest::addRow("version 4, an index and the hash column there") << 4 << true;
}

void TestSchema::upgradeToCurrent()
{
    QFETCH(int, version);
    QFETCH(bool, halfDone);
    auto conn = makeOldDatabase(version, halfDone);
    QVERIFY(conn);
    // Written before the upgrade so that its survival can be checked afterwards. This needs
    // AppActivity to exist in every old database, the one without Settings included.
    QVERIFY(conn->run(Id::InsertActivity, {QStringLiteral("kept"), QStringLiteral("w"), QDateTime::currentDateTime()})
                .ok());

    ScriptedPrompts prompts;
    const auto result = modDatabase::UpgradeDatabase(*conn, &prompts, QStringLiteral("quilmark"));
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    // A database without Settings counts as version 1, so 0 and 1 both report 1, while 4 reports
    // 4.
    QCOMPARE(result.fromVersion, qMax(version, 1));
    QCOMPARE(modDatabase::DatabaseVersion(*conn), modDatabase::kCurrentVersion);
    // The user gets one message for the whole run, however many steps it took: starting from
    // version 1 shows no more than starting from 4.
    QCOMPARE(prompts.texts(), QStringList{modDatabase::updatedMessage()});

    // Names of 30 characters fit from version 2 on, and rows written before survive.
    QCOMPARE(conn->columnWidth(QStringLiteral("CallPoints"), QStringLiteral("DisplayValue")), 30);
    QCOMPARE(conn->columnWidth(QStringLiteral("CallTransactions"), QStringLiteral("CallPoint")), 30);
    QCOMPARE(column(*conn, QStringLiteral("SELECT Action FROM AppActivity")), QStringList{QStringLiteral("kept")});
    for (const QString &index : Sql::version5IndexNames())
        QVERIFY2(conn->indexExists(index), qPrintable(index));
    QVERIFY(conn->indexExists(Sql::callPointNumberIndexName()));
    QVERIFY(conn->columnExists(QStringLiteral("Settings"), QStringLiteral("BoardPasswordHash")));
    const QString hash = column(*conn, QStringLiteral("SELECT PasswordHash FROM Settings")).value(0);
    QVERIFY(PasswordHash::verify(QStringLiteral("Quilmark"), hash));
    // The database without Settings has to gain its row, and the others must not be given a second
    // one.
    QCOMPARE(column(*conn, QStringLiteral("SELECT COUNT(*) FROM Settings")), QStringList{QStringLiteral("1")});
}

// The second run is handed another password on purpose. Hashes are salted, so even hashing the old
// password again would change the stored text; an equal row therefore proves that the upgrade did
// not write a new hash.
void TestSchema::currentVersionIsLeftAlone()
{
    auto conn = createEmpty();
    QVERIFY(conn);
    QCOMPARE(modDatabase::UpgradeDatabase(*conn, nullptr, QStringLiteral("quilmark")).error, QString());
    const QStringList before = column(*conn, QStringLiteral("SELECT DatabaseVersion, PasswordHash FROM Settings"));

    ScriptedPrompts prompts;
    const auto again = modDatabase::UpgradeDatabase(*conn, &prompts, QStringLiteral("other"));
    QVERIFY(!again.changed);
    QCOMPARE(again.fromVersion, modDatabase::kCurrentVersion);
    QVERIFY(prompts.shown().isEmpty());
    QCOMPARE(column(*conn, QStringLiteral("SELECT DatabaseVersion, PasswordHash FROM Settings")), before);
}

void TestSchema::failedStepStopsTheUpgrade()
{
    // A table holding the name of a version-5 index makes that step's CREATE INDEX fail on every engine.
    auto conn = makeOldDatabase(3, false);
    QVERIFY(conn);
    column(*conn, QStringLiteral("CREATE TABLE IX_CallTransactions_Start (Blocker integer)"));

    ScriptedPrompts prompts;
    const auto stopped = modDatabase::UpgradeDatabase(*conn, &prompts, QStringLiteral("quilmark"));
    QVERIFY(!stopped.ok());
    QVERIFY2(stopped.error.contains(QStringLiteral("IX_CallTransactions_Start"), Qt::CaseInsensitive),
             qPrintable(stopped.error));
    // Step 4 finished and stays; step 5 left nothing behind, and the user is not told.
    QCOMPARE(stopped.fromVersion, 3);
    QCOMPARE(stopped.toVersion, 4);
    QVERIFY(stopped.changed);
    QCOMPARE(modDatabase::DatabaseVersion(*conn), 4);
    QVERIFY(conn->columnExists(QStringLiteral("Settings"), QStringLiteral("BackupPath")));
    QVERIFY(!conn->indexExists(QStringLiteral("IX_CallTransactions_Open")));
    QVERIFY(prompts.shown().isEmpty());

    // With the obstacle gone the next start finishes the upgrade.
    column(*conn, QStringLiteral("DROP TABLE IX_CallTransactions_Start"));
    const auto finished = modDatabase::UpgradeDatabase(*conn, &prompts, QStringLiteral("quilmark"));
    QCOMPARE(finished.error, QString());
    // The second run starts from the stored version 4, so the finished step is not repeated.
    QCOMPARE(finished.fromVersion, 4);
    QCOMPARE(modDatabase::DatabaseVersion(*conn), modDatabase::kCurrentVersion);
    for (const QString &index : Sql::version5IndexNames())
        QVERIFY2(conn->indexExists(index), qPrintable(index));
}

void TestSchema::callPointNumberIndex_data()
{
    QTest::addColumn<bool>("repeated");
    QTest::addRow("every number once") << false;
    // An old site's table that holds a number twice must still upgrade and keep both rows.
    QTest::addRow("a number stored twice") << true;
}

void TestSchema::callPointNumberIndex()
{
    QFETCH(bool, repeated);
    // A version-5 database, as the program before this step left it.
    auto conn = createEmpty();
    QVERIFY(conn);
    QCOMPARE(modDatabase::UpgradeDatabase(*conn, nullptr, QStringLiteral("quilmark")).error, QString());
    // Undoes the last step by hand. The index has to go as well as the version number, because
    // while it exists it would refuse the repeated number inserted below.
    column(*conn, QStringLiteral("DROP INDEX IX_CallPoints_Value"));
    QVERIFY(conn->run(Id::UpdateDatabaseVersion, {5}).ok());
    QVERIFY(conn->run(Id::InsertCallPoint, {QStringLiteral("0001"), QStringLiteral("Bed 1")}).ok());
    if (repeated)
        QVERIFY(conn->run(Id::InsertCallPoint, {QStringLiteral("0001"), QStringLiteral("Bed 1 again")}).ok());

    const auto result = modDatabase::UpgradeDatabase(*conn, nullptr, QStringLiteral("quilmark"));
    QCOMPARE(result.error, QString());
    QCOMPARE(result.fromVersion, 5);
    QCOMPARE(modDatabase::DatabaseVersion(*conn), modDatabase::kCurrentVersion);
    QVERIFY(conn->indexExists(Sql::callPointNumberIndexName()));
    // Counted before the insert below, which adds a third row when the number was already
    // repeated.
    QCOMPARE(m_db.toolQuery(QStringLiteral("SELECT COUNT(*) FROM CallPoints")), repeated ? "2" : "1");
    // Where the table allowed it the index holds the rule itself: a plain second insert fails.
    QCOMPARE(conn->run(Id::InsertCallPoint, {QStringLiteral("0001"), QStringLiteral("Bed 1 twice")}).ok(), repeated);
}

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
