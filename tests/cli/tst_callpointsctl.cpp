// quorvelctl callpoints as a user runs it: the real program in a child process
// on a data link file naming a real SQLite file or PostgreSQL server
// (QUORVEL_TEST_ENGINE), with the call points checked in the table itself.

#include "TestDatabases.h"
#include "database/modDatabase.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    bool finished{false};
    int code{-1};
    QString out;
    QString err;

    QString describe() const
    {
        return QStringLiteral("finished %1, exit code %2\n--- stdout:\n%3--- stderr:\n%4")
            .arg(finished ? "yes" : "NO")
            .arg(code)
            .arg(out, err);
    }
};

// The lines of a program's output; a final newline ends the last line rather than starting an empty one.
QStringList lines(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString t = text;
    if (t.endsWith(u'\n'))
        t.chop(1);
    return t.split(u'\n');
}

} // namespace

class TestCallPointsCtl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void roundTripOf500Points();
    void failingLineEndsTheImport();
    void usage_data();
    void usage();

private:
    Run run(const QStringList &arguments);
    QStringList table(); // "Value|DisplayValue" ordered by Value
    QString writeFile(const QString &name, const QByteArray &bytes);
    static QByteArray readFile(const QString &path);

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
    QTemporaryDir m_dir;
    QString m_program;
    QString m_udl;
};

void TestCallPointsCtl::initTestCase()
{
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

void TestCallPointsCtl::init()
{
    QVERIFY(m_conn->runText("DELETE FROM CallPoints").ok());
}

Run TestCallPointsCtl::run(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("xdg")));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_dir.path());
    process.start(m_program, QStringList{"--config", m_dir.filePath("cfg"), "--udl", m_udl} + arguments);
    Run r;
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
    [&] { QVERIFY2(r.ok(), qPrintable(r.error)); }();
    while (r.query.next())
        rows << r.query.value(0).toString() + '|' + r.query.value(1).toString();
    return rows;
}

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
        const QByteArray number = QByteArray::number(i * 3).rightJustified(4, '0');
        QByteArray name = "Room " + QByteArray::number(i);
        QString shown = QString::fromLatin1(name);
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
    QCOMPARE(readFile(out), file);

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
    QCOMPARE(lines(r.err).size(), 1);
    QVERIFY2(r.err.contains(error), qPrintable(r.describe()));
    QCOMPARE(table(), QStringList{});
}

QTEST_GUILESS_MAIN(TestCallPointsCtl)
#include "tst_callpointsctl.moc"
