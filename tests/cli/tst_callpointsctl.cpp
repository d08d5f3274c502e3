// quorvelctl callpoints as a user runs it: the real program in a child process
// on a data link file naming a real SQLite file or PostgreSQL server
// (QUORVEL_TEST_ENGINE), with the call points checked in the table itself.

#include "TestDatabases.h"
#include "database/modDatabase.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Holds what finish() learned about one child process. The defaults stand for a program that never
// ended by itself, so a test checks finished before it gives code a meaning.
struct Run
{
    bool finished{false};
    int code{-1};
    QString out;
    QString err;

    QString describe() const
    {
        // Both outputs go into a single arg() call: chained calls would replace a "%4" that
        // happens to stand in the program's own stdout.
        return QStringLiteral("finished %1, exit code %2\n--- stdout:\n%3--- stderr:\n%4")
            .arg(finished ? "yes" : "NO")
            .arg(code)
            .arg(out, err);
    }
};

// The lines of a program's output; a final newline ends the last line rather than starting an empty one.
QStringList lines(const QString &text)
{
    // Splitting an empty text would give one empty line, and usage() would then count a silent
    // program as having written its one error line.
    if (text.isEmpty())
        return {};
    QString t = text;
    // Only one newline is taken off, so a stray blank line at the end of the output still shows in
    // a comparison: "a\n\n" gives "a" and "".
    if (t.endsWith(u'\n'))
        t.chop(1);
    return t.split(u'\n');
}

} // namespace

// All tests share one database and one temporary folder, set up once by initTestCase(); init()
// empties the table in between. A test writes its input with writeFile(), starts the program
// through run(), or start() and finish(), and compares both what it printed and what table() or
// toolQuery() finds stored.
class TestCallPointsCtl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void roundTripOf500Points();
    void failingLineEndsTheImport();
    void twoImportsAtOnceAddEachNumberOnce();
    void utf8FileIsReadAsUtf8();
    void usage_data();
    void usage();

private:
    Run run(const QStringList &arguments);
    void start(QProcess &process, const QStringList &arguments);
    static Run finish(QProcess &process);
    QStringList table(); // "Value|DisplayValue" ordered by Value
    QString writeFile(const QString &name, const QByteArray &bytes);
    static QByteArray readFile(const QString &path);

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
    QTemporaryDir m_dir;
    QString m_program;
    QString m_udl;
};

// Runs once before the tests, and a failure here keeps them from running. The order matters: the
// server must be up before the database is created, and the database must exist before the
// connection is opened. createFreshDatabase() returns an error text, empty on success.
void TestCallPointsCtl::initTestCase()
{
    // A usual desktop umask, which the programs started here inherit: new files would be 0644.
    ::umask(022);
    QVERIFY(m_dir.isValid());
    const QString binDir = qEnvironmentVariable("QUORVEL_BIN_DIR");
    QVERIFY2(!binDir.isEmpty(), "QUORVEL_BIN_DIR names no folder; run the test through CTest");
    m_program = binDir + QStringLiteral("/quorvelctl");

    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QCOMPARE(m_db.createFreshDatabase(), QString());
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));
    m_udl = m_db.writeDataLinkFile();
}

// Qt Test calls this before each test function and also before each data row of usage(), which
// relies on finding the table empty.
void TestCallPointsCtl::init()
{
    QVERIFY(m_conn->runText("DELETE FROM CallPoints").ok());
}

Run TestCallPointsCtl::run(const QStringList &arguments)
{
    QProcess process;
    start(process, arguments);
    return finish(process);
}

// Returns without waiting for the program, which lets twoImportsAtOnceAddEachNumberOnce() have two
// running together. The configuration folders lie in the temporary folder, so the user's own are
// not used, and relative file names in the arguments resolve there too.
void TestCallPointsCtl::start(QProcess &process, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("xdg")));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_dir.path());
    process.start(m_program, QStringList{"--config", m_dir.filePath("cfg"), "--udl", m_udl} + arguments);
}

Run TestCallPointsCtl::finish(QProcess &process)
{
    Run r;
    // Decided before the kill below, so a program that had to be killed still counts as not
    // finished, as does one that crashed or never started.
    r.finished = process.waitForStarted(10000) && process.waitForFinished(180000) &&
                 process.exitStatus() == QProcess::NormalExit;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
    r.code = process.exitCode();
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

QStringList TestCallPointsCtl::table()
{
    QStringList rows;
    auto r = m_conn->runText("SELECT Value, DisplayValue FROM CallPoints ORDER BY Value, ID");
    // QVERIFY2 returns without a value when it fails, which a function returning a list can't do,
    // hence the lambda. A failure marks the test as failed, but the code after the lambda still
    // runs.
    [&] { QVERIFY2(r.ok(), qPrintable(r.error)); }();
    while (r.query.next())
        rows << r.query.value(0).toString() + '|' + r.query.value(1).toString();
    return rows;
}

// The file is closed when this returns, so its bytes are written out before a program is started
// on it.
QString TestCallPointsCtl::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    [&] {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }();
    return path;
}

QByteArray TestCallPointsCtl::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestCallPointsCtl::roundTripOf500Points()
{
    // A file as another site's station writes it: Windows-1252, CR LF, in number order.
    QByteArray file;
    QStringList expectedTable;
    QStringList expectedAdded;
    for (int i = 0; i < 500; ++i) {
        // Four digits with leading zeros make text order the same as number order, which the
        // comparison with the sorted table needs: i = 7 gives "0021", and the last is "1497".
        const QByteArray number = QByteArray::number(i * 3).rightJustified(4, '0');
        QByteArray name = "Room " + QByteArray::number(i);
        QString shown = QString::fromLatin1(name);
        // Ten of the names (i = 1, 51, ... 451) carry a byte beyond ASCII, an apostrophe, quotes
        // and a semicolon, which must pass through the SQL and the file unchanged. With a
        // three-digit i the name is exactly 30 characters long.
        if (i % 50 == 1) {
            // At most 30 characters, the width of the names.
            name = "Caf\xe9 O'Neil \"" + QByteArray::number(i) + "\";DROP TABLE x";
            shown = u"Café O'Neil \""_qs + QString::number(i) + "\";DROP TABLE x";
        }
        file += number + ',' + name + "\r\n";
        expectedTable << QString::fromLatin1(number) + '|' + shown;
        expectedAdded << "added " + QString::fromLatin1(number) + ' ' + shown;
    }
    const QString in = writeFile("in.csv", file);

    const Run imported = run({"callpoints", "import", in});
    QVERIFY2(imported.finished && imported.code == 0, qPrintable(imported.describe()));
    QCOMPARE(lines(imported.out), expectedAdded + QStringList{"500 added, 0 renamed"});
    QCOMPARE(table(), expectedTable);

    const Run listed = run({"callpoints", "list"});
    QVERIFY2(listed.finished && listed.code == 0, qPrintable(listed.describe()));
    QStringList expectedList = expectedTable;
    expectedList.replaceInStrings(QStringLiteral("|"), QStringLiteral(" "));
    QCOMPARE(lines(listed.out), expectedList);

    const QString out = m_dir.filePath("out.csv");
    const Run exported = run({"callpoints", "export", out});
    QVERIFY2(exported.finished && exported.code == 0, qPrintable(exported.describe()));
    // Compared byte by byte, so the export must reproduce the encoding, the line ends, the leading
    // zeros and the order of the import file.
    QCOMPARE(readFile(out), file);
    // The site's numbers and names: readable by the owner only, whatever the umask.
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(out).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));

    // Importing the program's own export must change nothing: a number that already has the same
    // name counts neither as added nor as renamed.
    const Run again = run({"callpoints", "import", out});
    QVERIFY2(again.finished && again.code == 0, qPrintable(again.describe()));
    QCOMPARE(lines(again.out), QStringList{"0 added, 0 renamed"});
    QCOMPARE(table(), expectedTable);
}

void TestCallPointsCtl::failingLineEndsTheImport()
{
    QVERIFY(m_conn->runText("INSERT INTO CallPoints (Value, DisplayValue) VALUES ('0005', 'Old')").ok());
    QVERIFY(m_conn->runText("INSERT INTO CallPoints (Value, DisplayValue) VALUES ('0006', 'Six')").ok());
    const QString in = writeFile("bad.csv", "6,Shower\r\n0001,A\r\n5,New\r\n0003\r\n0004,D\r\n");

    const Run r = run({"callpoints", "import", in});
    QVERIFY2(r.finished && r.code != 0, qPrintable(r.describe()));
    QCOMPARE(lines(r.err),
             QStringList{"quorvelctl callpoints import: line 4: 9 - The line has no name field (no \",\")"});
    QCOMPARE(lines(r.out), (QStringList{"added 0001 A", "renamed 0006 Shower",
                                        "not renamed, the import ended before saving: 0005 New"}));
    // What came before the failing line and was saved stays; nothing after it happened.
    QCOMPARE(table(), (QStringList{"0001|A", "0005|Old", "0006|Shower"}));
}

void TestCallPointsCtl::twoImportsAtOnceAddEachNumberOnce()
{
    QByteArray file;
    for (int i = 1; i <= 300; ++i)
        file += QByteArray::number(i).rightJustified(4, '0') + ",Room " + QByteArray::number(i) + "\r\n";
    const QString in = writeFile("both.csv", file);

    // Two administrators import the same new numbers at the same moment: both
    // programs read the (empty) list before either has saved.
    QProcess first;
    QProcess second;
    // Both are started before either is waited for; calling run() twice would let the first end
    // before the second begins.
    start(first, {"callpoints", "import", in});
    start(second, {"callpoints", "import", in});
    const Run a = finish(first);
    const Run b = finish(second);
    QVERIFY2(a.finished && a.code == 0, qPrintable(a.describe()));
    QVERIFY2(b.finished && b.code == 0, qPrintable(b.describe()));

    // A number stored twice would raise only the first count, giving for example 301|300.
    QCOMPARE(m_db.toolQuery("SELECT COUNT(*), COUNT(DISTINCT Value) FROM CallPoints"), QStringLiteral("300|300"));
    // Between them the two say they added each number once.
    const QRegularExpression summary(QStringLiteral("^(\\d+) added, (\\d+) renamed$"));
    int added = 0;
    for (const Run *r : {&a, &b}) {
        // With no output at all the index is -1, for which value() returns an empty string; the
        // match then fails and the message shows the whole run.
        const auto match = summary.match(lines(r->out).value(lines(r->out).size() - 1));
        QVERIFY2(match.hasMatch(), qPrintable(r->describe()));
        added += match.captured(1).toInt();
    }
    // How the numbers are shared out depends on timing, so only the sum is fixed: 180 and 120
    // would be as good as 300 and 0.
    QCOMPARE(added, 300);
}

void TestCallPointsCtl::utf8FileIsReadAsUtf8()
{
    // As a spreadsheet saves "CSV UTF-8": a byte order mark, then no header line.
    const QString in = writeFile("utf8.csv", "\xEF\xBB\xBF" "0001,K\xC3\xBC" "che 1\r\n0002,Caf\xC3\xA9\r\n");
    const Run r = run({"callpoints", "import", in});
    QVERIFY2(r.finished && r.code == 0, qPrintable(r.describe()));
    QCOMPARE(lines(r.out), (QStringList{"read as UTF-8 (a byte order mark, or only valid UTF-8 beyond ASCII)",
                                        u"added 0001 Küche 1"_qs, u"added 0002 Café"_qs, "2 added, 0 renamed"}));
    QCOMPARE(m_db.toolQuery("SELECT Value, DisplayValue FROM CallPoints ORDER BY Value"),
             u"0001|Küche 1\n0002|Café"_qs);
}

// Code 2 is expected for a command line that is wrong in itself, 1 for a well-formed one whose
// file can't be read or written. The error column holds only a part of the message.
void TestCallPointsCtl::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("error");

    QTest::addRow("no action") << QStringList{"callpoints"} << 2 << "name an action";
    QTest::addRow("unknown action") << QStringList{"callpoints", "erase"} << 2 << "unknown action \"erase\"";
    QTest::addRow("export without a file") << QStringList{"callpoints", "export"} << 2 << "name the call point file";
    QTest::addRow("import without a file") << QStringList{"callpoints", "import"} << 2 << "name the call point file";
    QTest::addRow("list with a file") << QStringList{"callpoints", "list", "x.csv"} << 2 << "unexpected argument";
    QTest::addRow("missing file") << QStringList{"callpoints", "import", "missing.csv"} << 1 << "53 - File not found";
    QTest::addRow("export into no folder") << QStringList{"callpoints", "export", "no/folder/x.csv"} << 1 << "75 - ";
}

void TestCallPointsCtl::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, error);

    const Run r = run(arguments);
    QVERIFY2(r.finished && r.code == code, qPrintable(r.describe()));
    // The error must be a single line, and the table must still be empty afterwards, whichever row
    // was run.
    QCOMPARE(lines(r.err).size(), 1);
    QVERIFY2(r.err.contains(error), qPrintable(r.describe()));
    QCOMPARE(table(), QStringList{});
}

// Runs the tests without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestCallPointsCtl)
#include "tst_callpointsctl.moc"
