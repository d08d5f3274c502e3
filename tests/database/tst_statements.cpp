// The SQL Server statements keep the historical texts, with "?" where values
// used to be joined in; every statement exists for each engine it is run on.

#include "database/Statements.h"

#include <QTest>

// Qt Test stores column values in QVariant-like form, so the enum must be declared as a metatype
// before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Sql::Id)

class TestStatements : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sqlServerTexts_data();
    void sqlServerTexts();
    void everyEngineHasItsStatements();
    void valuesAreNeverJoined();
};

// Each row pairs a statement with its full SQL Server text. The comparison is exact, down to
// spaces, so the pieces joined here keep the double spaces that arise where one ends and the next
// begins with a blank.
void TestStatements::sqlServerTexts_data()
{
    // The values streamed into each row must follow the order of these two columns.
    QTest::addColumn<Sql::Id>("id");
    QTest::addColumn<QString>("expected");
    using Sql::Id;
    // The column list ends with a space and the next piece starts with one, so the finished text
    // has two blanks before VALUES.
    const QString qpInsert = QStringLiteral("INSERT INTO QuickPicks ") +
                             QStringLiteral("(QuickPickValue, QuickPickCode, QuickPickTimeFrom, QuickPickTimeTo, "
                                            "QuickPickDescription, QuickPickEnabled, QuickPickBuiltIn) ");
    QTest::addRow("create database") << Id::CreateDatabase << QStringLiteral("CREATE DATABASE Quorvel");
    // Seven columns are named and seven placeholders follow, to be bound in that order.
    QTest::addRow("quick pick row") << Id::InsertQuickPick
                                    << qpInsert + QStringLiteral(" VALUES (?, ?, ?, ?, ?, ?, ?)");
    QTest::addRow("group row") << Id::InsertCallPointGroup
                               << QStringLiteral("INSERT INTO CallPointGroups ") +
                                      QStringLiteral("(Name, StartRange, EndRange) ") +
                                      QStringLiteral(" VALUES (?, ?, ?)");
    // The version 1 is a fixed part of the text, so this statement takes no bound value.
    QTest::addRow("first settings row") << Id::InsertFirstSettings
                                        << QStringLiteral("INSERT INTO Settings ") +
                                               QStringLiteral("(DatabaseVersion) ") + QStringLiteral(" VALUES (1)");
    // TOP 1 limits the answer to one row even if the table holds several.
    QTest::addRow("read version") << Id::SelectDatabaseVersion
                                  << QStringLiteral("SELECT TOP 1 [DatabaseVersion] FROM [Settings]");
    QTest::addRow("widen names") << Id::WidenDisplayValue
                                 << QStringLiteral("ALTER TABLE [CallPoints] ALTER COLUMN [DisplayValue] varchar(30)");
    QTest::addRow("widen call point") << Id::WidenCallPoint
                                      << QStringLiteral(
                                             "ALTER TABLE [CallTransactions] ALTER COLUMN [CallPoint] varchar(30)");
    // The column allows NULL because SQL Server refuses to add a NOT NULL column without a default
    // to a table that already has rows. Its width of 20 is what the long password test in the
    // start-up checks goes beyond.
    QTest::addRow("add password") << Id::AddPassword
                                  << QStringLiteral("ALTER TABLE [Settings] ADD [Password] varchar(20) NULL");
    // There is no WHERE, so the value is written to every row of Settings.
    QTest::addRow("initial password") << Id::SetInitialPassword << QStringLiteral("UPDATE [Settings] SET [Password]=?");
    QTest::addRow("add backup path") << Id::AddBackupPath
                                     << QStringLiteral("ALTER TABLE [Settings] ADD [BackupPath] varchar(500) NULL");
    // ISNULL turns an unset password or path into an empty string, so the reader gets text in both
    // columns.
    QTest::addRow("admin settings")
        << Id::SelectAdminSettings
        << QStringLiteral("SELECT TOP 1 ISNULL([Password], '') as [Password], ISNULL([BackupPath], '') as [BackupPath] "
                          "FROM [Settings]");
    QTest::addRow("server time") << Id::ServerTime << QStringLiteral("SELECT GETDATE()");
    // Calls closed less than five seconds ago are loaded along with the open ones. At server time
    // 12:00:10 a closed call that ended at 12:00:06 is included and one that ended at 12:00:05 is
    // not. The limit and the returned time both come from the server's clock, so a station's own
    // clock plays no part.
    QTest::addRow("open calls") << Id::LoadOpenCalls
                                << QStringLiteral("SELECT *, GETDATE() AS [ServerDateTime] FROM CallTransactions ") +
                                       QStringLiteral("WHERE CallClosed = 0 OR (CallClosed = 1 AND CallEnd > "
                                                      "DATEADD(second, -5, GETDATE())) ") +
                                       QStringLiteral("ORDER BY [CallCode], [CallStart]");
    // Only open rows of the given point count, so earlier closed calls do not affect the answer.
    QTest::addRow("open row check") << Id::CountOpenCallsOfPoint
                                    << QStringLiteral("SELECT COUNT(*) FROM CallTransactions ") +
                                           QStringLiteral("WHERE CallPointCode = ? AND CallClosed = 0");
    QTest::addRow("call points") << Id::SelectCallPoints << QStringLiteral("SELECT * FROM CallPoints ORDER BY [Value]");
    QTest::addRow("remove call point") << Id::DeleteCallPoint << QStringLiteral("DELETE FROM CallPoints WHERE ID = ?");
    // The target path is bound like any other value, while the database name is fixed in the text.
    // The double blanks after TO and after NOINIT belong to the expected text.
    QTest::addRow("backup") << Id::BackupDatabase
                            << QStringLiteral("BACKUP DATABASE [Quorvel] TO  DISK = ? WITH NOFORMAT, NOINIT,  ") +
                                   QStringLiteral(
                                       "NAME = N'Quorvel-Full Database Backup', SKIP, NOREWIND, NOUNLOAD,  ") +
                                   QStringLiteral("STATS = 10");
    QTest::addRow("groups") << Id::SelectCallPointGroups
                            << QStringLiteral("SELECT * FROM CallPointGroups ORDER BY [StartRange]");
    QTest::addRow("remove group") << Id::DeleteCallPointGroup
                                  << QStringLiteral("DELETE FROM CallPointGroups WHERE ID = ?");
    QTest::addRow("activity row") << Id::InsertActivity
                                  << QStringLiteral(
                                         "INSERT INTO AppActivity ([Action], [Workstation], [TimeDateStamp]) ") +
                                         QStringLiteral("VALUES (?, ?, ?)");
}

// Runs once per row, so each differing statement is reported under its own row name.
void TestStatements::sqlServerTexts()
{
    QFETCH(Sql::Id, id);
    QFETCH(QString, expected);
    QCOMPARE(Sql::text(Engine::SqlServer, id), expected);
}

// Checks every id against lists of exceptions. SQL Server and SQLite are checked both ways: a
// listed id must have no text and any other must have one. PostgreSQL is checked one way: its
// exempt ids may be empty, but nothing requires it.
void TestStatements::everyEngineHasItsStatements()
{
    using Sql::Id;
    // SQLite widens by rebuilding its tables, and has no logins.
    const QList<Id> notOnSqlite{Id::WidenDisplayValue,  Id::WidenCallPoint,    Id::LoginExists,
                                Id::MakeCreateLogin,    Id::MakeAlterLogin,    Id::MakeGrantCreator,
                                Id::NotifyCallsChanged, Id::ListenCallsChanged, Id::LockCallPoints};
    // Change notices: PostgreSQL notifies, SQLite's stations read a counter, SQL Server's poll.
    // SQLite begins a writing transaction with a statement, the servers through their drivers.
    const QList<Id> onlyOnePlace{Id::NotifyCallsChanged, Id::ListenCallsChanged, Id::DataVersion, Id::BeginWrite,
                                 Id::SqliteFileOwner};
    // Ending the server process of a connection given up: only PostgreSQL's are watched.
    const QList<Id> serverProcesses{Id::EndServerProcess, Id::ServerProcessAlive};
    // The loop counts from 0 through kLastId, which needs ids without gaps and kLastId kept at the
    // last one. A new id is then covered at once, and a text missing for some engine fails here
    // until it is written or the id is listed.
    for (int i = 0; i <= int(Sql::kLastId); ++i) {
        const auto id = Id(i);
        // Comparing two booleans catches both mistakes. DataVersion, for example, is listed, so an
        // SQL Server text for it would fail just as an empty text for ServerTime would.
        QCOMPARE(Sql::text(Engine::SqlServer, id).isEmpty(), onlyOnePlace.contains(id) || serverProcesses.contains(id));
        // PostgreSQL is backed up by pg_dump.
        if (id != Id::MakeGrantCreator && id != Id::DataVersion && id != Id::BackupDatabase && id != Id::BeginWrite &&
            id != Id::SqliteFileOwner)
            QVERIFY2(!Sql::text(Engine::PostgreSql, id).isEmpty(), qPrintable(QString::number(i)));
        // The same two-way rule for SQLite: LoginExists must be empty, while BeginWrite, which the
        // servers do without, must have a text.
        QCOMPARE(Sql::text(Engine::Sqlite, id).isEmpty(), notOnSqlite.contains(id) || serverProcesses.contains(id));
    }
}

void TestStatements::valuesAreNeverJoined()
{
    // Each statement that takes values has exactly as many placeholders as the
    // caller binds; a joined value would show up as a missing placeholder.
    using Sql::Id;
    // Each number is the count of values to bind and holds for every engine that has the
    // statement. A statement that gains or loses a parameter needs its number changed here.
    const QList<QPair<Id, int>> counts{
        {Id::InsertQuickPick, 7},    {Id::InsertCallPointGroup, 3}, {Id::UpdateDatabaseVersion, 1},
        {Id::SetInitialPassword, 1}, {Id::StorePasswordHash, 1},    {Id::InsertActivity, 3},
        {Id::TableExists, 1},        {Id::ColumnExists, 2},         {Id::IndexExists, 1},
        {Id::ColumnWidth, 2},        {Id::LoginExists, 1},          {Id::MakeCreateLogin, 2},
        {Id::BackupDatabase, 1},     {Id::AddCallPointGroup, 3},    {Id::UpdateCallPointGroup, 4},
        {Id::DeleteCallPointGroup, 1}, {Id::SelectCallPointId, 1}};
    for (Engine engine : {Engine::SqlServer, Engine::PostgreSql, Engine::Sqlite}) {
        for (const auto &[id, n] : counts) {
            const QString sql = Sql::text(engine, id);
            // An empty text means the engine has no such statement, as with LoginExists on SQLite.
            // Whether that is allowed is decided in everyEngineHasItsStatements(), so it is passed
            // over here.
            if (sql.isEmpty())
                continue;
            // Every question mark in the text is counted, so one inside a quoted literal would
            // upset the number too.
            QCOMPARE(sql.count(u'?'), n);
        }
        // This text is built for a given number of call points and needs two placeholders for
        // each, so three points give six.
        QCOMPARE(Sql::insertCallPointsIfAbsent(engine, 3).count(u'?'), 6);
    }
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStatements)
#include "tst_statements.moc"
