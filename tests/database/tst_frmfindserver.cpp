// The server selection wizard, offscreen, against a real throwaway PostgreSQL
// server and the built-in database, with scripted prompts. With QUORVEL_SHOTS set
// to a folder, the three steps are saved there as pictures.

#include "PgServer.h"
#include "ScriptedPrompts.h"
#include "database/StationDatabase.h"
#include "database/cls_UDL.h"
#include "database/frmFindServer.h"
#include "database/modAudit.h"
#include "platform/Clock.h"
#include "settings/Product.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "station/Station.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The blank, the semicolon and the single quote all mean something in SQL or in a connection
// string, so any step that pastes this password in without quoting it makes the login fail.
constexpr auto kAdminPassword = "Skua;Bight 4'";
// Given both to the wizard, which creates the role with it, and later to StationDatabase, which
// logs in with it. The two must agree or the station cannot open the database.
constexpr auto kLoginPassword = "Dovekinmarsh7?";

// Everything the program logs while a test runs.
QStringList g_log;
// Does not pass messages on to the handler it replaces: while it is installed they are only kept
// in g_log, where cleanup() searches them.
void keepLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_log << text;
}

// Skips the two bytes ahead of the text and reads the rest as UTF-16 code units: a file of 10
// bytes gives (10 - 2) / 2 = 4 units. A file that cannot be opened gives an empty string, so the
// caller's comparison fails rather than this function.
QString dataLinkText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

} // namespace

// Each test builds a wizard with makeWizard(), drives it by clicks and keys on controls found by
// object name, and then checks the labels, the scripted prompts, the server's own catalogue and
// the data link file. Two of the tests let Station::start() open the wizard through a callback
// instead. The server is shared by the whole run, so init() removes the database and the role that
// a former test left, and gives each test a new folder.
class TestFrmFindServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void stepsAndTexts();
    void failedTestShowsTheRedText_data();
    void failedTestShowsTheRedText();
    void createLoginThenFinish();
    void listOfServersOneAway();
    void builtInChoiceStartsAStation();
    void cancelEndsTheProgram_data();
    void cancelEndsTheProgram();

private:
    std::unique_ptr<frmFindServer> makeWizard();
    // Searches below the current m_wizard, so makeWizard() must have been assigned to it first.
    // Both the name and the type have to match; asking for QWidget accepts any kind of control.
    // The result is null when nothing matches.
    template <typename T> T *child(const char *name)
    {
        T *found = m_wizard->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qWarning("no control %s", name);
        return found;
    }
    // Sends mouse events to the button, so a disabled button does not react, just as for a user.
    void click(const char *name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    QString caption(const char *name) { return child<QPushButton>(name)->text(); }
    // 0 is the choice of engine and server, 1 the security model, 2 the result of the connection
    // test.
    int step() { return child<QStackedWidget>("picSteps")->currentIndex(); }
    void choosePostgres();
    void shoot(const QString &name);

    PgServer m_server;
    // The wizard holds a pointer to this. Members are destroyed in reverse order, so it must stay
    // declared before m_wizard.
    ScriptedPrompts m_prompts;
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<frmFindServer> m_wizard;
    // The handler that init() replaced; cleanup() puts it back.
    QtMessageHandler m_previousHandler{nullptr};
};

void TestFrmFindServer::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    // Inside an SQL literal a single quote is written twice, so a'b is sent as 'a''b'. The
    // semicolon needs no treatment, as within the quotes it does not end the statement.
    QVERIFY(m_server.psql(QStringLiteral("ALTER ROLE postgres PASSWORD %1")
                              .arg("'" + QString::fromLatin1(kAdminPassword).replace("'", "''") + "'")));
}

void TestFrmFindServer::init()
{
    // The database goes before the role, because PostgreSQL refuses to drop a role that still owns
    // one. FORCE ends sessions still connected to it, which would otherwise block the drop.
    QVERIFY(m_server.psql("DROP DATABASE IF EXISTS quorvel WITH (FORCE)"));
    QVERIFY(m_server.psql("DROP ROLE IF EXISTS quorvel"));
    m_tmp = std::make_unique<QTemporaryDir>();
    m_prompts.clear();
    g_log.clear();
    m_previousHandler = qInstallMessageHandler(keepLog);
}

void TestFrmFindServer::cleanup()
{
    // Comes before the checks, since a failing QVERIFY2 returns at once and would leave keepLog
    // installed.
    qInstallMessageHandler(m_previousHandler);
    // Neither password is ever written to a log.
    const QString log = g_log.join(u'\n');
    QVERIFY2(!log.contains(QLatin1String(kAdminPassword)), qPrintable(log));
    QVERIFY2(!log.contains(QLatin1String(kLoginPassword)), qPrintable(log));
    m_wizard.reset();
}

// Keeps every file the wizard may write inside the test's temporary folder. The config and data
// folders are not created here.
std::unique_ptr<frmFindServer> TestFrmFindServer::makeWizard()
{
    frmFindServer::Environment env;
    env.prompts = &m_prompts;
    env.udlPath = m_tmp->filePath("config/DatabaseConnector.UDL");
    env.builtInDatabase = m_tmp->filePath("data/quorvel.db");
    env.loginPassword = QString::fromLatin1(kLoginPassword);
    return std::make_unique<frmFindServer>(env);
}

void TestFrmFindServer::choosePostgres()
{
    child<QRadioButton>("optEngine1")->click();
    child<QLineEdit>("txtSQLServer")->setText(QStringLiteral("127.0.0.1:%1").arg(m_server.port()));
}

// Does nothing unless QUORVEL_SHOTS is set; shoot("0") then writes 10b-wizard-0.png. The result of
// save() is not checked, so a picture that cannot be written does not fail the test.
void TestFrmFindServer::shoot(const QString &name)
{
    const QString folder = qEnvironmentVariable("QUORVEL_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    m_wizard->grab().save(folder + "/10b-wizard-" + name + ".png");
}

void TestFrmFindServer::stepsAndTexts()
{
    m_wizard = makeWizard();
    m_wizard->show();
    QCOMPARE(m_wizard->windowTitle(), QString("Select a Quorvel Database Server"));
    QCOMPARE(m_wizard->size(), QSize(469, 289));
    QCOMPARE(child<QWidget>("Picture1")->palette().color(QPalette::Window), QColor(0x5D, 0x73, 0x9A));
    QCOMPARE(child<QWidget>("Picture1")->width(), 57);
    // Collects every label of the step, so an added label or another order of creation fails the
    // comparison, not just a changed text.
    const QStringList step0 = [&] {
        QStringList texts;
        for (auto *label : child<QWidget>("picSteps0")->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    }();
    QCOMPARE(step0, (QStringList{"Select a SQL Server",
                                 "Type in the name of the SQL Sever hosting the Application database."}));
    // The first engine is preselected, so a test that wants PostgreSQL has to click optEngine1
    // itself.
    QVERIFY(child<QRadioButton>("optEngine0")->isChecked());
    QCOMPARE(child<QRadioButton>("optEngine2")->text(), QString("This computer only (built-in database)"));
    QCOMPARE(child<QLineEdit>("txtSQLServer")->text(), QString());
    QVERIFY(!child<QPushButton>("cmdAddLogin")->isVisible());
    QVERIFY(!child<QPushButton>("cmdPrevious")->isEnabled());
    QCOMPARE(caption("cmdNext"), QString("Next >"));
    QVERIFY(child<QPushButton>("cmdNext")->isDefault());
    QCOMPARE(caption("cmdCancel"), QString("Cancel"));
    QCOMPARE(step(), 0);
    // Fills the step in for the picture. The name is cleared again below, but the engine stays
    // chosen.
    choosePostgres();
    shoot("0");

    // Next moves on whatever the name; Previous comes back.
    child<QLineEdit>("txtSQLServer")->clear();
    click("cmdNext");
    QCOMPARE(step(), 1);
    QVERIFY(child<QPushButton>("cmdPrevious")->isEnabled());
    QCOMPARE(child<QRadioButton>("optSecurityModel0")->text(), QString("Use Windows NT Integrated security"));
    QCOMPARE(child<QRadioButton>("optSecurityModel1")->text(), QString("Use SQL username and password"));
    // The SQL login is the preselected model, which is why other tests can press Next twice
    // without choosing one.
    QVERIFY(child<QRadioButton>("optSecurityModel1")->isChecked());
    QVERIFY(child<QWidget>("picSteps1")->findChildren<QLabel *>().first()->font().bold());
    shoot("1");
    click("cmdPrevious");
    QCOMPARE(step(), 0);
    QVERIFY(!child<QPushButton>("cmdPrevious")->isEnabled());
    QCOMPARE(caption("cmdNext"), QString("Next >"));

    // Enter presses Next; an empty name fails the test at the last step.
    QTest::keyClick(m_wizard.get(), Qt::Key_Return);
    QCOMPARE(step(), 1);
    QTest::keyClick(m_wizard.get(), Qt::Key_Return);
    QCOMPARE(step(), 2);
    QCOMPARE(caption("cmdNext"), QString("Finish"));
    QVERIFY(!child<QPushButton>("cmdNext")->isEnabled());
    QVERIFY(child<QPushButton>("cmdAddLogin")->isVisible());
    QVERIFY(child<QPushButton>("cmdAddLogin")->isEnabled());
    // Reaching the last step must not write anything; the data link file appears only with Finish.
    QVERIFY(!m_wizard->Done());
    QVERIFY(!QFile::exists(m_tmp->filePath("config/DatabaseConnector.UDL")));
}

// Each row names the radio button to click and the red text it must lead to. The port is known
// only once the server runs, so a text that mentions it carries %1 in its place.
void TestFrmFindServer::failedTestShowsTheRedText_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("expected");
    QTest::addRow("SQL login without the login on the server")
        << "optSecurityModel1"
        << "Connction to SQL Server Failed as the Quorvel user cannot connect. Ensure that this SQL Server supports "
           "Mixed mode authentication  or create the Quorvel SQL user.";
    // The test runs as an operating-system user that the server has no role for.
    QTest::addRow("integrated security")
        << "optSecurityModel0"
        << "Connction to SQL Server Failed as the NT user  does not have permission to connect to the SQL Server. "
           "Please change the NT Users permissions  to access 127.0.0.1:%1 SQL Server.";
}

void TestFrmFindServer::failedTestShowsTheRedText()
{
    QFETCH(QString, model);
    QFETCH(QString, expected);
    m_wizard = makeWizard();
    m_wizard->show();
    choosePostgres();
    click("cmdNext");
    child<QRadioButton>(qPrintable(model))->click();
    click("cmdNext");
    QCOMPARE(step(), 2);
    auto *result = child<QLabel>("lblSQLUsernameText");
    QCOMPARE(result->text(), expected.contains("%1") ? expected.arg(m_server.port()) : expected);
    QCOMPARE(result->palette().color(QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(caption("cmdNext"), QString("Finish"));
    QVERIFY(!child<QPushButton>("cmdNext")->isEnabled());
    QVERIFY(child<QPushButton>("cmdAddLogin")->isEnabled());
    // One row only, since both would write the same picture file.
    if (model == "optSecurityModel1")
        shoot("2");
}

void TestFrmFindServer::createLoginThenFinish()
{
    m_wizard = makeWizard();
    m_wizard->show();
    choosePostgres();
    click("cmdNext");
    // The security model is left at the SQL login, whose role init() has dropped, so this first
    // test has to fail.
    click("cmdNext");
    QCOMPARE(child<QLabel>("lblSQLUsernameText")->palette().color(QPalette::WindowText), QColor(Qt::red));

    // A wrong administrator password creates nothing.
    m_prompts.queueInput(QStringLiteral("wrong"));
    click("cmdAddLogin");
    // Two prompts: the question for the password, then the error box.
    QCOMPARE(m_prompts.shown().size(), 2);
    QCOMPARE(m_prompts.shown()[0].text, QString("Please enter the SA password for the SQL Server you are connecting to"));
    QCOMPARE(m_prompts.shown()[0].title, QString("Requires SA Password"));
    QVERIFY(m_prompts.shown()[0].hidden);
    QCOMPARE(m_prompts.shown()[1].text, QString("Creating Quorvel Login Failed"));
    QCOMPARE(m_prompts.shown()[1].title, QString("Failed"));
    QCOMPARE(m_prompts.shown()[1].icon, Prompts::Icon::Critical);
    QString roles;
    QVERIFY(m_server.psql("SELECT count(*) FROM pg_roles WHERE rolname = 'quorvel'", &roles));
    QCOMPARE(roles, QString("0"));
    // A failed attempt goes back to the security model too. The second attempt below is clicked
    // from here, without pressing Next first.
    QCOMPARE(step(), 1);

    // The right one (blanks around it are trimmed) creates the login: it may create databases, nothing more.
    m_prompts.clear();
    // Only the outer blanks may go: the password has one inside that must reach the server.
    m_prompts.queueInput(QStringLiteral("  ") + QString::fromLatin1(kAdminPassword) + QStringLiteral(" "));
    click("cmdAddLogin");
    QCOMPARE(m_prompts.texts().last(), QString("Quorvel Server Login created successfully"));
    QCOMPARE(m_prompts.shown().last().title, QString("Server Login created successfully"));
    QVERIFY(m_server.psql("SELECT rolsuper, rolcreatedb, rolcreaterole FROM pg_roles WHERE rolname = 'quorvel'",
                          &roles));
    // The columns come in the order of the SELECT, joined by a bar: not a superuser, may create
    // databases, may not create roles.
    QCOMPARE(roles, QString("f|t|f"));
    // Back on the security model, so that Next tests again.
    QCOMPARE(step(), 1);
    QCOMPARE(caption("cmdNext"), QString("Next >"));
    QVERIFY(child<QPushButton>("cmdNext")->isEnabled());

    click("cmdNext");
    QCOMPARE(step(), 2);
    auto *result = child<QLabel>("lblSQLUsernameText");
    QCOMPARE(result->text(), QString("Connction to SQL Server OK"));
    QCOMPARE(result->palette().color(QPalette::WindowText), QColor(Qt::black));
    QVERIFY(child<QPushButton>("cmdAddLogin")->isVisible());
    // Once the login works the button stays in sight but can no longer be pressed.
    QVERIFY(!child<QPushButton>("cmdAddLogin")->isEnabled());
    QVERIFY(child<QPushButton>("cmdNext")->isEnabled());

    const QString udlPath = m_tmp->filePath("config/DatabaseConnector.UDL");
    click("cmdNext"); // Finish
    QVERIFY(m_wizard->Done());
    QVERIFY(!m_wizard->Cancelled());
    QVERIFY(!m_wizard->isVisible());
    const QString link = dataLinkText(udlPath);
    // section() from field 2 drops the first two lines: "a\r\nb\r\nc" gives "c". All that follows
    // is compared, so a line end after the connection string would fail as well.
    QCOMPARE(link.section("\r\n", 2),
             QString("Provider=PostgreSQL;Persist Security Info=False;User ID=Quorvel;Data Source=127.0.0.1:%1")
                 .arg(m_server.port()));
    QVERIFY(!link.contains("Password", Qt::CaseInsensitive));
    QVERIFY(!link.contains(QLatin1String(kLoginPassword)));

    // A station starts on that file and creates its database, which the login owns.
    ScriptedPrompts prompts;
    StationDatabase db;
    db.setPrompts(&prompts);
    // The file holds no password, so the station has to be given it separately.
    db.setLoginPassword(QString::fromLatin1(kLoginPassword));
    StationDatabase::StartupOptions startup;
    startup.udlPath = udlPath;
    // This test's own prompts have no answer queued, so the station must not ask before it creates
    // the database.
    startup.askBeforeCreating = false;
    const auto opened = db.OpenDatabase(startup);
    QVERIFY2(opened.ok, qPrintable(opened.error));
    QString owner;
    QVERIFY(m_server.psql("SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = 'quorvel'", &owner));
    // The role is lower case on the server, although the data link names the user Quorvel.
    QCOMPARE(owner, QString("quorvel"));
}

void TestFrmFindServer::listOfServersOneAway()
{
    // A primary and its standby typed as a list, the first one not answering (a port that
    // nothing listens on): the login is made, the test passes and the file keeps the list.
    quint16 nobody = 0;
    {
        // Listening on port 0 makes the system pick a free port. The probe closes at the end of
        // the block, and from then on the number belongs to no listener.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        nobody = probe.serverPort();
    }
    // The dead address comes first, so passing requires going on to the second one, both for
    // creating the login and for the test.
    const QString list = QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(nobody).arg(m_server.port());
    m_wizard = makeWizard();
    m_wizard->show();
    // choosePostgres() is not used here, as it would type the single address.
    child<QRadioButton>("optEngine1")->click();
    child<QLineEdit>("txtSQLServer")->setText(list);
    click("cmdNext");
    click("cmdNext");
    m_prompts.queueInput(QString::fromLatin1(kAdminPassword));
    click("cmdAddLogin");
    QCOMPARE(m_prompts.texts().last(), QString("Quorvel Server Login created successfully"));
    click("cmdNext");
    QCOMPARE(child<QLabel>("lblSQLUsernameText")->text(), QString("Connction to SQL Server OK"));
    click("cmdNext"); // Finish
    QVERIFY(m_wizard->Done());
    QCOMPARE(dataLinkText(m_tmp->filePath("config/DatabaseConnector.UDL")).section("\r\n", 2),
             "Provider=PostgreSQL;Persist Security Info=False;User ID=Quorvel;Data Source=" + list);
}

void TestFrmFindServer::builtInChoiceStartsAStation()
{
    // The station's own start-up runs the wizard, which the user answers with the built-in database.
    SettingsStore store(m_tmp->filePath("config"));
    QVERIFY(QDir().mkpath(store.folder()));
    QFile ini(store.filePath(settingsApplication()));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nPort=0\nAlertSound=0\n");
    // Closing flushes the text to disk before Settings is built on the same store.
    ini.close();
    Settings settings(store);
    Station::Options options;
    options.udlPath = m_tmp->filePath("config/DatabaseConnector.UDL");
    options.journalPath = m_tmp->filePath("journal");
    QStringList askedFor;
    // Called from within station.start(), which waits for it, so the whole dialogue is scripted in
    // here. It returns true when the wizard was not cancelled.
    options.wizard = [&](const QString &path) {
        askedFor << path;
        m_wizard = makeWizard();
        m_wizard->show();
        child<QRadioButton>("optEngine2")->click();
        // No server to name and no login to test: the first step finishes.
        [&] {
            // QVERIFY and QCOMPARE leave with a plain return, which does not compile in a callback
            // that returns bool, hence the inner lambda without a result. A failure here is
            // recorded, but the callback still goes on to click Next.
            QVERIFY(!child<QLineEdit>("txtSQLServer")->isEnabled());
            QCOMPARE(caption("cmdNext"), QString("Finish"));
        }();
        click("cmdNext");
        return !m_wizard->Cancelled();
    };
    m_prompts.queueAnswer(Prompts::Answer::Yes); // create the database
    Station station(settings, m_prompts, Clock::system(), options);
    const Status started = station.start();
    QVERIFY2(started.ok(), qPrintable(started.error + " / " + m_prompts.texts().join(" / ")));
    // The wizard was asked for exactly once, with the path the station was given.
    QCOMPARE(askedFor, QStringList{options.udlPath});
    QVERIFY(m_wizard->Done());

    cls_UDL udl;
    udl.OpenUDLFile(options.udlPath, false, 0);
    QCOMPARE(udl.Provider(), QString("SQLite"));
    QCOMPARE(udl.IntegratedSecurity(), QString("SSPI"));
    QCOMPARE(udl.DataSource(), m_tmp->filePath("data/quorvel.db"));
    QVERIFY(QFile::exists(m_tmp->filePath("data/quorvel.db")));
    // The start is logged in the background, so the table may be read only after this wait has
    // succeeded.
    QVERIFY(modAudit::waitUntilLogged(std::chrono::seconds(60)));
    auto r = station.Connection()->runText("SELECT Action FROM AppActivity");
    QVERIFY(r.ok() && r.query.next());
    QCOMPARE(r.query.value(0).toString(), "Started " + productName());
    station.stop();
}

// Cancel and Escape end quietly with exit code 0, while closing the window gives code 1 and a
// message. The first column selects the branch in the callback; a value other than cancel or
// escape closes the window.
void TestFrmFindServer::cancelEndsTheProgram_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("messages");
    QTest::addRow("Cancel at step 0") << "cancel" << 0 << QStringList{};
    QTest::addRow("Escape at step 1") << "escape" << 0 << QStringList{};
    QTest::addRow("close box") << "close" << 1
                               << QStringList{"Failed to create DatabaseConnector.UDL or Cancel was selected."};
}

void TestFrmFindServer::cancelEndsTheProgram()
{
    QFETCH(QString, how);
    QFETCH(int, exitCode);
    QFETCH(QStringList, messages);
    SettingsStore store(m_tmp->filePath("config"));
    QVERIFY(QDir().mkpath(store.folder()));
    QFile ini(store.filePath(settingsApplication()));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nPort=0\nAlertSound=0\n");
    ini.close();
    Settings settings(store);
    Station::Options options;
    options.udlPath = m_tmp->filePath("config/DatabaseConnector.UDL");
    options.journalPath = m_tmp->filePath("journal");
    options.wizard = [&](const QString &) {
        m_wizard = makeWizard();
        m_wizard->show();
        choosePostgres();
        if (how == "cancel") {
            click("cmdCancel");
        } else if (how == "escape") {
            click("cmdNext");
            // The key goes to the window that holds the text box, which is the wizard itself.
            QTest::keyClick(child<QLineEdit>("txtSQLServer")->window(), Qt::Key_Escape);
        } else {
            m_wizard->close();
        }
        return !m_wizard->Cancelled();
    };
    Station station(settings, m_prompts, Clock::system(), options);
    // start() has to fail for every row; the exit code and the prompts then tell the ways of
    // leaving apart.
    QVERIFY(!station.start().ok());
    QVERIFY(!m_wizard->isVisible());
    QCOMPARE(station.exitCode(), exitCode);
    QCOMPARE(m_prompts.texts(), messages);
    // A wizard left before Finish must not leave a data link file behind.
    QVERIFY(!QFile::exists(options.udlPath));
}

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestFrmFindServer)
#include "tst_frmfindserver.moc"
