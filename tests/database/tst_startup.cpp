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
const QString kCreateQuestion =
    QStringLiteral("The specified Server could be contacted but the 'Quorvel' database cannot be found. Would you like "
                   "to create a new 'Quorvel' database now?");

struct CountingObserver : ServerWaitObserver
{
    int attempts{0};
    void attemptStarted(int, int, const QString &, const QString &) override { ++attempts; }
    void countdown(int, int, const QString &) override {}
    void finished(bool, bool) override {}
};
} // namespace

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

private:
    StationDatabase::StartupResult open(ScriptedPrompts &prompts, StationDatabase::StartupOptions options,
                                        CountingObserver *observer = nullptr);

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
};

void TestStartup::initTestCase()
{
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
}

void TestStartup::init()
{
    QVERIFY(m_db.dropDatabase());
}

StationDatabase::StartupResult TestStartup::open(ScriptedPrompts &prompts, StationDatabase::StartupOptions options,
                                                 CountingObserver *observer)
{
    StationDatabase db;
    db.setPrompts(&prompts);
    db.setObserver(observer);
    db.setLoginPassword(QString::fromLatin1(TestDatabase::kLoginPassword));
    db.setTimings({2, 2, std::chrono::milliseconds(1)});
    return db.OpenDatabase(options);
}

void TestStartup::missingDataLinkFile()
{
    ScriptedPrompts prompts;
    StationDatabase::StartupOptions options;
    options.udlPath = m_db.folder() + "/missing/DatabaseConnector.UDL";
    const auto result = open(prompts, options);
    QVERIFY(!result.ok);
    QCOMPARE(prompts.texts(), QStringList{"Failed to create DatabaseConnector.UDL or Cancel was selected."});
    QCOMPARE(prompts.shown().first().icon, Prompts::Icon::Information);
}

void TestStartup::wizardWritesTheFile()
{
    const QString path = m_db.writeDataLinkFile();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    file.close();
    QVERIFY(QFile::remove(path));

    ScriptedPrompts prompts;
    prompts.queueAnswer(Prompts::Answer::Yes);
    StationDatabase::StartupOptions options;
    options.udlPath = path;
    QString askedFor;
    options.wizard = [&](const QString &where) {
        askedFor = where;
        QFile out(where);
        if (out.open(QIODevice::WriteOnly))
            out.write(content);
    };
    QVERIFY(open(prompts, options).ok);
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

    QCOMPARE(prompts.texts().value(0), kCreateQuestion);
    QCOMPARE(prompts.shown().first().icon, Prompts::Icon::Question);
    QCOMPARE(prompts.shown().first().buttons, Prompts::Buttons::YesNo);
    QCOMPARE(observer.attempts, 0); // the server answered at once: no wait
    QCOMPARE(result.ok, yes);
    QCOMPARE(result.created, yes);
    auto conn = m_db.connect(true);
    QCOMPARE(conn->isOpen(), yes);
    if (!yes) {
        QCOMPARE(prompts.shown().size(), 1);
        return;
    }
    QCOMPARE(prompts.texts(), (QStringList{kCreateQuestion, modDatabase::updatedMessage()}));
    QCOMPARE(result.schemaVersion, modDatabase::kCurrentVersion);
    QVERIFY(PasswordHash::verify("secret", result.adminPasswordHash));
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

    auto conn = m_db.connect(true);
    QVERIFY(conn->runText("UPDATE Settings SET BackupPath = '/srv/backup'").ok());

    ScriptedPrompts second;
    const auto result = open(second, options);
    QVERIFY(result.ok);
    QVERIFY(!result.created);
    QVERIFY(second.shown().isEmpty());
    QCOMPARE(result.backupPath, "/srv/backup");
    QVERIFY(PasswordHash::verify("QUILMARK", result.adminPasswordHash));
}

void TestStartup::unknownProvider()
{
    const QString path = m_db.folder() + "/jet.udl";
    cls_UDL udl;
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

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
