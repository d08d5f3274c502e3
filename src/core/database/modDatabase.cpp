/*
 * Creates the tables with their default rows and raises an older schema step by step, running
 * statements by Id through one DbConnection and handing back the first failure as a Status.
 * CreateDatabase leaves out the Settings table; UpgradeDatabase makes it when missing, so a new
 * database needs both, in that order. The version stored in Settings selects the first step, and
 * runStep ties each step's work to the update of that version.
 */
#include "modDatabase.h"

#include "PasswordHash.h"
#include "platform/Prompts.h"
#include "settings/Product.h"

#include <QLoggingCategory>
#include <QSqlError>

#include <functional>

namespace modDatabase {
namespace {

Q_LOGGING_CATEGORY(lcSchema, "quorvel.schema")

using Sql::Id;

// Stops at the first failure. Statements already run are not undone here; that is left to a
// transaction of the caller.
Status runAll(DbConnection &conn, std::initializer_list<Id> ids)
{
    for (Id id : ids) {
        if (Status s = conn.run(id); !s)
            return s;
    }
    return Status::success();
}

// The two times of the built-in quick picks, on the zero date as the server's base date.
QDateTime baseTime(int h, int m, int s)
{
    return QDateTime(zeroDate().date(), QTime(h, m, s));
}

// One upgrade step: its work runs in a transaction with the version update, so
// a failure leaves the version where it was.
Status runStep(DbConnection &conn, int toVersion, const std::function<Status()> &work)
{
    // The work runs even when no transaction could be started; commit and rollback are then
    // skipped.
    const bool inTransaction = conn.transaction();
    Status status = work();
    // The version is written last and only after the work succeeded, so a failed step is tried
    // again at the next upgrade.
    if (status)
        status = conn.run(Id::UpdateDatabaseVersion, {toVersion});
    // A failed commit turns the success into a failure, which then also takes the rollback below.
    if (status && inTransaction && !conn.commit())
        status = Status::failure(conn.database().lastError().text());
    if (!status && inTransaction)
        conn.rollback();
    return status;
}

Status widenNames(DbConnection &conn)
{
    // The other engines widen both columns in place, without looking at the present width first.
    if (conn.engine() != Engine::Sqlite)
        return runAll(conn, {Id::WidenDisplayValue, Id::WidenCallPoint});
    // SQLite keeps declared widths only in the table's definition: rebuild a table still narrow.
    const QStringList statements = Sql::sqliteWidenStatements();
    // Any width other than 30 counts as still to be rebuilt, not just a smaller one.
    const bool points = conn.columnWidth(QStringLiteral("CallPoints"), QStringLiteral("DisplayValue")) != 30;
    const bool calls = conn.columnWidth(QStringLiteral("CallTransactions"), QStringLiteral("CallPoint")) != 30;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        // Statements 0 to 3 belong to CallPoints and those from 4 on to CallTransactions. When
        // only CallTransactions needs the change, the first four are skipped. The list in Sql must
        // keep this split.
        if ((i < 4 && !points) || (i >= 4 && !calls))
            continue;
        if (Status s = conn.runText(statements[i]); !s)
            return s;
    }
    return Status::success();
}

// Looks in the Settings table only. A column of that name counts as done, whatever its type or
// width.
Status addColumnIfMissing(DbConnection &conn, const QString &column, Id add)
{
    if (conn.columnExists(QStringLiteral("Settings"), column))
        return Status::success();
    return conn.run(add);
}

Status version5(DbConnection &conn)
{
    const QStringList names = Sql::version5IndexNames();
    // Paired by position with version5IndexNames(): both lists need the same order and length, or
    // an index would be looked up under one name and created as another.
    const Id creators[] = {Id::IndexOpenCalls, Id::IndexCallStart, Id::IndexCallPointOpen, Id::IndexActivityTime};
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (conn.indexExists(names[i]))
            continue;
        if (Status s = conn.run(creators[i]); !s)
            return s;
    }
    if (Status s = addColumnIfMissing(conn, QStringLiteral("PasswordHash"), Id::AddPasswordHash); !s)
        return s;
    auto current = conn.run(Id::SelectPasswordForHash);
    if (!current.ok())
        return current;
    // No row and an empty value are treated alike: both end the step without storing a hash.
    const QString password = current.query.next() ? current.query.value(0).toString() : QString();
    // The read is finished before the update below, so no open result set is left on the
    // connection while it writes.
    current.query.finish();
    if (password.isEmpty())
        return Status::success(); // already hashed, or never set
    return conn.run(Id::StorePasswordHash, {PasswordHash::make(password)});
}

// A call point number at most once. A table that holds a number twice already
// keeps working: it gets the same index without the rule, for the adders'
// look-ups, and the numbers are logged for the administrator to tidy. Adders
// never rely on the index alone (see clsCallPoints::Save).
Status version6(DbConnection &conn)
{
    // An index found under this name ends the step without counting repeated numbers again.
    if (conn.indexExists(Sql::callPointNumberIndexName()))
        return Status::success();
    auto repeated = conn.run(Id::CountRepeatedCallPoints);
    if (!repeated.ok())
        return repeated;
    const int numbers = repeated.query.next() ? repeated.query.value(0).toInt() : 0;
    repeated.query.finish();
    if (numbers == 0)
        return conn.run(Id::IndexCallPointNumber);
    qCWarning(lcSchema).noquote() << numbers
                                  << "call point numbers are stored more than once; the index on the numbers is "
                                     "made without the rule that a number is there once";
    return conn.run(Id::IndexCallPointLookup);
}

} // namespace

QString updatedMessage()
{
    return QStringLiteral("The ") + productName() + QStringLiteral(" Database has been updated. Please restart ") +
           productName() + QStringLiteral(" now.");
}

Status CreateAppActivityTable(DbConnection &conn)
{
    return conn.run(Id::CreateAppActivity);
}

Status CreateCallPointsTable(DbConnection &conn)
{
    return conn.run(Id::CreateCallPoints);
}

Status CreateCallTransactionsTable(DbConnection &conn)
{
    return conn.run(Id::CreateCallTransactions);
}

Status CreateQuickPicksTable(DbConnection &conn)
{
    if (Status s = conn.run(Id::CreateQuickPicks); !s)
        return s;
    struct Pick
    {
        int value;
        int code;
        const char16_t *description;
    };
    // By the descriptions, code 1 goes with a number of days and code 2 with a number of hours, as
    // in {31, 1} and {2, 2}. The value 0 is the current month, entered under both code 0 and code
    // 1.
    const Pick picks[] = {{0, 0, u"Current Month"},   {0, 1, u"Current Month"},     {5, 1, u"The Past 5 Days"},
                          {7, 1, u"The Past 7 Days"}, {31, 1, u"The Past 31 Days"}, {2, 2, u"The Past 2 Hours"},
                          {6, 2, u"The Past 6 Hours"}};
    for (const Pick &p : picks) {
        // Every pick gets the same two times, 00:00:00 and 23:59:59; only value, code and
        // description differ.
        Status s = conn.run(Id::InsertQuickPick, {p.value, p.code, baseTime(0, 0, 0), baseTime(23, 59, 59),
                                                  QString::fromUtf16(p.description), 1, 1});
        if (!s)
            return s;
    }
    return Status::success();
}

Status CreateCallPointGroupsTable(DbConnection &conn)
{
    if (Status s = conn.run(Id::CreateCallPointGroups); !s)
        return s;
    // The two default groups adjoin without overlapping: 0 to 999, then 1000 to 1999.
    if (Status s = conn.run(Id::InsertCallPointGroup, {QStringLiteral("West Wing"), 0, 999}); !s)
        return s;
    return conn.run(Id::InsertCallPointGroup, {QStringLiteral("East Wing"), 1000, 1999});
}

Status CreateSettingsTable(DbConnection &conn)
{
    return runAll(conn, {Id::CreateSettings, Id::InsertFirstSettings});
}

Status CreateDatabase(DbConnection &conn, const QString &serverConnectionString)
{
    if (Status s = conn.run(Id::CreateDatabase); !s)
        return s;
    conn.close();
    QString catalogString = serverConnectionString;
    // Without the separator the catalog would run into the last element: "Data Source=S" has to
    // become "Data Source=S;Initial Catalog=Quorvel".
    if (!catalogString.endsWith(u';'))
        catalogString += u';';
    conn.setConnectionString(catalogString + QStringLiteral("Initial Catalog=Quorvel"));
    if (!conn.open())
        return Status::failure(conn.lastError());
    // A failure here leaves the new database and the tables made so far in place, with conn open
    // on the new catalog.
    for (auto create : {CreateAppActivityTable, CreateCallPointsTable, CreateCallTransactionsTable,
                        CreateQuickPicksTable, CreateCallPointGroupsTable}) {
        if (Status s = create(conn); !s)
            return s;
    }
    return Status::success();
}

int DatabaseVersion(DbConnection &conn)
{
    auto r = conn.run(Id::SelectDatabaseVersion);
    // A failed query and a Settings table without a row both give -1.
    if (!r.ok() || !r.query.next())
        return -1;
    return r.query.value(0).toInt();
}

UpgradeResult UpgradeDatabase(DbConnection &conn, Prompts *prompts, const QString &initialAdminPassword)
{
    UpgradeResult result;
    // Returns a copy of result with the versions reached so far. A stop before the stored version
    // is known reports both versions as 0.
    auto stop = [&](const Status &failed) {
        result.error = failed.error;
        qCWarning(lcSchema).noquote() << "The schema upgrade stopped at version" << result.toVersion << ":"
                                      << result.error;
        return result;
    };

    if (!conn.tableExists(QStringLiteral("Settings"))) {
        if (Status s = CreateSettingsTable(conn); !s)
            return stop(s);
    }
    auto read = conn.run(Id::SelectDatabaseVersion);
    if (!read.ok())
        return stop(read);
    if (!read.query.next()) {
        // A Settings table without its row was left by a failed creation: give it the row now.
        read.query.finish();
        if (Status s = conn.run(Id::InsertFirstSettings); !s)
            return stop(s);
        // The new row is not read back: 1 has to match the version that InsertFirstSettings
        // stores, or the steps start at the wrong place.
        result.fromVersion = 1;
    } else {
        result.fromVersion = read.query.value(0).toInt();
        read.query.finish();
    }
    result.toVersion = result.fromVersion;

    struct Step
    {
        int from;
        std::function<Status()> work;
    };
    // Keep the steps in ascending order without gaps: the loop passes over them once, and each
    // must find the version the one before it left. The last one leads to kCurrentVersion.
    const Step steps[] = {
        {1, [&] { return widenNames(conn); }},
        {2,
         [&] {
             if (Status s = addColumnIfMissing(conn, QStringLiteral("Password"), Id::AddPassword); !s)
                 return s;
             // The initial password goes straight to its hash: the Password column is only
             // 20 wide, and a longer setting must not stop the upgrade here.
             if (Status s = addColumnIfMissing(conn, QStringLiteral("PasswordHash"), Id::AddPasswordHash); !s)
                 return s;
             // The conversion to Status gives this return the same type as the ones above, which
             // the lambda's deduced return type requires.
             return Status(conn.run(Id::StorePasswordHash, {PasswordHash::make(initialAdminPassword)}));
         }},
        {3, [&] { return addColumnIfMissing(conn, QStringLiteral("BackupPath"), Id::AddBackupPath); }},
        {4, [&] { return version5(conn); }},
        {5, [&] { return version6(conn); }},
        {6, [&] { return addColumnIfMissing(conn, QStringLiteral("BoardPasswordHash"), Id::AddBoardPasswordHash); }},
    };
    for (const Step &step : steps) {
        // A stored 4 skips the first three steps, then runs 4, 5 and 6 and ends at 7. A version
        // that matches no step, such as 7, leaves the database unchanged and gives no error.
        if (result.toVersion != step.from)
            continue;
        if (Status s = runStep(conn, step.from + 1, step.work); !s)
            return stop(s);
        // Moved on only after the step succeeded, so a later stop reports the last finished
        // version.
        result.toVersion = step.from + 1;
        result.changed = true;
    }

    // Reached only when no step failed: an upgrade that stops half-way returns earlier, without
    // this message, even if some steps were done.
    if (result.changed && prompts)
        prompts->message(updatedMessage(), {}, Prompts::Icon::Warning);
    return result;
}

} // namespace modDatabase
