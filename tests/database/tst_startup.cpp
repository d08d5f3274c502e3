// The database steps of start-up on the engine named by QUORVEL_TEST_ENGINE:
// data link file, connection, the question before creating, upgrade, and the
// database-wide settings read at the end.

#include "ScriptedPrompts.h"
#include "TestDatabases.h"
#include "database/PasswordHash.h"
#include "database/StationDatabase.h"
#include "database/cls_UDL.h"
#include "database/modDatabase.h"

#include <QFile>
#include <QTest>

namespace {
// The full wording is repeated here on purpose of an exact comparison: a change to the question's
// text has to be made in both places.
const QString kCreateQuestion =
    QStringLiteral("The specified Server could be contacted but the 'Quorvel' database cannot be found. Would you like "
                   "to create a new 'Quorvel' database now?");

// Counts the attempts announced while waiting for a server. The tests want zero, which shows that
// start-up got its answer, or its error, without entering the wait.
struct CountingObserver : ServerWaitObserver
{
    int attempts{0};
    void attemptStarted(int, int, const QString &, const QString &) override { ++attempts; }
    void countdown(int, int, const QString &) override {}
    void finished(bool, bool) override {}
};
} // namespace

// The tests share one TestDatabase, started once, while init() drops the database before each test
// function and each data row. Every case therefore begins without a database and none depends on
// the order of the others.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void missingDataLinkFile();
    void wizardWritesTheFile();
    void missingDatabase_data();
    void missingDatabase();
    void secondStartAsksNothing();
    void unknownProvider();
    void longInitialAdminPassword();
    void unusableDataSource_data();
    void unusableDataSource();

private:
    // Runs one complete start-up on a StationDatabase of its own, so two calls in a test behave
    // like two separate starts of the station.
    StationDatabase::StartupResult open(ScriptedPrompts &prompts, StationDatabase::StartupOptions options,
                                        CountingObserver *observer = nullptr);

    // The engine is picked when the test object is built; nothing may use the database before
    // initTestCase() has started it.
    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
};

void TestStartup::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
}

// This also runs ahead of the very first test, so dropping has to succeed when there is no
// database yet.
void TestStartup::init()
{
    QVERIFY(m_db.dropDatabase());
}

StationDatabase::StartupResult TestStartup::open(ScriptedPrompts &prompts, StationDatabase::StartupOptions options,
                                                 CountingObserver *observer)
{
    // The object is destroyed on return. What the tests check afterwards is the returned result
    // and what a separate connection sees.
    StationDatabase db;
    db.setPrompts(&prompts);
    db.setObserver(observer);
    db.setLoginPassword(QString::fromLatin1(TestDatabase::kLoginPassword));
    db.setTimings({2, 2, std::chrono::milliseconds(1)});
    return db.OpenDatabase(options);
}

// No wizard is set in the options and the link file does not exist, so start-up has to end with a
// single message.
void TestStartup::missingDataLinkFile()
{
    ScriptedPrompts prompts;
    StationDatabase::StartupOptions options;
    options.udlPath = m_db.folder() + "/missing/DatabaseConnector.UDL";
    const auto result = open(prompts, options);
    QVERIFY(!result.ok);
    // Comparing the whole list also shows that the question about creating a database was never
    // reached.
    QCOMPARE(prompts.texts(), QStringList{"Failed to create DatabaseConnector.UDL or Cancel was selected."});
    QCOMPARE(prompts.shown().first().icon, Prompts::Icon::Information);
}

void TestStartup::wizardWritesTheFile()
{
    // A valid link file for the current engine is written, read into memory and removed, so that
    // the wizard below can put back content known to work.
    const QString path = m_db.writeDataLinkFile();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    file.close();
    QVERIFY(QFile::remove(path));

    ScriptedPrompts prompts;
    // init() has dropped the database, so once the link file is there start-up still asks whether
    // to create it.
    prompts.queueAnswer(Prompts::Answer::Yes);
    StationDatabase::StartupOptions options;
    options.udlPath = path;
    QString askedFor;
    // The lambda captures by reference; content and askedFor stay in scope for the whole open()
    // call that uses it.
    options.wizard = [&](const QString &where) {
        askedFor = where;
        QFile out(where);
        if (out.open(QIODevice::WriteOnly))
            out.write(content);
        return true;
    };
    QVERIFY(open(prompts, options).ok);
    // The wizard must be told the same path that start-up reads afterwards, otherwise its file
    // would not be found.
    QCOMPARE(askedFor, path);
}

void TestStartup::missingDatabase_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addRow("Yes creates it") << true;
    QTest::addRow("No ends start-up") << false;
}

void TestStartup::missingDatabase()
{
    QFETCH(bool, yes);
    ScriptedPrompts prompts;
    prompts.queueAnswer(yes ? Prompts::Answer::Yes : Prompts::Answer::No);
    StationDatabase::StartupOptions options;
    options.udlPath = m_db.writeDataLinkFile();
    options.initialAdminPassword = "Secret";
    CountingObserver observer;
    const auto result = open(prompts, options, &observer);

    // value(0) gives an empty string when nothing was shown, so a missing prompt fails here before
    // first() is called on an empty list.
    QCOMPARE(prompts.texts().value(0), kCreateQuestion);
    QCOMPARE(prompts.shown().first().icon, Prompts::Icon::Question);
    QCOMPARE(prompts.shown().first().buttons, Prompts::Buttons::YesNo);
    QCOMPARE(observer.attempts, 0); // the server answered at once: no wait
    QCOMPARE(result.ok, yes);
    QCOMPARE(result.created, yes);
    // A separate connection looks at the engine itself: it must open after Yes and fail to open
    // after No, whatever the result claims.
    auto conn = m_db.connect(true);
    QCOMPARE(conn->isOpen(), yes);
    if (!yes) {
        // After No the question is the only prompt; declining must not be followed by an error
        // message.
        QCOMPARE(prompts.shown().size(), 1);
        return;
    }
    // The order matters as well: first the question, then the notice about the update.
    QCOMPARE(prompts.texts(), (QStringList{kCreateQuestion, modDatabase::updatedMessage()}));
    QCOMPARE(result.schemaVersion, modDatabase::kCurrentVersion);
    // The password was given as "Secret" and is verified as "secret", so upper and lower case must
    // not matter.
    QVERIFY(PasswordHash::verify("secret", result.adminPasswordHash));
    // The password comes back only as a hash; the plain text field has to be empty.
    QCOMPARE(result.adminPassword, QString());
    QCOMPARE(result.backupPath, QString());
}

void TestStartup::secondStartAsksNothing()
{
    ScriptedPrompts first;
    first.queueAnswer(Prompts::Answer::Yes);
    StationDatabase::StartupOptions options;
    options.udlPath = m_db.writeDataLinkFile();
    QVERIFY(open(first, options).ok);

    // The change is made through another connection between the two starts, so the second one can
    // know the path only by reading the database.
    auto conn = m_db.connect(true);
    QVERIFY(conn->runText("UPDATE Settings SET BackupPath = '/srv/backup'").ok());

    ScriptedPrompts second;
    const auto result = open(second, options);
    QVERIFY(result.ok);
    QVERIFY(!result.created);
    // No answer is queued for the second start, and none is needed because the database now
    // exists.
    QVERIFY(second.shown().isEmpty());
    QCOMPARE(result.backupPath, "/srv/backup");
    QVERIFY(PasswordHash::verify("QUILMARK", result.adminPasswordHash));
}

void TestStartup::unknownProvider()
{
    const QString path = m_db.folder() + "/jet.udl";
    cls_UDL udl;
    // The provider is one the station has no engine for. It must be refused by name, before any
    // attempt to reach a server.
    udl.NewUDLFile(path, false, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=c:\\calls.mdb", 0);
    ScriptedPrompts prompts;
    StationDatabase::StartupOptions options;
    options.udlPath = path;
    CountingObserver observer;
    QVERIFY(!open(prompts, options, &observer).ok);
    QCOMPARE(prompts.shown().size(), 1);
    QVERIFY(prompts.texts().first().contains("\"Microsoft.Jet.OLEDB.4.0\""));
    QCOMPARE(observer.attempts, 0);
}

void TestStartup::longInitialAdminPassword()
{
    // 40 characters: twice the width of the old Password column.
    const QString initial = QStringLiteral("Kestrelmoor-Harrowgate-Fenwick-Dunlin-40");
    // Guards the literal: if it were shortened to 20 characters or fewer, the truncation check
    // below would lose its meaning.
    QCOMPARE(initial.size(), 40);
    ScriptedPrompts prompts;
    StationDatabase::StartupOptions options;
    options.udlPath = m_db.writeDataLinkFile();
    options.askBeforeCreating = false;
    options.initialAdminPassword = initial;
    const auto result = open(prompts, options);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.schemaVersion, modDatabase::kCurrentVersion);
    QVERIFY(PasswordHash::verify(initial, result.adminPasswordHash));
    // If the password were cut to 20 characters before hashing, its first half would verify. It
    // must not.
    QVERIFY(!PasswordHash::verify(initial.left(20), result.adminPasswordHash));
    QCOMPARE(result.adminPassword, QString());
    auto conn = m_db.connect(true);
    // The version is read from the database itself, to confirm that the one in the result was
    // really stored.
    QCOMPARE(modDatabase::DatabaseVersion(*conn), modDatabase::kCurrentVersion);
}

// The provider in each row selects the engine, so all rows run whatever engine the environment
// names.
void TestStartup::unusableDataSource_data()
{
    QTest::addColumn<QString>("init"); // "@" stands for the test's folder
    QTest::addColumn<QString>("mentioned");
    QTest::addRow("SQLite, empty Data Source") << "Provider=SQLite;Integrated Security=SSPI;Data Source="
                                               << "names no Data Source";
    QTest::addRow("SQLite, a folder") << "Provider=SQLite;Integrated Security=SSPI;Data Source=@"
                                      << "is not a file";
    QTest::addRow("SQLite, not a database") << "Provider=SQLite;Integrated Security=SSPI;Data Source=@/junk.db"
                                            << "not a database";
    // junk.db is a plain file, so a folder of that name cannot be made for q.db.
    QTest::addRow("SQLite, under a file") << "Provider=SQLite;Integrated Security=SSPI;Data Source=@/junk.db/q.db"
                                          << "Cannot create";
    QTest::addRow("PostgreSQL, empty Data Source") << "Provider=PostgreSQL;User ID=Quorvel;Data Source="
                                                   << "names no Data Source";
    // The three ports fail for different reasons: 0 is below the valid range, 70000 is above
    // 65535, and "abc" is not a number.
    for (const char *port : {"0", "70000", "abc"})
        QTest::addRow("PostgreSQL, port %s", port)
            << QStringLiteral("Provider=PostgreSQL;User ID=Quorvel;Data Source=127.0.0.1:%1").arg(QLatin1String(port))
            << "Invalid PostgreSQL port";
    // SQL Server data sources put a comma before the port where the PostgreSQL rows use a colon.
    QTest::addRow("SQL Server, port 70000") << "Provider=SQLOLEDB.1;User ID=Quorvel;Data Source=127.0.0.1,70000"
                                            << "Invalid SQL Server port";
}

void TestStartup::unusableDataSource()
{
    QFETCH(QString, init);
    QFETCH(QString, mentioned);
    QFile junk(m_db.folder() + "/junk.db");
    QVERIFY(junk.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' lack the header every SQLite database starts with, so the file has content
    // but cannot be opened as one. It is rewritten for each row.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    const QString path = m_db.folder() + "/unusable.udl";
    cls_UDL udl;
    // replace() edits the fetched copy in place; rows without "@" pass through unchanged.
    QVERIFY(!udl.NewUDLFile(path, false, init.replace(u'@', m_db.folder()), 0).isEmpty());

    ScriptedPrompts prompts;
    StationDatabase::StartupOptions options;
    options.udlPath = path;
    options.askBeforeCreating = false;
    CountingObserver observer;
    const auto result = open(prompts, options, &observer);
    // One clear error at once: no wait, and nothing that tells the caller to wait again.
    QVERIFY(!result.ok);
    QVERIFY(!result.serverUnreachable);
    QVERIFY(!result.loginRefused);
    QCOMPARE(observer.attempts, 0);
    QVERIFY2(result.error.contains(mentioned), qPrintable(result.error));
    // With the question switched off, the error is the only prompt allowed, and its text must name
    // the same cause as the result.
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown().first().icon, Prompts::Icon::Critical);
    QVERIFY2(prompts.texts().first().contains(mentioned), qPrintable(prompts.texts().first()));
    // The file that is no database stays as it was.
    QVERIFY(junk.open(QIODevice::ReadOnly));
    // Comparing the whole content catches a changed length as well as overwritten bytes.
    QCOMPARE(junk.readAll(), QByteArray(4096, 'x'));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
