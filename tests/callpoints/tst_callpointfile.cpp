// Call point files written from and read into a real call point list on the
// engine named by QUORVEL_TEST_ENGINE (a SQLite file or a PostgreSQL server).

#include "Faults.h"
#include "TestDatabases.h"
#include "callpoints/CallPointFile.h"
#include "callpoints/clsCallPoints.h"
#include "database/modDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

using CallPointFile::Point;

// Runs call point exports and imports against a live database and compares three views of the
// outcome: the rows in the CallPoints table, the in-memory clsCallPoints list and the bytes of the
// file. One connection, opened once, serves every test, and the table is emptied before each one,
// so a test inserts its rows, loads a list from them and only then calls CallPointFile. The table
// is queried separately from the list because a rename can sit in the list without having been
// saved. Files go into a temporary folder shared by the tests, so names that recur are overwritten
// or removed first.
class TestCallPointFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void roundTripOf500Points();
    void fileFormat();
    void import_data();
    void import();
    void failedSaveEndsTheImport();
    void encoding_data();
    void encoding();
    void exportIsOwnerOnly_data();
    void exportIsOwnerOnly();
    void exportFailures_data();
    void exportFailures();
    void exportToFullDisk();
    void unreadableFile();
    void messages();

private:
    void insertPoints(const QList<Point> &points);
    QStringList table(); // "Value|DisplayValue" ordered by Value
    static QStringList listed(clsCallPoints &points);
    QString writeFile(const QByteArray &bytes);
    static QByteArray readFile(const QString &path);

    // Members are destroyed in reverse order, so the connection pointer is released before the
    // database object it came from. Keep m_conn declared after m_db.
    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    DbConnectionPtr m_conn;
    QTemporaryDir m_dir;
};

void TestCallPointFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    // createFreshDatabase() reports through its return value: an empty text is success, and
    // anything else is printed by the failing comparison.
    QCOMPARE(m_db.createFreshDatabase(), QString());
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));
}

// Qt Test calls this before each test function and again before each data row, so a row can't see
// call points left by the one before it.
void TestCallPointFile::init()
{
    QVERIFY(m_conn->runText("DELETE FROM CallPoints").ok());
}

// A failed check in here returns from this helper only, not from the test that called it. Callers
// therefore compare a row count right afterwards, through Load() or table(), and stop there.
void TestCallPointFile::insertPoints(const QList<Point> &points)
{
    // One transaction for the whole batch: with 500 points, a commit per row would make SQLite
    // sync to disk 500 times.
    QVERIFY(m_conn->transaction());
    for (const Point &p : points) {
        auto r = m_conn->runText("INSERT INTO CallPoints (Value, DisplayValue) VALUES (?, ?)", {p.number, p.name});
        QVERIFY2(r.ok(), qPrintable(r.error));
    }
    QVERIFY(m_conn->commit());
}

QStringList TestCallPointFile::table()
{
    QStringList rows;
    // ID breaks ties, so if an import ever stored the same Value twice, both rows would show up in
    // a stable order instead of making the comparison flicker.
    auto r = m_conn->runText("SELECT Value, DisplayValue FROM CallPoints ORDER BY Value, ID");
    // QVERIFY2 contains a plain return, which doesn't compile in a function that returns a list.
    // The lambda gives it a void function to return from; the failure is still recorded, but this
    // function carries on.
    [&] { QVERIFY2(r.ok(), qPrintable(r.error)); }();
    while (r.query.next())
        rows << r.query.value(0).toString() + '|' + r.query.value(1).toString();
    return rows;
}

QStringList TestCallPointFile::listed(clsCallPoints &points)
{
    QStringList rows;
    for (int i = 0; i < points.Count(); ++i)
        rows << points.Items(i).Number() + '|' + points.Items(i).DisplayName();
    // Points added by an import needn't stand in number order within the list. With four-digit
    // numbers, text order equals number order, so the sorted rows line up with those of table().
    rows.sort();
    return rows;
}

// The data row's tag becomes part of the file name, so each row gets its own file and a tag must
// be usable as one. Without a data row the name is just "in-.csv". The QFile is closed on return,
// which flushes the bytes before the caller imports them.
QString TestCallPointFile::writeFile(const QByteArray &bytes)
{
    const QString path = m_dir.filePath(QStringLiteral("in-%1.csv").arg(QTest::currentDataTag()));
    QFile file(path);
    [&] {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }();
    return path;
}

// A file that can't be opened comes back as empty bytes, the same as an empty file, so compare the
// result with content known not to be empty.
QByteArray TestCallPointFile::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestCallPointFile::roundTripOf500Points()
{
    // Names as sites write them, with the characters that break careless code.
    const QStringList specials{
        u"Café é"_qs,      "O'Neil's Room", "The \"Quiet\" Room", "x'); DROP TABLE CallPoints;--",
        u"‘Bay’ – 4 €"_qs, "<Point 0009>",  "Trailing blank ",    "  Leading blanks"};
    QList<Point> points;
    for (int i = 0; i < 500; ++i) {
        // Steps of 7 keep the numbers distinct and leave gaps: i = 1 gives 0007 and i = 499 gives
        // 3493. The modulo would only start repeating values beyond four digits, which 500 points
        // don't reach.
        const QString number = QStringLiteral("%1").arg(i * 7 % 10000, 4, 10, QLatin1Char('0'));
        // The first eight points take the special names. "<Point 0009>" lands on i = 5, number
        // 0035, so a name shaped like the placeholder for unnamed points must survive even though
        // it holds another point's number.
        points << Point{number, i < specials.size() ? specials.at(i) : QStringLiteral("Bathroom %1").arg(i)};
    }
    insertPoints(points);
    // Taken straight from the table before any list exists, so later comparisons don't depend on
    // clsCallPoints reading correctly.
    const QStringList original = table();
    QCOMPARE(original.size(), 500);

    clsCallPoints source;
    source.Init(m_conn);
    QCOMPARE(source.Load(), 500);
    const QString path = m_dir.filePath(QStringLiteral("all.csv"));
    const auto exported = CallPointFile::exportCallPoints(source, path);
    QVERIFY2(exported.ok(), qPrintable(exported.message(path)));
    QCOMPARE(exported.exported, 500);

    // Into the same database: nothing added, nothing renamed, nothing written.
    const auto again = CallPointFile::importCallPoints(source, path);
    QVERIFY2(again.ok(), qPrintable(again.message()));
    QCOMPARE(again.added, QList<Point>{});
    QCOMPARE(again.renamed, QList<Point>{});
    QCOMPARE(table(), original);

    // Into an empty one: every call point comes back as it was.
    QVERIFY(m_conn->runText("DELETE FROM CallPoints").ok());
    // A second list object, so nothing that source still holds in memory can stand in for what the
    // import adds.
    clsCallPoints target;
    target.Init(m_conn);
    QCOMPARE(target.Load(), 0);
    const auto imported = CallPointFile::importCallPoints(target, path);
    QVERIFY2(imported.ok(), qPrintable(imported.message()));
    QCOMPARE(imported.added.size(), 500);
    QCOMPARE(table(), original);

    // And exported again, byte for byte the same file.
    QCOMPARE(target.Load(), 500);
    const QString second = m_dir.filePath(QStringLiteral("again.csv"));
    QVERIFY(CallPointFile::exportCallPoints(target, second).ok());
    QCOMPARE(readFile(second), readFile(path));
}

void TestCallPointFile::fileFormat()
{
    // Inserted out of order on purpose: the index-based calls below rely on Load() putting 0001 at
    // index 0 and 0003 at index 2.
    insertPoints({{"0002", u"Café"_qs}, {"0001", "Bed 1, left"}, {"0003", ""}});
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 3);
    // A pending rename is written as it stands in the list.
    QVERIFY(points.Items(2).setDisplayName(u"€ 3"_qs));
    // Add() returns the index of the new entry, 3 after the loaded 0 to 2, and "10" is padded to
    // 0010, as the exported file shows.
    QCOMPARE(points.Add("10", "Added since"), 3);
    // Set after Add(), so this rename is still pending at export time even if adding a point saves
    // the renames made before it.
    QVERIFY(points.Items(0).setDisplayName("Pending"));

    const QString path = m_dir.filePath(QStringLiteral("format.csv"));
    {
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly | QIODevice::Truncate));
        existing.write("an old file, longer than the new one, replaced without a question\r\n"
                       "an old file, longer than the new one, replaced without a question\r\n");
    }
    QVERIFY(CallPointFile::exportCallPoints(points, path).ok());
    // List order, Windows-1252, CR LF after every line and nothing after the last.
    QCOMPARE(readFile(path), QByteArray("0001,Pending\r\n0002,Caf\xe9\r\n0003,\x80 3\r\n0010,Added since\r\n"));
}

// Columns hold the expected outcome of importing one file. Line numbers count from 1, and 0 means
// no line is to blame. An error stops the import at that line, but what earlier lines did stays
// done; there is no rollback to the state before the import.
void TestCallPointFile::import_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("line");
    QTest::addColumn<QStringList>("table"); // after the import
    QTest::addColumn<QStringList>("list");  // the list after the import, pending renames included
    // "+number name" added, "~number name" renamed, "?number name" renamed but pending, "-line" skipped
    QTest::addColumn<QStringList>("changes");

    // Every case starts with 0005 Old in the table.
    const QString old = QStringLiteral("0005|Old");
    using L = QStringList;
    // "5" finds the existing 0005, so the second line renames it instead of adding a point.
    QTest::addRow("add and rename") << QByteArray("0001,Bathroom 1\r\n5,Shower\r\n") << 0 << 0
                                    << L{"0001|Bathroom 1", "0005|Shower"} << L{"0001|Bathroom 1", "0005|Shower"}
                                    << L{"+0001 Bathroom 1", "~0005 Shower"};
    QTest::addRow("same name is no rename") << QByteArray("0005,Old\r\n") << 0 << 0 << L{old} << L{old} << L{};
    QTest::addRow("line without a name field")
        << QByteArray("0001,A\r\n0002\r\n0003,C\r\n") << 9 << 2 << L{"0001|A", old} << L{"0001|A", old} << L{"+0001 A"};
    // A blank line counts as a line without a name field, whereas the line end that closes the
    // last record doesn't start another line.
    QTest::addRow("empty last line") << QByteArray("0001,A\r\n\r\n") << 9 << 2 << L{"0001|A", old} << L{"0001|A", old}
                                     << L{"+0001 A"};
    // The repeat check compares the number as written in the file, so "0003" twice fails on the
    // second line and A keeps its place.
    QTest::addRow("repeated number text")
        << QByteArray("0003,A\r\n0003,B\r\n") << 457 << 2 << L{"0003|A", old} << L{"0003|A", old} << L{"+0003 A"};
    // "3" and "0003" are different texts, so the repeat check lets both through. The second then
    // finds the point the first one added and renames it from A to B.
    QTest::addRow("3 and 0003 both act on 0003")
        << QByteArray("3,A\r\n0003,B\r\n") << 0 << 0 << L{"0003|B", old} << L{"0003|B", old} << L{"+0003 A", "~0003 B"};
    QTest::addRow("header line skipped") << QByteArray("Number,Name\r\n0001,A\r\n") << 0 << 0 << L{"0001|A", old}
                                         << L{"0001|A", old} << L{"+0001 A", "-1"};
    // The comma makes an empty name field, unlike a line with no comma at all, so the point is
    // accepted and gets the placeholder name built from its padded number.
    QTest::addRow("number with nothing after the comma")
        << QByteArray("0007,\r\n") << 0 << 0 << L{old, "0007|<Point 0007>"} << L{old, "0007|<Point 0007>"}
        << L{"+0007 <Point 0007>"};
    QTest::addRow("name cut at its first comma") << QByteArray("0001,Bed 1, left\r\n") << 0 << 0 << L{"0001|Bed 1", old}
                                                 << L{"0001|Bed 1", old} << L{"+0001 Bed 1"};
    QTest::addRow("names stored verbatim")
        << QByteArray("0001,O'Neil \"Bob\"\r\n0002,x'); DROP TABLE CallPoints;--\r\n0003,Caf\xe9 \x80\r\n") << 0 << 0
        << L{"0001|O'Neil \"Bob\"", "0002|x'); DROP TABLE CallPoints;--", u"0003|Café €"_qs, old}
        << L{"0001|O'Neil \"Bob\"", "0002|x'); DROP TABLE CallPoints;--", u"0003|Café €"_qs, old}
        << L{"+0001 O'Neil \"Bob\"", "+0002 x'); DROP TABLE CallPoints;--", u"+0003 Café €"_qs};
    QTest::addRow("last line without CR LF") << QByteArray("0001,A\r\n0002,B") << 0 << 0 << L{"0001|A", "0002|B", old}
                                             << L{"0001|A", "0002|B", old} << L{"+0001 A", "+0002 B"};
    QTest::addRow("lines ended by LF alone") << QByteArray("0001,A\n0002,B\n") << 0 << 0 << L{"0001|A", "0002|B", old}
                                             << L{"0001|A", "0002|B", old} << L{"+0001 A", "+0002 B"};
    QTest::addRow("empty file") << QByteArray() << 0 << 0 << L{old} << L{old} << L{};
    QTest::addRow("rename left pending by a failing line")
        << QByteArray("0005,New\r\n0006\r\n") << 9 << 2 << L{old} << L{"0005|New"} << L{"?0005 New"};
    QTest::addRow("rename saved by a later add")
        << QByteArray("0005,New\r\n0001,A\r\n0001,B\r\n") << 457 << 3 << L{"0001|A", "0005|New"}
        << L{"0001|A", "0005|New"} << L{"+0001 A", "~0005 New"};
    // Looked up as one number and stored as another, these could add a second 0012.
    QTest::addRow("blank before the number") << QByteArray(" 12,Lounge\r\n") << 6 << 1 << L{old} << L{old} << L{};
    QTest::addRow("fraction") << QByteArray("0001,A\r\n5.0,Shower\r\n") << 6 << 2 << L{"0001|A", old}
                              << L{"0001|A", old} << L{"+0001 A"};
    QTest::addRow("five digits") << QByteArray("12345,Hall\r\n") << 6 << 1 << L{old} << L{old} << L{};
    QTest::addRow("negative") << QByteArray("-5,Minus\r\n") << 6 << 1 << L{old} << L{old} << L{};
    // The limit is on the value, not on the length of the text: six characters are fine when the
    // leading zeros reduce to 0012, while 12345 is refused.
    QTest::addRow("leading zeros beyond four") << QByteArray("000012,Lounge\r\n") << 0 << 0 << L{old, "0012|Lounge"}
                                               << L{old, "0012|Lounge"} << L{"+0012 Lounge"};
}

void TestCallPointFile::import()
{
    QFETCH(QByteArray, file);
    QFETCH(int, error);
    QFETCH(int, line);
    QFETCH(QStringList, table);
    QFETCH(QStringList, list);
    QFETCH(QStringList, changes);

    insertPoints({{"0005", "Old"}});
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 1);
    const auto result = CallPointFile::importCallPoints(points, writeFile(file));

    QCOMPARE(result.errorNumber, error);
    QCOMPARE(result.lineNumber, line);
    QCOMPARE(result.ok(), error == 0);
    QCOMPARE(result.message().isEmpty(), error == 0);
    QStringList seen;
    for (const Point &p : result.added)
        seen << '+' + p.number + ' ' + p.name;
    for (qsizetype i = 0; i < result.renamed.size(); ++i) {
        const Point &p = result.renamed.at(i);
        // renamesSaved counts saved entries from the front of renamed. With one rename and a count
        // of 0, index 0 isn't below it and the entry reads "?0005 New"; with a count of 1 it reads
        // "~0005 New".
        seen << (i < result.renamesSaved ? '~' : '?') + p.number + ' ' + p.name;
    }
    for (int skipped : result.skipped)
        seen << '-' + QString::number(skipped);
    QCOMPARE(seen, changes);
    // The fetched column named table hides the method of that name, hence this->.
    QCOMPARE(this->table(), table);
    QCOMPARE(listed(points), list);
}

void TestCallPointFile::failedSaveEndsTheImport()
{
    insertPoints({{"0005", "Old"}});
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 1);
    // Another station removes the call point after this list was loaded.
    QVERIFY(m_conn->runText("DELETE FROM CallPoints").ok());
    // The list still holds 0005, so the line is taken as a rename, and the failure only surfaces
    // when the save finds no row to update. By then no single line is at fault, so lineNumber
    // stays 0.
    const auto result = CallPointFile::importCallPoints(points, writeFile("5,New\r\n"));
    QCOMPARE(result.errorNumber, int(CallPointFile::DatabaseFailure));
    QCOMPARE(result.lineNumber, 0);
    QVERIFY(!result.errorText.isEmpty());
    QVERIFY(result.message().startsWith("There was a problem Importing the list of Call Points. 3146 - "));
    QCOMPARE(table(), QStringList{});
}

void TestCallPointFile::encoding_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QStringList>("table"); // as sqlite3 or psql shows it, "Value|DisplayValue"

    using L = QStringList;
    // Plain ASCII reads the same in both encodings and is reported as not UTF-8.
    QTest::addRow("ASCII") << QByteArray("0001,Kitchen 1\r\n") << false << L{"0001|Kitchen 1"};
    // The literal is split after \xFC because a hex escape takes in every hex digit that follows,
    // and the c of "che" is one.
    QTest::addRow("Windows-1252") << QByteArray("0001,K\xFC" "che 1\r\n0002,Caf\xE9 \x80\r\n") << false
                                  << L{u"0001|Küche 1"_qs, u"0002|Café €"_qs};
    QTest::addRow("UTF-8") << QByteArray("0001,K\xC3\xBC" "che 1\r\n0002,Caf\xC3\xA9 \xE2\x82\xAC\r\n") << true
                           << L{u"0001|Küche 1"_qs, u"0002|Café €"_qs};
    QTest::addRow("UTF-8 with byte order mark")
        << QByteArray("\xEF\xBB\xBF" "0001,K\xC3\xBC" "che 1\r\n") << true << L{u"0001|Küche 1"_qs};
    // The mark alone says UTF-8; the first line is a call point, not a header to skip.
    QTest::addRow("byte order mark, ASCII only") << QByteArray("\xEF\xBB\xBF" "0001,A\r\n") << true << L{"0001|A"};
    QTest::addRow("UTF-8 beside a byte that is not")
        << QByteArray("0001,K\xC3\xBC" "che\r\n0002,Caf\xE9\r\n") << false
        << L{u"0001|KÃ¼che"_qs, u"0002|Café"_qs};
    QTest::addRow("UTF-8 sequence cut off at the end") << QByteArray("0001,Caf\xC3") << false << L{u"0001|CafÃ"_qs};
    // C0 AF is a two-byte spelling of "/", which strict UTF-8 forbids, so the file falls back to
    // Windows-1252 instead of yielding a slash.
    QTest::addRow("overlong UTF-8 form") << QByteArray("0001,A\xC0\xAF\r\n") << false << L{u"0001|AÀ¯"_qs};
}

void TestCallPointFile::encoding()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, utf8);
    QFETCH(QStringList, table);

    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 0);
    const auto result = CallPointFile::importCallPoints(points, writeFile(file));
    QVERIFY2(result.ok(), qPrintable(result.message()));
    QCOMPARE(result.utf8, utf8);
    QVERIFY(result.skipped.isEmpty());
    // Read through the engine's own command line tool, because an encoding mistake made in both
    // directions on the test's connection would cancel itself out in table().
    QCOMPARE(m_db.toolQuery("SELECT Value, DisplayValue FROM CallPoints ORDER BY Value").split(u'\n'), table);
}

void TestCallPointFile::exportIsOwnerOnly_data()
{
    QTest::addColumn<bool>("replacing");
    QTest::addRow("new file") << false;
    QTest::addRow("replacing a file readable by everyone") << true;
}

void TestCallPointFile::exportIsOwnerOnly()
{
    QFETCH(bool, replacing);
    // A usual desktop umask: a file made without care comes out 0644.
    ::umask(022);
    const QString path = m_dir.filePath(QStringLiteral("owner-%1.csv").arg(replacing));
    QFile::remove(path);
    if (replacing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        // Sets the mode explicitly so the replaced file is certain to be 0644; the export must not
        // carry that mode over to the new content.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    }
    insertPoints({{"0001", "Bed 1"}});
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 1);

    const auto result = CallPointFile::exportCallPoints(points, path);
    QVERIFY2(result.ok(), qPrintable(result.message(path)));
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits that stat() mixes into st_mode and keeps the permission
    // and special bits, so exactly 0600 is required.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QCOMPARE(readFile(path), QByteArray("0001,Bed 1\r\n"));
}

void TestCallPointFile::exportFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file"); // relative to the temporary folder
    QTest::addColumn<int>("error");

    // Ł and ź have no Windows-1252 byte, so the export has to fail with error 5 instead of writing
    // a substitute character.
    QTest::addRow("name outside the code page") << u"Łódź"_qs << "out.csv" << 5;
    // Written as it stands, this name would end its own line and come back on import as an extra
    // call point 0099.
    QTest::addRow("name with a line break") << "Bed\r\n0099,Ghost"
                                            << "out.csv" << 5;
    QTest::addRow("folder that is not there") << "Bed 1"
                                              << "no/such/folder/out.csv" << 75;
    // "." resolves to the temporary folder itself, which exists but can't be replaced by a file.
    QTest::addRow("a folder in the way") << "Bed 1"
                                         << "." << 75;
}

void TestCallPointFile::exportFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(int, error);

    // The troublesome name belongs to the second point, so the export meets it after a point that
    // can be written, where a half-written file could otherwise result.
    insertPoints({{"0001", "Bed 1"}, {"0002", name}});
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 2);
    const QString path = m_dir.filePath(file);
    const QByteArray before = "0001,What was there\r\n";
    if (file == u"out.csv") {
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly | QIODevice::Truncate));
        existing.write(before);
    }
    const auto result = CallPointFile::exportCallPoints(points, path);
    QCOMPARE(result.errorNumber, error);
    QVERIFY(!result.errorText.isEmpty());
    QVERIFY(result.message(path).startsWith("There was a problem Exporting the list of Call Points. " +
                                            QString::number(error) + " - "));
    // A failed export leaves the file that was there.
    if (file == u"out.csv")
        QCOMPARE(readFile(path), before);
}

void TestCallPointFile::exportToFullDisk()
{
    // The export's disk is full: the error gives the system's reason, and the file
    // that was there stays whole, with no empty or half file in its place.
    insertPoints({{"0001", "Bed 1"}, {"0002", "Bed 2"}});
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 2);
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first, while the folder it is mounted on still
    // exists.
    Tmpfs disk;
    QVERIFY2(disk.mount(dir.path(), "64k"), qPrintable("mount failed: " + disk.error()));
    const QString path = dir.filePath("points.csv");
    const QByteArray before = "0001,What was there\r\n";
    {
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write(before);
    }
    // Must come after the old file is written and closed: once the disk is full, that content
    // would no longer fit.
    QVERIFY(fillDisk(dir.filePath("filler")));

    const auto result = CallPointFile::exportCallPoints(points, path);
    QCOMPARE(result.errorNumber, 75);
    QCOMPARE(result.errorText, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QCOMPARE(readFile(path), before);
    // Hidden files are listed as well, so a leftover temporary file with a leading dot would also
    // fail the test.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"filler", "points.csv"}));
}

void TestCallPointFile::unreadableFile()
{
    clsCallPoints points;
    points.Init(m_conn);
    QCOMPARE(points.Load(), 0);
    const auto missing = CallPointFile::importCallPoints(points, m_dir.filePath(QStringLiteral("missing.csv")));
    QCOMPARE(missing.errorNumber, int(CallPointFile::FileNotFound));
    // The path exists but is a folder, which must be told apart from a missing file: FileAccess
    // here, FileNotFound above.
    const auto folder = CallPointFile::importCallPoints(points, m_dir.path());
    QCOMPARE(folder.errorNumber, int(CallPointFile::FileAccess));
    QCOMPARE(table(), QStringList{});
}

void TestCallPointFile::messages()
{
    const QString path = QStringLiteral("/tmp/points.csv");
    // A default-constructed result counts as success, so its message is the completion text with
    // the path filled in.
    QCOMPARE(CallPointFile::ExportResult{}.message(path),
             "Export of Call Points complete. Exported to '/tmp/points.csv'");
    QCOMPARE(CallPointFile::exportCancelled().message(path),
             "There was a problem Exporting the list of Call Points. 32755 - Cancel was selected.");
    QCOMPARE(CallPointFile::importCancelled().message(),
             "There was a problem Importing the list of Call Points. 32755 - Cancel was selected.");
    CallPointFile::ImportResult failed;
    failed.errorNumber = CallPointFile::NoNameField;
    failed.errorText = "The line has no name field";
    failed.lineNumber = 3;
    QCOMPARE(failed.message(),
             "There was a problem Importing the list of Call Points. 9 - The line has no name field (line 3)");
}

// The guiless main creates only a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCallPointFile)
#include "tst_callpointfile.moc"
