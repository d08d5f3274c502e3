// quorvelctl as a user runs it: the real program in a child process, in
// temporary folders, against a SQLite file or a throwaway PostgreSQL server.

#include "PgServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <memory>

#include <sys/stat.h>

namespace {

// The application's SQL login password when the settings name none.
constexpr auto kBuiltInLoginPassword = "Dovekinmarsh7?";
// The superuser's password the tests give the throwaway server.
constexpr auto kAdminPassword = "Gannetfell9!";

// Holds what is left of one child process. The defaults describe a run that never ended: not
// finished, crashed, code -1. Until run() has filled the fields, both exitedWith() and failed()
// are therefore false.
struct Run
{
    bool finished{false};
    QProcess::ExitStatus status{QProcess::CrashExit};
    int code{-1};
    QString out;
    QString err;

    // All three conditions are needed. QProcess gives a number as exit code even after a crash or
    // a kill, so the code counts for something only once the program is known to have ended by
    // itself.
    bool exitedWith(int expected) const { return finished && status == QProcess::NormalExit && code == expected; }
    // Means a refusal by the program itself, with whatever non-zero code. A crash or a run killed
    // at the time limit is not a failure in this sense, so a test that expects an error does not
    // pass on either of them.
    bool failed() const { return finished && status == QProcess::NormalExit && code != 0; }
    // The text for a failing check. The two outputs go in through a single arg() call, which fills
    // both places in one pass. With two calls, a "%4" inside the program's stdout would be taken
    // for the place of stderr.
    QString describe() const
    {
        return QStringLiteral("finished %1, exit code %2\n--- stdout:\n%3--- stderr:\n%4")
            .arg(finished && status == QProcess::NormalExit ? QStringLiteral("normally")
                                                            : QStringLiteral("NOT normally"))
            .arg(code)
            .arg(out, err);
    }
    // Looks at both streams, because a secret must not turn up in either. An empty text is
    // contained in any string, so callers with a value that may be empty have to test for that
    // first.
    bool shows(const QString &text) const { return out.contains(text) || err.contains(text); }
};

// The lines of a program's output; a final newline ends the last line rather than starting an empty one.
QStringList lines(const QString &text)
{
    // Splitting an empty string would give a list with one empty line, and the checks for exactly
    // one line would then count silence as a line. Examples: "" gives no lines, "a\n" gives one,
    // "a\n\n" gives "a" and an empty line.
    if (text.isEmpty())
        return {};
    QString t = text;
    if (t.endsWith(u'\n'))
        t.chop(1);
    return t.split(u'\n');
}

// The text of a data link file: FF FE, then UTF-16LE. Empty when the file is missing or not of that form.
QString readDataLinkFile(const QString &path, QByteArray *head = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The first two bytes are handed out before the form is checked, so a caller can still compare
    // them when the text comes back empty. If the file does not open, head keeps its former value.
    const QByteArray bytes = file.readAll();
    if (head)
        *head = bytes.left(2);
    if (!bytes.startsWith("\xFF\xFE") || bytes.size() % 2 != 0)
        return {};
    QString text;
    // The low byte comes first: 2D 4E becomes 0x2D | 0x4E << 8 = 0x4E2D. The casts to quint8
    // matter, since a plain char of 0x80 or more may be negative and would then set the high bits
    // of the result.
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8)));
    return text;
}

// The rights bits of a file or folder, or -1 when it is not there.
int modeOf(const QString &path)
{
    // stat() follows symbolic links, so the answer is about the target. encodeName() turns the
    // name into the bytes the file system uses, which matters for the names outside Latin-1 that
    // are checked here.
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // st_mode also holds the file type. The mask drops it and leaves the nine rights bits with
    // setuid, setgid and sticky, so the result compares directly with values such as 0600.
    return int(st.st_mode & 07777);
}

// Writes rights the way chmod does, so that a failed comparison is readable: the value 384 comes
// out as 0600.
QString octal(int mode)
{
    return QStringLiteral("0%1").arg(mode, 0, 8);
}

// The lines of the wait: each one an attempt to connect.
int waitAttempts(const QString &err)
{
    return int(err.count(QStringLiteral("Connecting to: ")));
}

// Lists files at any depth, relative to the folder and in no fixed order, so a caller comparing
// two lists sorts them. Empty folders do not show up, and a folder that does not exist gives an
// empty list too. Hidden and System bring in dot files and special entries, so leftovers of that
// kind are seen as well.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    return files;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot ending in _data
// supplies the rows for the one it is named after. init() and cleanup() surround each row, so a
// row starts with an empty folder. The PostgreSQL server, by contrast, lives on from test to test,
// and what a test changes there must be undone or be covered by freshServer().
class TestQuorvelctl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void help_data();
    void help();
    void badInput_data();
    void badInput();
    void subcommandArguments_data();
    void subcommandArguments();
    void sqliteSetup();
    void sqliteSetupOfAFileNotOurs_data();
    void sqliteSetupOfAFileNotOurs();
    void relayWithoutDataLinkFile();
    void udlOption();
    void serverNotRunning_data();
    void serverNotRunning();
    void postgresAdminRefused_data();
    void postgresAdminRefused();
    void postgresCreateLogin();
    void refusedLoginEndsAtOnce_data();
    void refusedLoginEndsAtOnce();
    void unusableTarget_data();
    void unusableTarget();
    void sqlitePathOutsideLatin1();
    void createLoginSendsOnlyAVerifier();
    void randomPassword();
    void backupCommand_data();
    void backupCommand();
    void postgresBackup();

private:
    // Runs quorvelctl with arguments in which "@" stands for the test's temporary folder. The child gets no
    // administrator variables of the caller's, only those in env, and its own XDG_CONFIG_HOME.
    Run run(const QStringList &arguments, const QProcessEnvironment &env = {}, const QString &workDir = {});
    // Needs the folder made by init(). The _data slots run before init(), when m_tmp is null, so
    // they must not call this. They write "@" in their rows and leave the replacing to run() or to
    // the test.
    QString tmp(const QString &name) const { return m_tmp->path() + u'/' + name; }
    // The throwaway server, started by the first test that needs it, without the application's login or database.
    PgServer *freshServer();
    // Runs one or more SQL or dot commands on the file with the sqlite3 tool, so that the database
    // is looked at by a program other than the one under test. The result is empty on failure as
    // well as when the commands print nothing.
    QString sqlite3(const QString &file, const QString &command);

    QString m_program;
    // Replaced for each row. Deleting the object deletes the folder with its contents, so nothing
    // a run writes there reaches the next row.
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Stays null until a PostgreSQL test asks for it, so a run of the SQLite tests alone starts no
    // server. It is then kept for the later tests, because starting one takes time.
    std::unique_ptr<PgServer> m_server;
};

void TestQuorvelctl::initTestCase()
{
    // A usual desktop umask, inherited by every quorvelctl started here.
    ::umask(022);
    // The folder comes from the environment because the test cannot know where the build put the
    // program. A failed check in initTestCase() makes Qt Test skip the test functions, so a
    // missing program is reported once and not by every row.
    const QString binDir = qEnvironmentVariable("QUORVEL_BIN_DIR");
    QVERIFY2(!binDir.isEmpty(), "QUORVEL_BIN_DIR names no folder; run the test through CTest");
    m_program = binDir + QStringLiteral("/quorvelctl");
    QVERIFY2(QFileInfo(m_program).isExecutable(), qPrintable(m_program + QStringLiteral(" is not an executable")));
}

// The xdg folder is made here and named to the child by run(). It exists and is empty before the
// program starts, so a file found in it later must have been written by a run.
void TestQuorvelctl::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    QVERIFY(QDir().mkpath(tmp(QStringLiteral("xdg"))));
}

void TestQuorvelctl::cleanup()
{
    // Every run names its settings folder, so the user's own settings stay untouched.
    const QStringList written = filesUnder(tmp(QStringLiteral("xdg")));
    QVERIFY2(written.isEmpty(), qPrintable(QStringLiteral("written to XDG_CONFIG_HOME: ") + written.join(u' ')));
    // A failed check above returns before this line. The folder is then deleted by the assignment
    // in the next init(), or together with the test object.
    m_tmp.reset();
}

// Starts the program, waits for its end and collects what it left. The time limit is 10 seconds
// for the start and 180 for the run. The caller judges the result; this method reports no failure
// itself.
Run TestQuorvelctl::run(const QStringList &arguments, const QProcessEnvironment &env, const QString &workDir)
{
    // Any "@" in an argument is replaced, wherever it stands, so a row cannot pass a literal one.
    // With /tmp/x as the folder, "@/cfg" becomes /tmp/x/cfg.
    QStringList args;
    for (const QString &a : arguments)
        args << QString(a).replace(u'@', m_tmp->path());
    // The child inherits the caller's environment because it needs things like PATH and the
    // library path. The administrator variables are taken out, since a developer who has them set
    // would otherwise change what the tests without a password see.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QUORVEL_ADMIN_PASSWORD"));
    environment.remove(QStringLiteral("QUORVEL_ADMIN_USER"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp(QStringLiteral("xdg")));
    // Comes last, so a test's own variables win over both the removals and the settings folder
    // above.
    environment.insert(env);

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workDir.isEmpty() ? m_tmp->path() : workDir);
    process.start(m_program, args);
    Run r;
    // When the program does not start, the && skips the second wait and finished stays false. The
    // same happens when the time runs out.
    r.finished = process.waitForStarted(10000) && process.waitForFinished(180000);
    if (!r.finished) {
        // Waiting after the kill lets QProcess notice the end, so that the output read below is as
        // complete as it gets. The run still counts as not finished, whatever the exit code says.
        process.kill();
        process.waitForFinished(5000);
    }
    r.status = process.exitStatus();
    r.code = process.exitCode();
    r.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(process.readAllStandardError());
    return r;
}

// Returns the running server with the superuser's password set and without the role and database
// the application makes, or null after a warning. Tests call this instead of relying on what an
// earlier test left.
PgServer *TestQuorvelctl::freshServer()
{
    // The member is set before start() is tried and stays set when that fails. Callers rely on
    // this: after a null result they read the reason from m_server->errorString().
    if (!m_server)
        m_server = std::make_unique<PgServer>();
    if (!m_server->start()) {
        qWarning().noquote() << "The PostgreSQL server did not start:" << m_server->errorString();
        return nullptr;
    }
    // The database goes before the role, as PostgreSQL refuses to drop a role that still owns a
    // database. IF EXISTS makes the first use, where neither is there, work like the later ones.
    // The && stops at the first statement that fails.
    const bool ok =
        m_server->psql(QStringLiteral("ALTER ROLE postgres PASSWORD '%1'").arg(QLatin1String(kAdminPassword))) &&
        m_server->psql(QStringLiteral("DROP DATABASE IF EXISTS quorvel")) &&
        m_server->psql(QStringLiteral("DROP ROLE IF EXISTS quorvel"));
    if (!ok) {
        qWarning().noquote() << "Preparing the PostgreSQL server failed:" << m_server->errorString();
        return nullptr;
    }
    return m_server.get();
}

QString TestQuorvelctl::sqlite3(const QString &file, const QString &command)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (tool.isEmpty()) {
        qWarning("The sqlite3 tool is not installed");
        return {};
    }
    QProcess process;
    process.start(tool, {file, command});
    // waitForFinished() is also false when the tool could not be started. The exit code is checked
    // as well, because sqlite3 ends normally but with a non-zero code when a command fails.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning().noquote() << "sqlite3 failed:" << process.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The second column holds pieces of text that must be in the help, not the whole of it, so the
// wording around them may change without touching the rows.
void TestQuorvelctl::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    QTest::addRow("--help") << QStringList{"--help"} << QStringList{"Usage: quorvelctl", "setup", "--wait-tick"};
    QTest::addRow("-h") << QStringList{"-h"} << QStringList{"Usage: quorvelctl", "setup"};
    QTest::addRow("setup --help") << QStringList{"setup", "--help"}
                                  << QStringList{"--sqlite", "--built-in", "--postgres", "--sqlserver",
                                                 "--create-login", "QUORVEL_ADMIN_PASSWORD"};
    QTest::addRow("backup --help") << QStringList{"backup", "--help"}
                                   << QStringList{"--folder", "ZelcorMonitor yyyy-MM-dd.BAK", "pg_restore"};
}

void TestQuorvelctl::help()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    // --config comes before the command because it belongs to the program as a whole. With the
    // folder named, a settings or data link file written by mistake would land inside the
    // temporary folder, where the last check finds it.
    const Run r = run(QStringList{"--config", "@/cfg"} + arguments);
    QVERIFY2(r.exitedWith(0), qPrintable(r.describe()));
    for (const QString &text : expected)
        QVERIFY2(r.out.contains(text), qPrintable(text + QStringLiteral(" missing from the help:\n") + r.out));
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    // Asking for help must leave no file behind. The xdg folder made by init() does not disturb
    // this check, since only files are listed.
    QCOMPARE(filesUnder(m_tmp->path()), QStringList{});
}

// Command lines that must end with exit code 2 and one line on stderr, before any file is made.
// Most rows differ from a usable command line in a single point, so that the refusal can be put
// down to that point.
void TestQuorvelctl::badInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    const QStringList config{"--config", "@/cfg"};
    QTest::addRow("no command") << config;
    QTest::addRow("unknown command") << config + QStringList{"frobnicate", "--sqlite", "@/q.db"};
    QTest::addRow("unknown option") << config + QStringList{"--frobnicate", "1", "setup", "--sqlite", "@/q.db"};
    QTest::addRow("option without its value") << config + QStringList{"--udl"};
    QTest::addRow("unknown setup option") << config + QStringList{"setup", "--sqlite", "@/q.db", "--frobnicate"};
    QTest::addRow("two targets") << config + QStringList{"setup", "--sqlite", "@/q.db", "--postgres", "127.0.0.1"};
    QTest::addRow("three targets") << config + QStringList{"setup",     "--sqlite",    "@/q.db",   "--postgres",
                                                           "127.0.0.1", "--sqlserver", "127.0.0.1"};
    QTest::addRow("the built-in database and a file")
        << config + QStringList{"setup", "--built-in", "--sqlite", "@/q.db"};
    QTest::addRow("no target") << config + QStringList{"setup"};
    QTest::addRow("no target, only --integrated") << config + QStringList{"setup", "--integrated"};
    QTest::addRow("stray argument") << config + QStringList{"setup", "--sqlite", "@/q.db", "extra"};
    QTest::addRow("--wait-tick abc") << config + QStringList{"--wait-tick", "abc", "setup", "--sqlite", "@/q.db"};
    QTest::addRow("--wait-tick 0") << config + QStringList{"--wait-tick", "0", "setup", "--sqlite", "@/q.db"};
    // A semicolon ends a value in the data link text, as in "Provider=SQLite;". Such a name would
    // be cut there, and its rest read as another setting.
    QTest::addRow("file name holding ;") << config + QStringList{"setup", "--sqlite", "@/a;b.db"};
    QTest::addRow("--random-password without --create-login")
        << config + QStringList{"setup", "--postgres", "127.0.0.1", "--random-password"};
    // --create-login is given here so that the row differs from the one above: the refusal has to
    // come from the SQLite target, which has no logins.
    QTest::addRow("--random-password for SQLite")
        << config + QStringList{"setup", "--sqlite", "@/q.db", "--create-login", "--random-password"};
    // Taken over as it is, this server name would put a second setting, a password, into the
    // connection string after the address.
    QTest::addRow("server holding ;") << config + QStringList{"setup", "--postgres", "127.0.0.1;Password=x"};
    QTest::addRow("empty server") << config + QStringList{"setup", "--postgres", ""};
    // Two spaces are not an empty argument, so this row and the one above together show that the
    // server name is judged after trimming or by an equal test.
    QTest::addRow("blank server") << config + QStringList{"setup", "--sqlserver", "  "};
    QTest::addRow("relay with an argument") << config + QStringList{"relay", "now"};
    QTest::addRow("backup with an argument") << config + QStringList{"backup", "now"};
    QTest::addRow("backup with a blank --folder") << config + QStringList{"backup", "--folder", " "};
    QTest::addRow("backup --folder without a folder") << config + QStringList{"backup", "--folder"};
    // These rows name no --config folder. What keeps them inside the temporary folder is the
    // working directory and XDG_CONFIG_HOME that run() sets.
    QTest::addRow("simulate at rate 0") << QStringList{"simulate", "--random", "0"};
    QTest::addRow("simulate at rate abc") << QStringList{"simulate", "--random", "abc"};
    QTest::addRow("simulate script and random") << QStringList{"simulate", "--script", "@/s.txt", "--random", "5"};
    QTest::addRow("simulate missing script") << QStringList{"simulate", "--script", "@/none.txt"};
}

// The settings file is there, but neither --udl nor the cfg folder offers a data link file, so the
// relay has no database to go to.
void TestQuorvelctl::relayWithoutDataLinkFile()
{
    // Nothing to connect to: the relay says why and ends, it does not hang.
    QVERIFY(QDir().mkpath(tmp("cfg")));
    // QFile does not make missing folders, which is why cfg is created first. The file is closed
    // before the run so that the child reads the finished text and not an empty file.
    QFile ini(tmp("cfg/ZelcorQuorvel.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nPort=0\n");
    ini.close();
    const Run r = run({"--config", "@/cfg", "relay"}, {}, {});
    QVERIFY2(r.finished && r.code != 0, qPrintable(r.describe()));
    QVERIFY2(r.err.contains("Failed to create DatabaseConnector.UDL or Cancel was selected."), qPrintable(r.err));
    QVERIFY2(r.err.contains("quorvelctl relay:"), qPrintable(r.err));
}

// Exit code 2 stands for a command line that cannot be used. Targets that are well formed but
// fail, as in unusableTarget() and refusedLoginEndsAtOnce(), end with 1, so scripts can tell the
// two apart.
void TestQuorvelctl::badInput()
{
    QFETCH(QStringList, arguments);
    const Run r = run(arguments);
    QVERIFY2(r.exitedWith(2), qPrintable(r.describe()));
    const QStringList errLines = lines(r.err);
    // The check asks for the program's name alone, because the line begins with "quorvelctl" in
    // some cases and with the name and the command in others. One line also means that no help
    // text is added to the error.
    QVERIFY2(errLines.size() == 1 && errLines.first().startsWith(QStringLiteral("quorvelctl")),
             qPrintable(QStringLiteral("not one line on stderr:\n") + r.err));
    // Neither a data link file nor a database file.
    QCOMPARE(filesUnder(m_tmp->path()), QStringList{});
}

void TestQuorvelctl::subcommandArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // With exit code 0 the first line of the help on stdout, else the one line on stderr.
    QTest::addColumn<QString>("line");
    // Gives four rows for each command: two ways to ask for help, an unknown option and a stray
    // word. The same patterns serve them all, with the command's name filled in for %1.
    for (const char *name : {"setup", "relay", "simulate"}) {
        const QString command = QString::fromLatin1(name);
        // A regular expression, so the brackets around "options" are escaped and the raw string
        // keeps the backslashes single. The ^ and $ make it cover the whole line: nothing may
        // follow "[options]", while other text may stand between the program's name and the
        // command.
        const QString usage = QStringLiteral(R"(^Usage: quorvelctl .*\b%1 \[options\]$)").arg(command);
        QTest::addRow("%s --help", name) << QStringList{command, "--help"} << 0 << usage;
        QTest::addRow("%s -h", name) << QStringList{command, "-h"} << 0 << usage;
        QTest::addRow("%s unknown option", name)
            << QStringList{command, "--frobnicate"} << 2
            << QStringLiteral(R"(^quorvelctl %1: Unknown option 'frobnicate'\.$)").arg(command);
        QTest::addRow("%s positional argument", name)
            << QStringList{command, "extra"} << 2
            << QStringLiteral(R"(^quorvelctl %1: unexpected argument "extra"$)").arg(command);
    }
    // The pattern is a plain literal although the column holds QString. Qt Test has an overload
    // for this that stores the literal as a QString, so QFETCH finds the type it expects.
    QTest::addRow("setup option without its value")
        << QStringList{"setup", "--sqlite"} << 2 << R"(^quorvelctl setup: Missing value after '--sqlite'\.$)";
    QTest::addRow("simulate option without its value")
        << QStringList{"simulate", "--script"} << 2 << R"(^quorvelctl simulate: Missing value after '--script'\.$)";
}

void TestQuorvelctl::subcommandArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    const Run r = run(QStringList{"--config", "@/cfg"} + arguments);
    QVERIFY2(r.exitedWith(exitCode), qPrintable(r.describe()));
    const QRegularExpression expected(line);
    // An invalid pattern matches nothing. Without this check a typing error in a row would look
    // like wrong output from the program.
    QVERIFY(expected.isValid());
    if (exitCode == 0) {
        QVERIFY2(r.err.isEmpty(), qPrintable(r.describe()));
        // value(0) gives an empty string when there is no output at all, where first() would stop
        // the test program with an assertion. The check then fails in the ordinary way and shows
        // the run.
        QVERIFY2(expected.match(lines(r.out).value(0)).hasMatch(), qPrintable(r.describe()));
        QVERIFY2(r.out.contains(QStringLiteral("-h, --help")), qPrintable(r.out));
    } else {
        QVERIFY2(r.out.isEmpty(), qPrintable(r.describe()));
        const QStringList errLines = lines(r.err);
        QVERIFY2(errLines.size() == 1 && expected.match(errLines.first()).hasMatch(), qPrintable(r.describe()));
    }
    QCOMPARE(filesUnder(m_tmp->path()), QStringList{});
}

// Follows one database through two runs: the first has to make it with its folder, the data link
// file, the tables and the indexes, the second has to leave it alone. The file is examined with
// the sqlite3 tool, so the program's own report is not the only evidence.
void TestQuorvelctl::sqliteSetup()
{
    // Neither the site nor the cfg folder exists at this point, so a successful run also shows
    // that setup makes the folders it needs.
    const QString db = tmp(QStringLiteral("site/q.db"));
    const QString udlPath = tmp(QStringLiteral("cfg/DatabaseConnector.UDL"));

    const Run first = run({"--config", "@/cfg", "setup", "--sqlite", db});
    QVERIFY2(first.exitedWith(0), qPrintable(first.describe()));
    QVERIFY2(first.out.contains(QStringLiteral("Schema version 7")), qPrintable(first.describe()));
    QVERIFY2(first.out.contains(QStringLiteral("Database created")), qPrintable(first.describe()));
    QVERIFY2(first.out.contains(QStringLiteral("Data link file: ") + udlPath), qPrintable(first.describe()));

    QByteArray head;
    const QString link = readDataLinkFile(udlPath, &head);
    QCOMPARE(head, QByteArray("\xFF\xFE"));
    QVERIFY2(link.contains(QStringLiteral("Provider=SQLite;")), qPrintable(link));
    QVERIFY2(link.contains(QStringLiteral("Data Source=") + db), qPrintable(link));
    // The search ignores case so that no spelling of the key gets through. The next check looks
    // for the value itself, in case it is stored under another key.
    QVERIFY2(!link.contains(QStringLiteral("Password"), Qt::CaseInsensitive), qPrintable(link));
    QVERIFY(!link.contains(QLatin1String(kBuiltInLoginPassword)));

    const QString schema = sqlite3(db, QStringLiteral(".schema"));
    QStringList tables;
    // Reads the names out of the text that .schema prints. The multiline option lets ^ match at
    // the start of each line and not just at the start of the text. IF NOT EXISTS and the quotes
    // are optional, so CREATE TABLE "CallPoints" ( gives CallPoints.
    const QRegularExpression tableRe(QStringLiteral(R"re(^CREATE TABLE (?:IF NOT EXISTS )?"?(\w+)"?)re"),
                                     QRegularExpression::MultilineOption);
    for (auto it = tableRe.globalMatch(schema); it.hasNext();) {
        const QString name = it.next().captured(1);
        // SQLite keeps tables of its own under this prefix, such as sqlite_sequence for
        // AUTOINCREMENT columns. They are not part of the application's schema and would upset the
        // comparison of the whole list.
        if (!name.startsWith(QStringLiteral("sqlite_")))
            tables << name;
    }
    tables.sort();
    QCOMPARE(tables, (QStringList{"AppActivity", "CallPointGroups", "CallPoints", "CallTransactions", "QuickPicks",
                                  "Settings"}));
    // Maps each index to its table and columns, without spaces and quotes, so that layout does not
    // matter. For example, an index on CallTransactions (CallClosed, CallEnd) is kept as
    // CallTransactions(CallClosed,CallEnd). The order of the columns stays, because it decides
    // which queries an index can serve.
    QMap<QString, QString> indexes;
    const QRegularExpression indexRe(
        QStringLiteral(R"re(^CREATE (?:UNIQUE )?INDEX (?:IF NOT EXISTS )?"?(\w+)"? ON "?(\w+)"? ?\(([^)]*)\))re"),
        QRegularExpression::MultilineOption);
    for (auto it = indexRe.globalMatch(schema); it.hasNext();) {
        const auto m = it.next();
        indexes.insert(m.captured(1), m.captured(2) + u'(' + m.captured(3).remove(u' ').remove(u'"') + u')');
    }
    const QMap<QString, QString> expected{{"IX_CallTransactions_Open", "CallTransactions(CallClosed,CallEnd)"},
                                          {"IX_CallTransactions_Start", "CallTransactions(CallStart)"},
                                          {"IX_CallTransactions_Point", "CallTransactions(CallPointCode,CallClosed)"},
                                          {"IX_AppActivity_Time", "AppActivity(TimeDateStamp)"}};
    // Goes by the expected names, so a further index does not fail the test, whereas a further
    // table does. A missing index gives an empty string here, which equals no entry.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(indexes.value(it.key()) == it.value(), qPrintable(it.key() + QStringLiteral(" in:\n") + schema));
    QCOMPARE(sqlite3(db, QStringLiteral("SELECT DatabaseVersion FROM Settings;")).trimmed(), QStringLiteral("7"));

    // A second run finds the database current: nothing created, nothing upgraded.
    const Run second = run({"--config", "@/cfg", "setup", "--sqlite", db});
    QVERIFY2(second.exitedWith(0), qPrintable(second.describe()));
    QVERIFY2(second.out.contains(QStringLiteral("Schema version 7")), qPrintable(second.describe()));
    QVERIFY2(!second.shows(QStringLiteral("Database created")), qPrintable(second.describe()));
    QVERIFY2(!second.shows(QStringLiteral("has been updated")), qPrintable(second.describe()));
    QCOMPARE(readDataLinkFile(udlPath), link);
}

// A row makes its file either with sqlite3 commands or from raw bytes, and names the refusal it
// expects. The rows cover what can tell a foreign file: its tables, its marker in the header, and
// bytes that are no database at all.
void TestQuorvelctl::sqliteSetupOfAFileNotOurs_data()
{
    QTest::addColumn<QString>("made");  // sqlite3 commands that make the file; empty: the bytes below
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refusal"); // empty: the file is set up
    const QString notOurs = QStringLiteral("is the SQLite database of another application");
    QTest::addRow("another program's database")
        << "CREATE TABLE Notes (Body text); INSERT INTO Notes VALUES ('keep me');" << QByteArray() << notOurs;
    // In WAL mode SQLite may create -wal and -shm files beside the database merely by opening it.
    // This row therefore puts weight on the later check that the folder holds the same files as
    // before.
    QTest::addRow("another program's database in WAL mode")
        << "PRAGMA journal_mode=WAL; CREATE TABLE Notes (Body text); INSERT INTO Notes VALUES ('keep me');"
        << QByteArray() << notOurs;
    QTest::addRow("another program's marker on a database without tables")
        << "PRAGMA application_id = 42; PRAGMA user_version = 7;" << QByteArray() << notOurs;
    QTest::addRow("a text file") << QString() << QByteArray("Ward notes\nBed 4: fine\n")
                                 << QStringLiteral("is not a database that SQLite reads");
    // Like the text file, this is no database, but it has a size a database could have. It must
    // not be taken for the empty file of the next row, which SQLite treats as a new database.
    QTest::addRow("a file of zeros") << QString() << QByteArray(8192, '\0')
                                     << QStringLiteral("is not a database that SQLite reads");
    QTest::addRow("an empty file") << QString() << QByteArray() << QString();
}

void TestQuorvelctl::sqliteSetupOfAFileNotOurs()
{
    QFETCH(QString, made);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);
    QVERIFY(QDir().mkpath(tmp(QStringLiteral("site"))));
    const QString db = tmp(QStringLiteral("site/other.db"));
    // The file object ends with this block, which flushes and closes the file before its contents
    // are read back and the program starts.
    if (made.isEmpty()) {
        QFile file(db);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    } else {
        // The added SELECT makes the commands print something. CREATE and INSERT print nothing,
        // and the helper returns an empty string on failure too, so without it success and failure
        // would look alike.
        QVERIFY(!sqlite3(db, made + QStringLiteral(" SELECT 1;")).isEmpty());
    }
    auto contents = [&db] {
        QFile file(db);
        // A file that cannot be read gives a text of its own, so it is not confused with an empty
        // file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    };
    const QByteArray before = contents();
    auto siteFiles = [this] {
        QStringList files = filesUnder(tmp(QStringLiteral("site")));
        files.sort();
        return files;
    };
    // Taken after the file was made and before the program runs, and sorted, because the order of
    // the directory listing may differ between two calls.
    const QStringList filesBefore = siteFiles();

    const Run r = run({"--config", "@/cfg", "setup", "--sqlite", db});
    if (refusal.isEmpty()) {
        QVERIFY2(r.exitedWith(0), qPrintable(r.describe()));
        QVERIFY2(r.out.contains(QStringLiteral("Schema version 7")), qPrintable(r.describe()));
        // The header field that carries another value in the row with the foreign marker must now
        // hold the application's own, so that a later setup can recognise the file.
        QCOMPARE(sqlite3(db, QStringLiteral("PRAGMA application_id;")).trimmed(), QStringLiteral("1364350513"));
        return;
    }
    // Code 1 and not 2: the command line was in order, the file was not. The single error line has
    // to name the file as well as the reason.
    QVERIFY2(r.exitedWith(1), qPrintable(r.describe()));
    QCOMPARE(r.out, QString());
    QCOMPARE(lines(r.err).size(), 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("quorvelctl setup: ")) && r.err.contains(db) && r.err.contains(refusal),
             qPrintable(r.describe()));
    // Byte for byte as it was, with no file beside it, and no data link file pointing at it.
    QCOMPARE(contents(), before);
    QCOMPARE(siteFiles(), filesBefore);
    QVERIFY(!QFileInfo::exists(tmp(QStringLiteral("cfg/DatabaseConnector.UDL"))));
}

void TestQuorvelctl::udlOption()
{
    // A relative file name is kept in the data link file as an absolute one, since the station starts
    // from another folder.
    const QString work = tmp(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    const QString udlPath = tmp(QStringLiteral("links/station.udl"));
    // The child starts in the work folder, so data/q.db has to resolve to work/data/q.db. Resolved
    // against the usual temporary folder it would be another file, and the checks below would miss
    // it.
    const Run r = run({"--config", "@/cfg", "--udl", udlPath, "setup", "--sqlite", "data/q.db"}, {}, work);
    QVERIFY2(r.exitedWith(0), qPrintable(r.describe()));
    QVERIFY2(r.out.contains(QStringLiteral("Schema version 7")), qPrintable(r.describe()));
    QVERIFY2(r.out.contains(QStringLiteral("Data link file: ") + udlPath), qPrintable(r.describe()));

    const QString link = readDataLinkFile(udlPath);
    QVERIFY2(link.contains(QStringLiteral("Provider=SQLite;")), qPrintable(link));
    QVERIFY2(link.contains(QStringLiteral("Data Source=") + work + QStringLiteral("/data/q.db")), qPrintable(link));
    QVERIFY(QFileInfo::exists(work + QStringLiteral("/data/q.db")));
    // With --udl the named file takes the place of the usual one. A second link file in the
    // settings folder would leave the station with two answers to which database it uses.
    QVERIFY(!QFileInfo::exists(tmp(QStringLiteral("cfg/DatabaseConnector.UDL"))));
}

// The second column is the password that must stay out of the output. In the first row no settings
// file is written, so the program falls back on its built-in one.
void TestQuorvelctl::serverNotRunning_data()
{
    QTest::addColumn<QString>("settingsPassword");
    QTest::addColumn<QString>("loginPassword");
    QTest::addRow("built-in login password") << QString() << QString::fromLatin1(kBuiltInLoginPassword);
    QTest::addRow("login password from the settings")
        << QStringLiteral("Petrelwick3$") << QStringLiteral("Petrelwick3$");
}

void TestQuorvelctl::serverNotRunning()
{
    QFETCH(QString, settingsPassword);
    QFETCH(QString, loginPassword);
    if (!settingsPassword.isEmpty()) {
        QSettings ini(tmp(QStringLiteral("cfg/ZelcorQuorvel.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Settings/SqlLoginPassword"), settingsPassword);
        // Writes the file now and not at the end of the block, so that status() can report a
        // failed write before the program is started.
        ini.sync();
        QCOMPARE(ini.status(), QSettings::NoError);
    }
    // Finds a port with nothing behind it: listening on port 0 lets the system pick a free one,
    // and the end of the block closes the listener again. A connection to it on the local machine
    // is then refused at once, where an address that does not answer would use up a timeout in
    // each attempt.
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const QString server = QStringLiteral("127.0.0.1:%1").arg(port);

    // 5 ms a countdown second: 15 attempts of 29 seconds take about two seconds.
    const Run r = run({"--config", "@/cfg", "--wait-tick", "5", "setup", "--postgres", server});
    QVERIFY2(r.failed(), qPrintable(r.describe()));

    QStringList attempts;
    for (const QString &line : lines(r.err)) {
        if (line.startsWith(QStringLiteral("Connecting to: ")))
            attempts << line;
    }
    QCOMPARE(attempts.size(), 15);
    for (int i = 0; i < attempts.size(); ++i) {
        const QString &line = attempts.at(i);
        // The attempts are numbered from 1, so index 0 must end in "(1 of 15)" and index 14 in
        // "(15 of 15)". This catches a line that is missing or printed twice even when the total
        // is right.
        QVERIFY2(line.endsWith(QStringLiteral("(%1 of 15)").arg(i + 1)), qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral("Password=****;")) && line.contains(server), qPrintable(line));
    }
    QVERIFY2(r.err.contains(QStringLiteral("Retry in 29 seconds")), qPrintable(r.describe()));
    QVERIFY2(!r.shows(loginPassword), "the login password was shown");
    // Why each attempt failed, printed once while it stays the same.
    QStringList reasons;
    for (const QString &line : lines(r.err)) {
        if (line.startsWith(QStringLiteral("Last error: ")))
            reasons << line;
    }
    QCOMPARE(reasons.size(), 1);
    QVERIFY2(reasons.first().contains(QStringLiteral("Connection refused")), qPrintable(reasons.first()));
}

// An empty user or password means that the variable is not set at all, not that it is set to
// nothing. With no user given, the program goes by its own default administrator.
void TestQuorvelctl::postgresAdminRefused_data()
{
    QTest::addColumn<QString>("adminUser");
    QTest::addColumn<QString>("adminPassword");
    QTest::addColumn<QString>("mentioned");
    QTest::addRow("no administrator password") << QString() << QString() << QStringLiteral("QUORVEL_ADMIN_PASSWORD");
    QTest::addRow("wrong administrator password")
        << QString() << QStringLiteral("Wrongful5#") << QStringLiteral("administrator");
    QTest::addRow("unknown administrator")
        << QStringLiteral("nobody") << QString::fromLatin1(kAdminPassword) << QStringLiteral("administrator");
}

void TestQuorvelctl::postgresAdminRefused()
{
    QFETCH(QString, adminUser);
    QFETCH(QString, adminPassword);
    QFETCH(QString, mentioned);
    PgServer *server = freshServer();
    // On failure the pointer is null, so the message has to come from m_server, which
    // freshServer() keeps set.
    QVERIFY2(server, qPrintable(m_server->errorString()));

    QProcessEnvironment env;
    if (!adminUser.isEmpty())
        env.insert(QStringLiteral("QUORVEL_ADMIN_USER"), adminUser);
    if (!adminPassword.isEmpty())
        env.insert(QStringLiteral("QUORVEL_ADMIN_PASSWORD"), adminPassword);
    const Run r = run({"--config", "@/cfg", "--wait-tick", "5", "setup", "--postgres",
                       QStringLiteral("127.0.0.1:%1").arg(server->port()), "--create-login"},
                      env);
    QVERIFY2(r.failed(), qPrintable(r.describe()));
    const QStringList errLines = lines(r.err);
    // A single line on stderr also rules out the wait: a run that tried again would print a line
    // for each attempt.
    QVERIFY2(errLines.size() == 1 && errLines.first().contains(mentioned),
             qPrintable(QStringLiteral("not one line naming %1 on stderr:\n").arg(mentioned) + r.err));
    QVERIFY2(!r.shows(QLatin1String(kAdminPassword)), "the administrator password was shown");
    // The test for an empty password comes first because shows() is true for an empty text, which
    // would fail the row that gives no password.
    QVERIFY2(adminPassword.isEmpty() || !r.shows(adminPassword), "the given administrator password was shown");
    QVERIFY2(!r.shows(QLatin1String(kBuiltInLoginPassword)), "the login password was shown");

    // The server is asked as the superuser, outside the program, whether the refused administrator
    // led to a role after all. The cfg folder must stay without files too, so a later start does
    // not find a link to a database that was never made.
    QString count;
    QVERIFY2(server->psql(QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = 'quorvel'"), &count),
             qPrintable(server->errorString()));
    QCOMPARE(count, QStringLiteral("0"));
    QCOMPARE(filesUnder(tmp(QStringLiteral("cfg"))), QStringList{});
}

void TestQuorvelctl::postgresCreateLogin()
{
    PgServer *server = freshServer();
    QVERIFY2(server, qPrintable(m_server->errorString()));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(server->port());
    // No administrator user is given, so the run also covers the program's default for it. The
    // password goes through the environment because a command line can be read by other users of
    // the machine.
    QProcessEnvironment env;
    env.insert(QStringLiteral("QUORVEL_ADMIN_PASSWORD"), QString::fromLatin1(kAdminPassword));
    const QStringList arguments{"--config", "@/cfg",      "--wait-tick", "5",
                                "setup",    "--postgres", address,       "--create-login"};

    const Run first = run(arguments, env);
    QVERIFY2(first.exitedWith(0), qPrintable(first.describe()));
    QVERIFY2(first.out.contains(QStringLiteral("Database created")), qPrintable(first.describe()));
    // The built-in password is kept for the sites that rely on it, but not in silence.
    QVERIFY2(first.err.contains(QStringLiteral("password built into the program")) &&
                 first.err.contains(QStringLiteral("--random-password")) &&
                 first.err.contains(QStringLiteral("SqlLoginPassword")),
             qPrintable(first.describe()));
    QVERIFY2(first.out.contains(QStringLiteral("Schema version 7")), qPrintable(first.describe()));
    QVERIFY2(!first.shows(QLatin1String(kAdminPassword)), "the administrator password was shown");
    QVERIFY2(!first.shows(QLatin1String(kBuiltInLoginPassword)), "the login password was shown");

    // The login may create databases and nothing more; the database it created is its own.
    QString rights;
    QVERIFY2(server->psql(QStringLiteral("SELECT rolsuper, rolcreatedb, rolcreaterole FROM pg_roles "
                                         "WHERE rolname = 'quorvel'"),
                          &rights),
             qPrintable(server->errorString()));
    // psql prints the three columns with a bar between them and t or f for the truth value: no
    // superuser, may create databases, may not create roles.
    QCOMPARE(rights, QStringLiteral("f|t|f"));
    QString owner;
    QVERIFY2(server->psql(QStringLiteral("SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = 'quorvel'"),
                          &owner),
             qPrintable(server->errorString()));
    QCOMPARE(owner, QStringLiteral("quorvel"));
    QString version;
    // This query goes to the application's database, named by the last argument. The names are in
    // lower case because PostgreSQL folds unquoted identifiers to it.
    QVERIFY2(server->psql(QStringLiteral("SELECT databaseversion FROM settings"), &version, QStringLiteral("quorvel")),
             qPrintable(server->errorString()));
    QCOMPARE(version, QStringLiteral("7"));

    // The data link file names the login, never its password.
    const QString link = readDataLinkFile(tmp(QStringLiteral("cfg/DatabaseConnector.UDL")));
    QVERIFY2(link.contains(QStringLiteral("Provider=PostgreSQL;")), qPrintable(link));
    // The link spells the login with a capital letter while the role on the server is quorvel, as
    // the queries above show. A change to either spelling has to keep the two matching.
    QVERIFY2(link.contains(QStringLiteral("User ID=Quorvel;")), qPrintable(link));
    QVERIFY2(link.contains(QStringLiteral("Data Source=") + address), qPrintable(link));
    QVERIFY2(!link.contains(QStringLiteral("Password"), Qt::CaseInsensitive), qPrintable(link));

    // Again, with the login and the database there: the login is kept as it is, the database left alone.
    const Run second = run(arguments, env);
    QVERIFY2(second.exitedWith(0), qPrintable(second.describe()));
    QVERIFY2(second.out.contains(QStringLiteral("Schema version 7")), qPrintable(second.describe()));
    QVERIFY2(!second.shows(QStringLiteral("Database created")), qPrintable(second.describe()));
    QVERIFY2(!second.shows(QStringLiteral("has been updated")), qPrintable(second.describe()));
    QVERIFY2(!second.shows(QLatin1String(kAdminPassword)), "the administrator password was shown");
    QVERIFY2(!second.shows(QLatin1String(kBuiltInLoginPassword)), "the login password was shown");
    QVERIFY(server->psql(QStringLiteral("SELECT rolsuper, rolcreatedb, rolcreaterole FROM pg_roles "
                                        "WHERE rolname = 'quorvel'"),
                         &rights));
    QCOMPARE(rights, QStringLiteral("f|t|f"));
}

void TestQuorvelctl::refusedLoginEndsAtOnce_data()
{
    QTest::addColumn<QString>("breakSql"); // run before, as the superuser
    QTest::addColumn<QString>("mendSql");  // run after, whatever happened
    QTest::addColumn<QString>("settingsPassword");
    QTest::addColumn<QString>("mentioned");
    const QString right = QStringLiteral("Petrelwick3$");
    QTest::addRow("wrong password") << "" << "" << QStringLiteral("Wrongful5#") << "password authentication failed";
    // Over scram the server does not say whether the role or the password was wrong.
    QTest::addRow("role missing") << "DROP ROLE quorvel" << "" << right << "password authentication failed";
    // The right is taken from PUBLIC because that is where a new role has it from. It concerns the
    // postgres database, since the application's own does not exist yet. The superuser is exempt
    // from such checks, so the mending statement can still connect.
    QTest::addRow("no right to connect") << "REVOKE CONNECT ON DATABASE postgres FROM PUBLIC"
                                         << "GRANT CONNECT ON DATABASE postgres TO PUBLIC" << right
                                         << "permission denied for database";
}

void TestQuorvelctl::refusedLoginEndsAtOnce()
{
    QFETCH(QString, breakSql);
    QFETCH(QString, mendSql);
    QFETCH(QString, settingsPassword);
    QFETCH(QString, mentioned);
    PgServer *server = freshServer();
    QVERIFY2(server, qPrintable(m_server->errorString()));
    // The role always gets the same password. In the row for a wrong one it is the settings file
    // that differs, so the server has a real login to refuse.
    QVERIFY2(server->createLogin(QStringLiteral("quorvel"), QStringLiteral("Petrelwick3$")),
             qPrintable(server->errorString()));
    if (!breakSql.isEmpty())
        QVERIFY2(server->psql(breakSql), qPrintable(server->errorString()));
    // A failed check returns from the function, so the undoing cannot simply stand at its end. The
    // server is shared, and a revoked right would make the later PostgreSQL tests fail. The guard
    // is set after the breaking statement, so it does nothing when that one failed.
    const auto mend = qScopeGuard([&] {
        if (!mendSql.isEmpty() && !server->psql(mendSql))
            qWarning().noquote() << "Undoing" << breakSql << "failed:" << server->errorString();
    });
    {
        // QSettings writes its file when it is destroyed. The braces end its life before the
        // program starts and needs the password.
        QSettings ini(tmp(QStringLiteral("cfg/ZelcorQuorvel.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Settings/SqlLoginPassword"), settingsPassword);
    }

    // A whole second a countdown step: a run that waited at all would take minutes and fail the test's limit.
    const Run r = run({"--config", "@/cfg", "--wait-tick", "1000", "setup", "--postgres",
                       QStringLiteral("127.0.0.1:%1").arg(server->port())});
    QVERIFY2(r.exitedWith(1), qPrintable(r.describe()));
    QCOMPARE(waitAttempts(r.err), 0);
    QVERIFY2(!r.err.contains(QStringLiteral("Retry in")), qPrintable(r.describe()));
    QVERIFY2(r.err.contains(mentioned), qPrintable(r.describe()));
    QVERIFY2(r.err.contains(QStringLiteral("refused the login")), qPrintable(r.describe()));
    QVERIFY2(r.err.contains(QStringLiteral("Password=****;")), qPrintable(r.describe()));
    QVERIFY2(!r.shows(settingsPassword), "the login password was shown");
}

// Targets that the command line accepts and that fail when they are used, hence exit code 1. Ports
// run from 1 to 65535, so 0 and 70000 lie just outside at either end or beyond it.
void TestQuorvelctl::unusableTarget_data()
{
    QTest::addColumn<QStringList>("target");
    QTest::addColumn<QString>("mentioned");
    QTest::addRow("PostgreSQL port 0") << QStringList{"--postgres", "127.0.0.1:0"} << "Invalid PostgreSQL port";
    QTest::addRow("PostgreSQL port 70000") << QStringList{"--postgres", "127.0.0.1:70000"}
                                           << "Invalid PostgreSQL port";
    QTest::addRow("PostgreSQL port abc") << QStringList{"--postgres", "127.0.0.1:abc"} << "Invalid PostgreSQL port";
    // In a PostgreSQL target the comma separates servers. The first server is in order here, so
    // the fault is found only if the whole list is checked.
    QTest::addRow("PostgreSQL list, a bad port")
        << QStringList{"--postgres", "127.0.0.1:5432,127.0.0.1:5x32"} << "Invalid PostgreSQL port";
    QTest::addRow("PostgreSQL list, an empty server")
        << QStringList{"--postgres", "127.0.0.1:5432,,127.0.0.1"} << "names an empty server";
    // For SQL Server the comma separates the host from the port, so this is one server with a port
    // that is too high and not a list of two.
    QTest::addRow("SQL Server port 70000") << QStringList{"--sqlserver", "127.0.0.1,70000"}
                                           << "Invalid SQL Server port";
    QTest::addRow("SQLite file is a folder") << QStringList{"--sqlite", "@/folder"} << "is not a file";
}

void TestQuorvelctl::unusableTarget()
{
    QFETCH(QStringList, target);
    QFETCH(QString, mentioned);
    QVERIFY(QDir().mkpath(tmp(QStringLiteral("folder"))));
    // With a step of a whole second, waiting through the attempts would last minutes and run into
    // the limit in run(). A mistake in the target cannot mend itself, so no attempt may be made.
    const Run r = run(QStringList{"--config", "@/cfg", "--wait-tick", "1000", "setup"} + target);
    QVERIFY2(r.exitedWith(1), qPrintable(r.describe()));
    QCOMPARE(waitAttempts(r.err), 0);
    QVERIFY2(r.err.contains(mentioned), qPrintable(r.describe()));
    QVERIFY2(!r.shows(QLatin1String(kBuiltInLoginPassword)), "the login password was shown");
}

// Checks a path that Latin-1 cannot hold in three places: on the command line, in the data link
// file and on disk. It also checks the rights. Under the umask 022 from initTestCase() a plain
// create would give 0755 for folders and 0644 for files, so 0700 and 0600 show that the program
// restricts them itself.
void TestQuorvelctl::sqlitePathOutsideLatin1()
{
    const QString db = tmp(QStringLiteral("中文/病房.db"));
    const Run r = run({"--config", "@/cfg", "setup", "--sqlite", db});
    QVERIFY2(r.exitedWith(0), qPrintable(r.describe()));
    QVERIFY2(r.out.contains(QStringLiteral("Schema version 7")), qPrintable(r.describe()));
    const QString udlPath = tmp(QStringLiteral("cfg/DatabaseConnector.UDL"));
    // The data source is the last entry of the link, so endsWith() shows that the path arrived
    // whole, with nothing lost or added at its end.
    QVERIFY2(readDataLinkFile(udlPath).endsWith(QStringLiteral("Data Source=") + db), qPrintable(readDataLinkFile(udlPath)));
    QVERIFY(QFileInfo(db).isFile());
    // Only what belongs there: no file under a mangled name.
    for (const QString &file : filesUnder(m_tmp->path())) {
        // The database's name is compared as a prefix, which leaves room for files that SQLite
        // puts beside it, such as a journal.
        QVERIFY2(file.startsWith(QStringLiteral("中文/病房.db")) || file.startsWith(QStringLiteral("cfg/")),
                 qPrintable(QStringLiteral("stray file: ") + file));
    }
    // What the program made is its owner's alone, despite the umask.
    for (const auto &[path, mode] : QList<std::pair<QString, int>>{
             {tmp(QStringLiteral("中文")), 0700}, {db, 0600}, {tmp(QStringLiteral("cfg")), 0700}, {udlPath, 0600}})
        QVERIFY2(modeOf(path) == mode, qPrintable(path + QStringLiteral(": ") + octal(modeOf(path))));
}

// Has the server log every statement while the program creates and then resets the login, and
// afterwards searches the log for the passwords. The program must therefore compute the SCRAM
// verifier itself and send that in the role statement.
void TestQuorvelctl::createLoginSendsOnlyAVerifier()
{
    PgServer *server = freshServer();
    QVERIFY2(server, qPrintable(m_server->errorString()));
    // An administrator who may create roles and databases, but is no superuser; both passwords hold ";" and a
    // "Data Source=" that would send a cut connection string elsewhere.
    const QString adminPassword = QStringLiteral("Adm;in;Data Source=127.0.0.2:5");
    const QString loginPassword = QStringLiteral("Sec;ret;Data Source=127.0.0.2:5");
    // Logging is switched off for this session first, because the CREATE ROLE below holds the
    // administrator's password in plain text and would put it into the very log that is searched
    // later. The reload brings the new setting to the sessions that follow.
    QVERIFY2(server->psql(QStringLiteral("SET log_statement = 'none';\n"
                                         "CREATE ROLE siteadmin LOGIN CREATEROLE CREATEDB NOSUPERUSER PASSWORD '%1';\n"
                                         "ALTER SYSTEM SET log_statement = 'all';\n"
                                         "SELECT pg_reload_conf();")
                              .arg(adminPassword)),
             qPrintable(server->errorString()));
    // Undoes what the shared server would keep: the logging, the database and both roles. A
    // siteadmin left behind would make its creation fail another time, as freshServer() does not
    // drop it. The database goes first because quorvel owns it, and FORCE ends connections that
    // are still open.
    const auto mend = qScopeGuard([&] {
        server->psql(QStringLiteral("ALTER SYSTEM RESET log_statement;\nSELECT pg_reload_conf();"));
        server->psql(QStringLiteral("DROP DATABASE IF EXISTS quorvel WITH (FORCE)"));
        server->psql(QStringLiteral("DROP ROLE IF EXISTS quorvel"));
        server->psql(QStringLiteral("DROP ROLE IF EXISTS siteadmin"));
    });
    {
        QSettings ini(tmp(QStringLiteral("cfg/ZelcorQuorvel.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Settings/SqlLoginPassword"), loginPassword);
    }
    QProcessEnvironment env;
    env.insert(QStringLiteral("QUORVEL_ADMIN_USER"), QStringLiteral("siteadmin"));
    env.insert(QStringLiteral("QUORVEL_ADMIN_PASSWORD"), adminPassword);
    const QStringList arguments{"--config", "@/cfg", "--wait-tick", "5", "setup", "--postgres",
                                QStringLiteral("127.0.0.1:%1").arg(server->port()), "--create-login"};

    // The first run creates the login, the second resets it: both as the administrator without superuser.
    for (int pass = 1; pass <= 2; ++pass) {
        const Run r = run(arguments, env);
        QVERIFY2(r.exitedWith(0), qPrintable(QStringLiteral("run %1: ").arg(pass) + r.describe()));
        QVERIFY2(r.out.contains(QStringLiteral("Schema version 7")), qPrintable(r.describe()));
        QCOMPARE(waitAttempts(r.err), 0); // the station's login worked at once, at the right server
        // Looks for the beginnings of the two passwords, up to just past the first semicolon, so
        // that a password cut off further along is noticed too.
        QVERIFY2(!r.shows(QStringLiteral("Sec;ret")) && !r.shows(QStringLiteral("Adm;in")),
                 qPrintable(r.describe()));
    }

    // The server keeps the verifier it was sent; the login may create databases and nothing more.
    QString stored;
    QVERIFY2(server->psql(QStringLiteral("SELECT rolpassword FROM pg_authid WHERE rolname = 'quorvel'"), &stored),
             qPrintable(server->errorString()));
    // The form in which PostgreSQL stores SCRAM: iterations, salt, stored key and server key. In
    // Base64, 24 characters with two of padding hold a 16-byte salt, and 44 with one of padding
    // hold the 32 bytes of a SHA-256 value. The server would store the same form for a plain
    // password, so the log has to decide which of the two was sent.
    QVERIFY2(QRegularExpression(QStringLiteral("^SCRAM-SHA-256\\$4096:[A-Za-z0-9+/=]{24}\\$[A-Za-z0-9+/=]{44}:"
                                               "[A-Za-z0-9+/=]{44}$"))
                 .match(stored)
                 .hasMatch(),
             qPrintable(stored));
    QString rights;
    QVERIFY(server->psql(QStringLiteral("SELECT rolsuper, rolcreatedb, rolcreaterole FROM pg_roles "
                                        "WHERE rolname = 'quorvel'"),
                         &rights));
    QCOMPARE(rights, QStringLiteral("f|t|f"));
    QString owner;
    QVERIFY(server->psql(QStringLiteral("SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = 'quorvel'"),
                         &owner));
    QCOMPARE(owner, QStringLiteral("quorvel"));

    // Every statement was logged, the role statements among them, and no password with them.
    QFile log(server->socketDir() + QStringLiteral("/server.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    // Shows that the search below means something. The stored verifier can be in the log only if
    // it was part of a statement, so finding it there shows that it was computed before it was
    // sent.
    QVERIFY2(logged.contains(QStringLiteral("ROLE quorvel")) && logged.contains(stored), "log_statement had no effect");
    for (const QString &secret : {loginPassword, adminPassword, QStringLiteral("Sec;ret"), QStringLiteral("Adm;in")})
        QVERIFY2(!logged.contains(secret), qPrintable(QStringLiteral("the server log holds ") + secret));
}

// Follows a generated password from its creation to its use: it is read from the settings file,
// since the program must not show it, and is then tried by a second run with the same settings and
// by one with other settings.
void TestQuorvelctl::randomPassword()
{
    PgServer *server = freshServer();
    QVERIFY2(server, qPrintable(m_server->errorString()));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(server->port());
    const QString iniPath = tmp(QStringLiteral("cfg/ZelcorQuorvel.ini"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("QUORVEL_ADMIN_PASSWORD"), QString::fromLatin1(kAdminPassword));

    const Run created = run({"--config", "@/cfg", "--wait-tick", "5", "setup", "--postgres", address,
                             "--create-login", "--random-password"},
                            env);
    QVERIFY2(created.exitedWith(0), qPrintable(created.describe()));
    QVERIFY2(created.out.contains(QStringLiteral("Schema version 7")), qPrintable(created.describe()));
    QVERIFY2(!created.shows(QStringLiteral("built into the program")), qPrintable(created.describe()));

    // Read with QSettings, so any quoting in the file is undone and the test sees the value a
    // program would see.
    const QString password = QSettings(iniPath, QSettings::IniFormat).value("Settings/SqlLoginPassword").toString();
    QVERIFY2(password.size() >= 24, qPrintable(QString::number(password.size())));
    // None of the characters allowed here has a meaning in a connection string or needs escaping
    // in the settings file, so the password can be copied from one station to another as it
    // stands.
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9._+~-]+$")).match(password).hasMatch(),
             "the password holds a character that needs quoting");
    QVERIFY(password != QLatin1String(kBuiltInLoginPassword));
    // Told where it is and what to do with it, without seeing it.
    for (const QString &text : {QStringLiteral("SqlLoginPassword"), QStringLiteral("[Settings]"), iniPath})
        QVERIFY2(created.out.contains(text), qPrintable(text + QStringLiteral(" missing:\n") + created.describe()));
    QVERIFY2(!created.shows(password), "the new password was shown");
    // The password lies in this file as plain text, so no other user may read it. Both sides go
    // through octal() so that a failure shows 0644 and not 420.
    QCOMPARE(octal(modeOf(iniPath)), octal(0600));
    QCOMPARE(octal(modeOf(tmp(QStringLiteral("cfg")))), octal(0700));

    // A later start of this station logs in with it; the other stations' built-in one no longer does.
    const Run later = run({"--config", "@/cfg", "--wait-tick", "5", "setup", "--postgres", address});
    QVERIFY2(later.exitedWith(0), qPrintable(later.describe()));
    QCOMPARE(waitAttempts(later.err), 0);
    QVERIFY2(!later.shows(password), "the password was shown again");
    // The other settings folder has no file, so the program uses the built-in password there. The
    // refusal shows that the role really received the generated one.
    const Run other = run({"--config", "@/other", "--wait-tick", "5", "setup", "--postgres", address});
    QVERIFY2(other.exitedWith(1), qPrintable(other.describe()));
    QVERIFY2(other.err.contains(QStringLiteral("password authentication failed")), qPrintable(other.describe()));
}

// The error rows give the start of the line on stderr, the others a path in which %1 stands for
// today's date. The stored folder ends in a slash while the expected path has one slash, so
// joining the two must not double it.
void TestQuorvelctl::backupCommand_data()
{
    QTest::addColumn<QString>("storedFolder"); // the database's BackupPath; "@" is the test's folder
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("written"); // the backup's path, or the start of the error line
    QTest::addRow("into --folder") << "" << QStringList{"--folder", "@/my backups"} << 0
                                   << "@/my backups/ZelcorMonitor %1.BAK";
    QTest::addRow("into the stored folder") << "@/stored/" << QStringList{} << 0 << "@/stored/ZelcorMonitor %1.BAK";
    QTest::addRow("--folder wins over the stored one")
        << "@/stored/" << QStringList{"--folder", "@/my backups"} << 0 << "@/my backups/ZelcorMonitor %1.BAK";
    QTest::addRow("missing folder") << "" << QStringList{"--folder", "@/nowhere"} << 1
                                    << "quorvelctl backup: The backup folder @/nowhere does not exist";
    QTest::addRow("stored folder missing") << "@/gone" << QStringList{} << 1
                                           << "quorvelctl backup: The backup folder @/gone does not exist";
    QTest::addRow("no folder anywhere") << "" << QStringList{} << 1
                                        << "quorvelctl backup: the database stores no backup folder";
}

void TestQuorvelctl::backupCommand()
{
    QFETCH(QString, storedFolder);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, written);
    const QString db = tmp(QStringLiteral("site/q.db"));
    // The backup command takes its database from the data link file that this setup leaves in the
    // cfg folder. It is not told the database file again.
    const Run setup = run({"--config", "@/cfg", "setup", "--sqlite", db});
    QVERIFY2(setup.exitedWith(0), qPrintable(setup.describe()));
    // These two folders exist in every row, while nowhere and gone are made in none. That is what
    // tells a usable target from a missing one.
    QVERIFY(QDir().mkpath(tmp(QStringLiteral("my backups"))));
    QVERIFY(QDir().mkpath(tmp(QStringLiteral("stored"))));
    storedFolder.replace(u'@', m_tmp->path());
    // The folder is written straight into the database, as no command here sets it. UPDATE prints
    // nothing, so the added SELECT shows that the statements ran.
    QCOMPARE(sqlite3(db, QStringLiteral("UPDATE Settings SET BackupPath = '%1'; SELECT 1;").arg(storedFolder)).trimmed(),
             QStringLiteral("1"));
    written.replace(u'@', m_tmp->path());
    // The error rows have no place for a date, and arg() prints a warning when it finds none to
    // fill.
    if (exitCode == 0)
        written = written.arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));

    const Run r = run(QStringList{"--config", "@/cfg", "backup"} + arguments);
    QVERIFY2(r.exitedWith(exitCode), qPrintable(r.describe()));
    if (exitCode != 0) {
        QVERIFY2(lines(r.err).size() == 1 && r.err.startsWith(written), qPrintable(r.describe()));
        // A refused backup leaves nothing behind, neither in the folder that was asked for nor in
        // the other one.
        QCOMPARE(filesUnder(tmp(QStringLiteral("my backups"))) + filesUnder(tmp(QStringLiteral("stored"))),
                 QStringList{});
        return;
    }
    QCOMPARE(lines(r.out), QStringList{QStringLiteral("Backup written to ") + written});
    QCOMPARE(modeOf(written), 0600);
    // The backup of a SQLite database is itself a database that opens without being restored.
    // Reading the version from it shows that the contents came along and not just a file of the
    // right name.
    QCOMPARE(sqlite3(written, QStringLiteral("SELECT DatabaseVersion FROM Settings;")).trimmed(), QStringLiteral("7"));

    // The second of the day is a file of its own, and the first stays as it was.
    QFile firstFile(written);
    QVERIFY(firstFile.open(QIODevice::ReadOnly));
    const QByteArray first = firstFile.readAll();
    firstFile.close();
    const Run again = run(QStringList{"--config", "@/cfg", "backup"} + arguments);
    QVERIFY2(again.exitedWith(0), qPrintable(again.describe()));
    const QStringList out = lines(again.out);
    QCOMPARE(out.size(), 1);
    // The name of the second file is not known beforehand, so it is taken from the output by
    // cutting off the fixed beginning of the line.
    const QString second = out.first().mid(QStringLiteral("Backup written to ").size());
    // After the date the second name has six more digits, and possibly a hyphen and a number, as
    // in "2024-05-01 101500.BAK" or "2024-05-01 101500-2.BAK". The first name has neither, so the
    // pattern also shows that the two differ.
    QVERIFY2(QRegularExpression(QStringLiteral("/ZelcorMonitor \\d{4}-\\d\\d-\\d\\d \\d{6}(-\\d+)?\\.BAK$"))
                 .match(second)
                 .hasMatch(),
             qPrintable(second));
    QVERIFY(QFileInfo::exists(second));
    // The file is opened anew because the first reading left the position at its end. Equal bytes
    // show that the second backup did not write into the first.
    QVERIFY(firstFile.open(QIODevice::ReadOnly));
    QCOMPARE(firstFile.readAll(), first);
}

void TestQuorvelctl::postgresBackup()
{
    PgServer *server = freshServer();
    QVERIFY2(server, qPrintable(m_server->errorString()));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(server->port());
    QProcessEnvironment env;
    env.insert(QStringLiteral("QUORVEL_ADMIN_PASSWORD"), QString::fromLatin1(kAdminPassword));
    const Run setup = run({"--config", "@/cfg", "setup", "--postgres", address, "--create-login"}, env);
    QVERIFY2(setup.exitedWith(0), qPrintable(setup.describe()));
    // A row to look for in the archive. The leading zeros would be lost if the value were treated
    // as a number anywhere on the way.
    QVERIFY(server->psql(QStringLiteral("INSERT INTO callpoints (value, displayvalue) VALUES ('0042', 'Lounge')"),
                         nullptr, QStringLiteral("quorvel")));
    QVERIFY(QDir().mkpath(tmp(QStringLiteral("dumps"))));

    // A wrong password of the caller's own does not reach pg_dump: the login's does.
    QProcessEnvironment callers;
    // The PostgreSQL client programs read this variable from their environment. If the program
    // handed it on unchanged, pg_dump would log in with the wrong password and the backup would
    // fail.
    callers.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("not-the-password"));
    const Run r = run({"--config", "@/cfg", "backup", "--folder", "@/dumps"}, callers);
    QVERIFY2(r.exitedWith(0), qPrintable(r.describe()));
    QVERIFY2(r.err.contains(QStringLiteral("Backing up: 0%")) && r.err.contains(QStringLiteral("Backing up: 100%")),
             qPrintable(r.describe()));
    QVERIFY2(!r.shows(QLatin1String(kBuiltInLoginPassword)), "the login password was shown");
    const QString file = tmp(
        QStringLiteral("dumps/ZelcorMonitor %1.BAK").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    QCOMPARE(lines(r.out), QStringList{QStringLiteral("Backup written to ") + file});
    QCOMPARE(modeOf(file), 0600);
    // A custom-format archive that pg_restore reads, holding the row.
    const QString pgRestore = QStringLiteral("/usr/lib/postgresql/15/bin/pg_restore");
    // The tool from the versioned folder is tried first and the one on the PATH second. An older
    // pg_restore can refuse an archive made by a newer pg_dump, so the two should belong together.
    QProcess restore;
    restore.start(QFileInfo(pgRestore).isExecutable() ? pgRestore : QStringLiteral("pg_restore"),
                  {QStringLiteral("--data-only"), QStringLiteral("--table=callpoints"), QStringLiteral("--file=-"),
                   file});
    // Also false when the tool could not be started, so a missing pg_restore fails here and not at
    // the exit code.
    QVERIFY(restore.waitForFinished(60000));
    QCOMPARE(restore.exitCode(), 0);
    const QString data = QString::fromUtf8(restore.readAllStandardOutput());
    // With --data-only and --file=- the rows come to stdout in COPY form, one to a line with tabs
    // between the columns. That is why the two values are joined by a tab.
    QVERIFY2(data.contains(QStringLiteral("0042\tLounge")), qPrintable(data));
}

// Gives the test a QCoreApplication, which QProcess and the event handling need, without a
// display. The moc file is included below it because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestQuorvelctl)
#include "tst_quorvelctl.moc"
