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

QString runAll(DbConnection &conn, std::initializer_list<Id> ids)
{
    for (Id id : ids) {
        const auto r = conn.run(id);
        if (!r.ok())
            return r.error;
    }
    return {};
}

// The two times of the built-in quick picks, on the zero date as the server's base date.
QDateTime baseTime(int h, int m, int s)
{
    return QDateTime(zeroDate().date(), QTime(h, m, s));
}

// One upgrade step: its work runs in a transaction with the version update, so
// a failure leaves the version where it was.
QString runStep(DbConnection &conn, int toVersion, const std::function<QString()> &work)
{
    const bool inTransaction = conn.transaction();
    QString error = work();
    if (error.isEmpty()) {
        const auto r = conn.run(Id::UpdateDatabaseVersion, {toVersion});
        error = r.error;
    }
    if (error.isEmpty() && inTransaction && !conn.commit())
        error = conn.database().lastError().text();
    if (!error.isEmpty() && inTransaction)
        conn.rollback();
    return error;
}

QString widenNames(DbConnection &conn)
{
    if (conn.engine() != Engine::Sqlite)
        return runAll(conn, {Id::WidenDisplayValue, Id::WidenCallPoint});
    // SQLite keeps declared widths only in the table's definition: rebuild a table still narrow.
    const QStringList statements = Sql::sqliteWidenStatements();
    const bool points = conn.columnWidth(QStringLiteral("CallPoints"), QStringLiteral("DisplayValue")) != 30;
    const bool calls = conn.columnWidth(QStringLiteral("CallTransactions"), QStringLiteral("CallPoint")) != 30;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        if ((i < 4 && !points) || (i >= 4 && !calls))
            continue;
        const auto r = conn.runText(statements[i]);
        if (!r.ok())
            return r.error;
    }
    return {};
}

QString addColumnIfMissing(DbConnection &conn, const QString &column, Id add)
{
    if (conn.columnExists(QStringLiteral("Settings"), column))
        return {};
    return conn.run(add).error;
}

QString version5(DbConnection &conn)
{
    const QStringList names = Sql::version5IndexNames();
    const Id creators[] = {Id::IndexOpenCalls, Id::IndexCallStart, Id::IndexCallPointOpen, Id::IndexActivityTime};
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (conn.indexExists(names[i]))
            continue;
        if (const auto r = conn.run(creators[i]); !r.ok())
            return r.error;
    }
    if (QString e = addColumnIfMissing(conn, QStringLiteral("PasswordHash"), Id::AddPasswordHash); !e.isEmpty())
        return e;
    auto current = conn.run(Id::SelectPasswordForHash);
    if (!current.ok())
        return current.error;
    const QString password = current.query.next() ? current.query.value(0).toString() : QString();
    current.query.finish();
    if (password.isEmpty())
        return {}; // already hashed, or never set
    return conn.run(Id::StorePasswordHash, {PasswordHash::make(password)}).error;
}

} // namespace

QString updatedMessage()
{
    return QStringLiteral("The ") + productName() + QStringLiteral(" Database has been updated. Please restart ") +
           productName() + QStringLiteral(" now.");
}

QString CreateAppActivityTable(DbConnection &conn)
{
    return conn.run(Id::CreateAppActivity).error;
}

QString CreateCallPointsTable(DbConnection &conn)
{
    return conn.run(Id::CreateCallPoints).error;
}

QString CreateCallTransactionsTable(DbConnection &conn)
{
    return conn.run(Id::CreateCallTransactions).error;
}

QString CreateQuickPicksTable(DbConnection &conn)
{
    if (QString e = conn.run(Id::CreateQuickPicks).error; !e.isEmpty())
        return e;
    struct Pick
    {
        int value;
        int code;
        const char16_t *description;
    };
    const Pick picks[] = {{0, 0, u"Current Month"},   {0, 1, u"Current Month"},     {5, 1, u"The Past 5 Days"},
                          {7, 1, u"The Past 7 Days"}, {31, 1, u"The Past 31 Days"}, {2, 2, u"The Past 2 Hours"},
                          {6, 2, u"The Past 6 Hours"}};
    for (const Pick &p : picks) {
        const auto r = conn.run(Id::InsertQuickPick, {p.value, p.code, baseTime(0, 0, 0), baseTime(23, 59, 59),
                                                      QString::fromUtf16(p.description), 1, 1});
        if (!r.ok())
            return r.error;
    }
    return {};
}

QString CreateCallPointGroupsTable(DbConnection &conn)
{
    if (QString e = conn.run(Id::CreateCallPointGroups).error; !e.isEmpty())
        return e;
    if (QString e = conn.run(Id::InsertCallPointGroup, {QStringLiteral("West Wing"), 0, 999}).error; !e.isEmpty())
        return e;
    return conn.run(Id::InsertCallPointGroup, {QStringLiteral("East Wing"), 1000, 1999}).error;
}

QString CreateSettingsTable(DbConnection &conn)
{
    return runAll(conn, {Id::CreateSettings, Id::InsertFirstSettings});
}

QString CreateDatabase(DbConnection &conn, const QString &serverConnectionString)
{
    if (QString e = conn.run(Id::CreateDatabase).error; !e.isEmpty())
        return e;
    conn.close();
    QString catalogString = serverConnectionString;
    if (!catalogString.endsWith(u';'))
        catalogString += u';';
    conn.setConnectionString(catalogString + QStringLiteral("Initial Catalog=Quorvel"));
    if (!conn.open())
        return conn.lastError();
    for (auto create : {CreateAppActivityTable, CreateCallPointsTable, CreateCallTransactionsTable,
                        CreateQuickPicksTable, CreateCallPointGroupsTable}) {
        if (QString e = create(conn); !e.isEmpty())
            return e;
    }
    return {};
}

int DatabaseVersion(DbConnection &conn)
{
    auto r = conn.run(Id::SelectDatabaseVersion);
    if (!r.ok() || !r.query.next())
        return -1;
    return r.query.value(0).toInt();
}

UpgradeResult UpgradeDatabase(DbConnection &conn, Prompts *prompts, const QString &initialAdminPassword)
{
    UpgradeResult result;
    auto stop = [&](const QString &error) {
        result.error = error;
        qCWarning(lcSchema).noquote() << "The schema upgrade stopped at version" << result.toVersion << ":" << error;
        return result;
    };

    if (!conn.tableExists(QStringLiteral("Settings"))) {
        if (QString e = CreateSettingsTable(conn); !e.isEmpty())
            return stop(e);
    }
    auto read = conn.run(Id::SelectDatabaseVersion);
    if (!read.ok())
        return stop(read.error);
    if (!read.query.next()) {
        // A Settings table without its row was left by a failed creation: give it the row now.
        read.query.finish();
        if (QString e = conn.run(Id::InsertFirstSettings).error; !e.isEmpty())
            return stop(e);
        result.fromVersion = 1;
    } else {
        result.fromVersion = read.query.value(0).toInt();
        read.query.finish();
    }
    result.toVersion = result.fromVersion;

    struct Step
    {
        int from;
        std::function<QString()> work;
    };
    const Step steps[] = {
        {1, [&] { return widenNames(conn); }},
        {2,
         [&] {
             if (QString e = addColumnIfMissing(conn, QStringLiteral("Password"), Id::AddPassword); !e.isEmpty())
                 return e;
             // The initial password goes straight to its hash: the Password column is only
             // 20 wide, and a longer setting must not stop the upgrade here.
             if (QString e = addColumnIfMissing(conn, QStringLiteral("PasswordHash"), Id::AddPasswordHash);
                 !e.isEmpty())
                 return e;
             return conn.run(Id::StorePasswordHash, {PasswordHash::make(initialAdminPassword)}).error;
         }},
        {3, [&] { return addColumnIfMissing(conn, QStringLiteral("BackupPath"), Id::AddBackupPath); }},
        {4, [&] { return version5(conn); }},
    };
    for (const Step &step : steps) {
        if (result.toVersion != step.from)
            continue;
        if (QString e = runStep(conn, step.from + 1, step.work); !e.isEmpty())
            return stop(e);
        result.toVersion = step.from + 1;
        result.changed = true;
    }

    if (result.changed && prompts)
        prompts->message(updatedMessage(), {}, Prompts::Icon::Warning);
    return result;
}

} // namespace modDatabase
