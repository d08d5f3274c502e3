/*
 * Checks cls_UDL against real files in a temporary folder: what it writes byte for byte, what it
 * reads back, and how it splits an init string into properties. The tests write either through the
 * class or as raw bytes, open the file with cls_UDL, then compare the connection string, the file
 * path, the numbered property list and the named getters. Expected results show a reader that
 * looks at no more than 3000 bytes and starts at the word Provider. Failures come out as scripted
 * prompts, which a test can count. The fixture makes a new folder before each test row, so no row
 * finds a file left by another.
 */
#include "database/cls_UDL.h"

#include "ScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// 90 characters: with the header the file is 308 bytes.
const QString kExample =
    u"Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Data Source=NCS01"_s;

// Gives two bytes per UTF-16 unit, low byte first, and no byte-order mark, since the encoder
// writes one only when asked. This lets callers place the text in the middle of a file; udlBytes
// adds the mark itself.
QByteArray utf16le(const QString &text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder.encode(text);
}

// A data link file as other tools write it: byte-order mark, two header lines, init string.
QByteArray udlBytes(const QString &initString)
{
    // The header is 128 bytes: 2 for the mark and 126 for 63 characters, 9 in the first line and
    // 54 in the second, line ends included. The sizes 308, 1436 and 1346 used in the tests all
    // rest on this.
    return QByteArray("\xFF\xFE", 2) +
           utf16le(u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"_s + initString);
}

// The file is closed when the QFile goes out of scope, so the bytes are on disk before the caller
// opens the path again. QVERIFY and QCOMPARE return from this helper only: after a failure the
// test is marked as failed, but the caller runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that can't be opened gives the same empty array as an empty file, so compare the result
// with bytes that are expected to be there.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The property list as "[name]=[value]", so blanks at either end show.
QStringList entries(const cls_UDL &udl)
{
    QStringList list;
    // Positions count from 1, and entry 1 is the whole init string under the name
    // ConnectionString. The example therefore has 5 entries for its 4 elements.
    for (int i = 1; i <= udl.PropertyCount(); ++i)
        list << u"[%1]=[%2]"_s.arg(udl.PropertyName(i), udl.PropertyValue(i));
    return list;
}

// The named properties that hold something, as "Name=value", in the order of the getters.
QStringList named(const cls_UDL &udl)
{
    // This order fixes the order of the expected lists in parse_data. An init string with Extended
    // Properties before Data Source still yields DataSource first. Password has no row here, so it
    // shows up only in entries().
    const std::pair<const char *, QString> all[] = {
        {"Provider", udl.Provider()},
        {"IntegratedSecurity", udl.IntegratedSecurity()},
        {"PersistSecurityInfo", udl.PersistSecurityInfo()},
        {"userID", udl.userID()},
        {"InitialCatalog", udl.InitialCatalog()},
        {"DataSource", udl.DataSource()},
        {"InitialFileName", udl.InitialFileName()},
        {"Mode", udl.Mode()},
        {"ConnectTimeout", udl.ConnectTimeout()},
        {"ExtendedProperties", udl.ExtendedProperties()},
        {"CurrentLanguage", udl.CurrentLanguage()},
        {"NetworkAddress", udl.NetworkAddress()},
        {"NetworkLibrary", udl.NetworkLibrary()},
        {"ApplicationName", udl.ApplicationName()},
    };
    QStringList list;
    for (const auto &[name, value] : all) {
        if (!value.isEmpty())
            list << QString::fromLatin1(name) + u'=' + value;
    }
    return list;
}

// An empty title means that no message at all may have come up. Otherwise exactly one is expected,
// so an error reported twice fails as well.
void verifyMessages(const ScriptedPrompts &prompts, const QString &title, const QString &text)
{
    if (title.isEmpty()) {
        QCOMPARE(prompts.texts(), QStringList());
        return;
    }
    QCOMPARE(prompts.shown().size(), 1);
    const ScriptedPrompts::Shown &shown = prompts.shown().constFirst();
    QCOMPARE(shown.title, title);
    QCOMPARE(shown.text, text);
    QCOMPARE(shown.icon, Prompts::Icon::None);
    QCOMPARE(shown.buttons, Prompts::Buttons::Ok);
}

// Messages are built as the error number, a blank, a colon and the description. The texts are
// compared whole, so the blank before the colon counts.
const QString kInvalidArgument = u"5 :Invalid procedure call or argument"_s;
const QString kDuplicate = u"457 :This key is already associated with an element of this collection"_s;

} // namespace

// Qt Test runs the private slots in the order of their declaration and feeds each test from the
// slot that has its name plus _data. A new test has to be declared here or it doesn't run.
class TestClsUdl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void writesTheExampleFileByteForByte();
    void roundTrip_data();
    void roundTrip();
    void parse_data();
    void parse();
    void emptyInitStringKeepsProperties_data();
    void emptyInitStringKeepsProperties();
    void readBytes_data();
    void readBytes();
    void missingFileChangesNothing();
    void fileErrors_data();
    void fileErrors();
    void lookup_data();
    void lookup();
    void getProperty();
    void deletesReadOnlyFile();
    void withoutPromptsWarns();

private:
    // Needs the folder that init() makes, so it can't be used from a _data slot, which runs before
    // init() does.
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs before each test function and again before each data row. Replacing the pointer removes the
// previous folder with its files, which is why the rows can all use the name a.udl.
void TestClsUdl::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestClsUdl::writesTheExampleFileByteForByte()
{
    const QString file = path(u"DatabaseConnector.UDL"_s);
    writeFile(file, QByteArray(5000, 'x')); // an older, longer file is replaced, not overwritten in place

    ScriptedPrompts prompts;
    cls_UDL writer(&prompts);
    QCOMPARE(writer.NewUDLFile(file, false, kExample), kExample);
    QCOMPARE(writer.ConnectionString(), kExample);
    QCOMPARE(writer.UDLFilePath(), file);

    const QByteArray bytes = readFile(file);
    // 128 header bytes and 90 characters of 2 bytes each make 308. If the old file's 5000 bytes
    // were not cut off, the size would show it.
    QCOMPARE(bytes.size(), 308);
    // The length 26 has to be given, because the text holds zero bytes and would otherwise end at
    // the first one. It covers the mark and 12 characters. Unlike the comparison below, this check
    // doesn't depend on the helper that builds the expected bytes.
    QVERIFY(bytes.startsWith(QByteArray("\xFF\xFE[\0o\0l\0e\0d\0b\0]\0\r\0\n\0;\0 \0E\0", 26)));
    QCOMPARE(bytes, udlBytes(kExample));

    // A second object is used so that the values must come from the file and not from what the
    // writer still holds.
    cls_UDL reader(&prompts);
    QCOMPARE(reader.OpenUDLFile(file), kExample);
    QCOMPARE(reader.ConnectionString(), kExample);
    QCOMPARE(reader.UDLFilePath(), file);
    QCOMPARE(reader.IntegratedSecurity(), u"SSPI"_s);
    QCOMPARE(reader.DataSource(), u"NCS01"_s);
    QCOMPARE(reader.userID(), QString());
    QCOMPARE(reader.PropertyCount(), qint16(5));
    QCOMPARE(prompts.texts(), QStringList());
}

void TestClsUdl::roundTrip_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("read");

    // These characters have codes up to 255, so their high byte is zero: U+00E9 is stored as E9
    // 00. The closing no-break space also shows that the end of the value isn't trimmed.
    const QString latin1 = u"Provider=P;Data Source=Caf\u00E9 \u00FF\u00A0"_s;
    QTest::addRow("Latin-1 characters survive") << latin1 << latin1;
    // U+0100 is 00 01, U+20AC is AC 20; U+1F600 is a surrogate pair.
    const QString wide = u"Provider=P;Data Source=/srv/\u0100\u20AC\u4E2D\u6587\U0001F600.db"_s;
    QTest::addRow("codes above 255 survive") << wide << wide;

    // 3000 bytes less the 128 header bytes leave room for 1436 characters.
    const QString fits = u"Provider=P;Data Source="_s + QString(1436 - 23, u'x');
    QTest::addRow("1436 characters fit") << fits << fits;
    // The four extra characters make the file 3008 bytes long. They are written, but they lie past
    // the 3000 bytes that are read, so only the first 1436 characters come back.
    QTest::addRow("longer init string is cut at byte 3000") << fits + u"yyyy"_s << fits;
}

void TestClsUdl::roundTrip()
{
    QFETCH(QString, written);
    QFETCH(QString, read);
    const QString file = path(u"a.udl"_s);

    ScriptedPrompts prompts;
    cls_UDL writer(&prompts);
    // The writer returns the init string it was given, even where the reader gets a shorter one.
    // The limit applies to reading and not to writing.
    QCOMPARE(writer.NewUDLFile(file, false, written), written);
    cls_UDL reader(&prompts);
    QCOMPARE(reader.OpenUDLFile(file), read);
    QCOMPARE(reader.ConnectionString(), read);
    QCOMPARE(reader.PropertyValue(1), read);
    QCOMPARE(prompts.texts(), QStringList());
}

// Each row gives the list and the getters as they stand when splitting ends. A row with a title
// expects splitting to stop at the faulty element: what came before it is kept, and what follows
// is not reached.
void TestClsUdl::parse_data()
{
    QTest::addColumn<QString>("init");
    QTest::addColumn<QStringList>("list");  // after the ConnectionString entry
    QTest::addColumn<QStringList>("props"); // named properties that hold something
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::addRow("example") << kExample
                             << QStringList{u"[Provider]=[SQLOLEDB.1]"_s, u"[Integrated Security]=[SSPI]"_s,
                                            u"[Persist Security Info]=[False]"_s, u"[Data Source]=[NCS01]"_s}
                             << QStringList{u"Provider=SQLOLEDB.1"_s, u"IntegratedSecurity=SSPI"_s,
                                            u"PersistSecurityInfo=False"_s, u"DataSource=NCS01"_s}
                             << QString() << QString();

    {
        // Pairs the name used in the init string with the label used by named(). The pairs stand
        // in the same order as the getters there, so one loop can build both expected lists. Keep
        // the two orders alike when adding a property.
        const std::pair<QString, QString> elements[] = {
            {u"Provider"_s, u"Provider"_s},
            {u"Integrated Security"_s, u"IntegratedSecurity"_s},
            {u"Persist Security Info"_s, u"PersistSecurityInfo"_s},
            {u"User ID"_s, u"userID"_s},
            {u"Initial Catalog"_s, u"InitialCatalog"_s},
            {u"Data Source"_s, u"DataSource"_s},
            {u"Initial File Name"_s, u"InitialFileName"_s},
            {u"Mode"_s, u"Mode"_s},
            {u"Connect Timeout"_s, u"ConnectTimeout"_s},
            {u"Extended Properties"_s, u"ExtendedProperties"_s},
            {u"Current Language"_s, u"CurrentLanguage"_s},
            {u"Network Address"_s, u"NetworkAddress"_s},
            {u"Network Library"_s, u"NetworkLibrary"_s},
            {u"Application Name"_s, u"ApplicationName"_s},
        };
        QStringList parts, list, props;
        int n = 0;
        for (const auto &[element, property] : elements) {
            // Values run from v1 to v14. As no two are alike, a getter that returns another
            // property's value is caught.
            const QString value = u"v%1"_s.arg(++n);
            parts << element + u'=' + value;
            list << u"[%1]=[%2]"_s.arg(element, value);
            props << property + u'=' + value;
        }
        QTest::addRow("every named element") << parts.join(u';') << list << props << QString() << QString();
    }

    QTest::addRow("other names only in the list")
        << u"Provider=P;Password=secret;User ID=sa"_s
        << QStringList{u"[Provider]=[P]"_s, u"[Password]=[secret]"_s, u"[User ID]=[sa]"_s}
        << QStringList{u"Provider=P"_s, u"userID=sa"_s} << QString() << QString();
    // An element is split at its first equals sign only: "Data Source=S=T" has the name Data
    // Source and the value S=T. The quotes stay in the value.
    QTest::addRow("later = and quotes belong to the value")
        << u"Provider=P;Extended Properties=\"A=1\";Data Source=S=T"_s
        << QStringList{u"[Provider]=[P]"_s, u"[Extended Properties]=[\"A=1\"]"_s, u"[Data Source]=[S=T]"_s}
        << QStringList{u"Provider=P"_s, u"DataSource=S=T"_s, u"ExtendedProperties=\"A=1\""_s} << QString() << QString();
    // The getters want the exact spelling of the name, while the list takes any. The entry is kept
    // as "data source" and DataSource() stays empty.
    QTest::addRow("lower-case name fills only the list")
        << u"Provider=P;data source=S"_s << QStringList{u"[Provider]=[P]"_s, u"[data source]=[S]"_s}
        << QStringList{u"Provider=P"_s} << QString() << QString();
    // Nothing is trimmed, so the name is "Data Source " with a blank at its end. That is not the
    // name the getter looks for.
    QTest::addRow("blanks around = stay")
        << u"Provider=P;Data Source = S"_s << QStringList{u"[Provider]=[P]"_s, u"[Data Source ]=[ S]"_s}
        << QStringList{u"Provider=P"_s} << QString() << QString();
    // An element that begins with the equals sign is passed over without a message, and splitting
    // goes on: Mode after it is still read. An element with no equals sign, in contrast, ends the
    // splitting.
    QTest::addRow("empty name is skipped")
        << u"Provider=P;=orphan;Mode=Read"_s << QStringList{u"[Provider]=[P]"_s, u"[Mode]=[Read]"_s}
        << QStringList{u"Provider=P"_s, u"Mode=Read"_s} << QString() << QString();

    const QString split = u"Split Error"_s;
    QTest::addRow("a primary and its standby in Data Source")
        << u"Provider=PostgreSQL;User ID=Quorvel;Data Source=db1:5432,db2:5432"_s
        << QStringList{u"[Provider]=[PostgreSQL]"_s, u"[User ID]=[Quorvel]"_s, u"[Data Source]=[db1:5432,db2:5432]"_s}
        << QStringList{u"Provider=PostgreSQL"_s, u"userID=Quorvel"_s, u"DataSource=db1:5432,db2:5432"_s} << QString()
        << QString();
    // The last semicolon leaves an empty element behind it. It has no equals sign, so the error is
    // raised, but only after both real elements have been stored.
    QTest::addRow("trailing semicolon") << u"Provider=P;Data Source=S;"_s
                                        << QStringList{u"[Provider]=[P]"_s, u"[Data Source]=[S]"_s}
                                        << QStringList{u"Provider=P"_s, u"DataSource=S"_s} << split << kInvalidArgument;
    QTest::addRow("element without =") << u"Provider=P;Trusted;Data Source=S"_s << QStringList{u"[Provider]=[P]"_s}
                                       << QStringList{u"Provider=P"_s} << split << kInvalidArgument;
    // Quotes don't protect a semicolon. The pieces are Extended Properties="a, which is stored,
    // and b", which has no equals sign and stops the splitting before Mode.
    QTest::addRow("semicolon inside quotes still splits")
        << u"Provider=P;Extended Properties=\"a;b\";Mode=Read"_s
        << QStringList{u"[Provider]=[P]"_s, u"[Extended Properties]=[\"a]"_s}
        << QStringList{u"Provider=P"_s, u"ExtendedProperties=\"a"_s} << split << kInvalidArgument;
    // Names in the list are unique without regard to case, so DATA SOURCE collides with Data
    // Source. The first value stays, and Mode is not reached.
    QTest::addRow("duplicate name in another case")
        << u"Provider=P;Data Source=A;DATA SOURCE=B;Mode=Read"_s
        << QStringList{u"[Provider]=[P]"_s, u"[Data Source]=[A]"_s} << QStringList{u"Provider=P"_s, u"DataSource=A"_s}
        << split << kDuplicate;
    QTest::addRow("duplicate named property keeps the first")
        << u"Provider=A;Provider=B"_s << QStringList{u"[Provider]=[A]"_s} << QStringList{u"Provider=A"_s} << split
        << kDuplicate;
    // The whole init string is entered as ConnectionString before the elements are, so an element
    // with that name is a duplicate in any case of letters.
    QTest::addRow("duplicate connectionstring")
        << u"Provider=P;connectionstring=X;Mode=Read"_s << QStringList{u"[Provider]=[P]"_s}
        << QStringList{u"Provider=P"_s} << split << kDuplicate;
}

void TestClsUdl::parse()
{
    QFETCH(QString, init);
    QFETCH(QStringList, list);
    QFETCH(QStringList, props);
    QFETCH(QString, title);
    QFETCH(QString, text);
    // Entry 1 holds the init string as given, even when splitting it fails, so it is added here
    // for all rows and the tables list only the elements.
    list.prepend(u"[ConnectionString]=[%1]"_s.arg(init));
    const QString file = path(u"a.udl"_s);

    // Parsing follows writing and reading alike; both must give the same.
    ScriptedPrompts writePrompts;
    cls_UDL writer(&writePrompts);
    // An error in splitting doesn't make the call fail: the full init string is still returned,
    // and the file is written, as the reader below finds it there.
    QCOMPARE(writer.NewUDLFile(file, false, init), init);
    QCOMPARE(entries(writer), list);
    QCOMPARE(named(writer), props);
    verifyMessages(writePrompts, title, text);

    ScriptedPrompts readPrompts;
    cls_UDL reader(&readPrompts);
    QCOMPARE(reader.OpenUDLFile(file), init);
    QCOMPARE(entries(reader), list);
    QCOMPARE(named(reader), props);
    verifyMessages(readPrompts, title, text);
}

// Covers files from which no init string is obtained. The connection string and the path then move
// to the new file, while the property list and the getters keep what the earlier file gave them.
void TestClsUdl::emptyInitStringKeepsProperties_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<QByteArray>("bytes");

    QTest::addRow("empty init string written") << true << QByteArray();
    // The word is searched for as UTF-16LE, with a zero byte after each letter, so the same word
    // in single-byte text isn't found.
    QTest::addRow("single-byte text file") << false << QByteArray("Provider=P;Data Source=S");
    // The search for the word minds case, unlike a lookup in the property list: "provider" isn't
    // found and the init string comes out empty.
    QTest::addRow("provider in lower case") << false << udlBytes(u"provider=P;Data Source=S"_s);
}

void TestClsUdl::emptyInitStringKeepsProperties()
{
    QFETCH(bool, write);
    QFETCH(QByteArray, bytes);
    const QString second = path(u"second.udl"_s);

    ScriptedPrompts prompts;
    cls_UDL udl(&prompts);
    udl.NewUDLFile(path(u"first.udl"_s), false, kExample);
    const QStringList before = entries(udl);

    if (write) {
        QCOMPARE(udl.NewUDLFile(second, false, QString()), QString());
        QCOMPARE(readFile(second), udlBytes(QString()));
    } else {
        writeFile(second, bytes);
        QCOMPARE(udl.OpenUDLFile(second), QString());
    }
    QCOMPARE(udl.ConnectionString(), QString());
    QCOMPARE(udl.UDLFilePath(), second);
    // Entry 1 is part of this comparison, so it still holds the first file's init string although
    // ConnectionString() is empty by now.
    QCOMPARE(entries(udl), before);
    QCOMPARE(udl.DataSource(), u"NCS01"_s);
    QCOMPARE(prompts.texts(), QStringList());
}

// These rows fix how raw bytes become an init string: decoding starts at the word Provider,
// wherever it stands, and ends with the file or at byte 3000. In the 10 MB row the example takes
// 308 bytes of the 3000, and the other 2692 make 1346 characters.
void TestClsUdl::readBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("init");
    QTest::addColumn<QString>("dataSource");

    const QByteArray example = udlBytes(kExample);
    // The 8 letters take 16 bytes, but the zero after the r is left out of the pattern. The word
    // is therefore found even when the data ends right at the r.
    const QByteArray pattern("P\0r\0o\0v\0i\0d\0e\0r", 15);

    QTest::addRow("empty file") << QByteArray() << QString() << QString();
    QByteArray junk;
    // The values run from 1 to 255 and start again, so there is no zero byte among them and the
    // pattern can't match.
    for (int i = 0; i < 4000; ++i)
        junk.append(char(1 + i % 255));
    QTest::addRow("binary junk") << junk << QString() << QString();
    // The word starts at byte 3, an odd offset, so the search can't go by whole characters. The
    // length 12 takes in the literal's own closing zero; that lone byte adds no character to the
    // expected text.
    QTest::addRow("junk after the word") << QByteArray("\x00\x13\xFE", 3) + pattern +
                                                QByteArray("\0=\0\x01\0\xE9\0;\0\x2D\x4E", 12)
                                         << u"Provider=\u0001\u00E9;\u4E2D"_s << QString();
    // A last byte without its partner is read as if a zero followed. The final character 1 is
    // stored as 31 00, and the 31 alone still gives it. In the next row the extra byte gives the
    // letter A in the same way.
    QTest::addRow("odd byte count, last byte cut") << example.chopped(1) << kExample << u"NCS01"_s;
    QTest::addRow("odd byte count, one byte more") << example + 'A' << kExample + u'A' << u"NCS01A"_s;
    // What stands before the word is lost, so Data Source gets neither into the init string nor
    // into its getter.
    QTest::addRow("data source before provider")
        << udlBytes(u"Data Source=S;Provider=P"_s) << u"Provider=P"_s << QString();
    QTest::addRow("written by another tool with CR LF")
        << udlBytes(kExample + u"\r\n"_s) << kExample + u"\r\n"_s << u"NCS01\r\n"_s;
    // Bytes "AA" are the character U+4141.
    QTest::addRow("10 MB file") << example + QByteArray(10 * 1024 * 1024, 'A')
                                << kExample + QString(1346, QChar(0x4141)) << u"NCS01"_s + QString(1346, QChar(0x4141));
    // The pattern is 15 bytes: at byte 2985 it ends at the 3000th byte, at 2986 it is cut.
    QTest::addRow("word ends at byte 3000")
        << QByteArray(2985, 'x') + utf16le(u"Provider=P"_s) << u"Provider"_s << QString();
    // In the row above, the r is the last byte read and still counts as a character, but nothing
    // of "=P" is left. Here only 14 of the pattern's 15 bytes are within reach, so nothing is
    // found.
    QTest::addRow("word cut at byte 3000")
        << QByteArray(2986, 'x') + utf16le(u"Provider=P"_s) << QString() << QString();
}

void TestClsUdl::readBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, init);
    QFETCH(QString, dataSource);
    const QString file = path(u"a.udl"_s);
    writeFile(file, bytes);

    ScriptedPrompts prompts;
    cls_UDL udl(&prompts);
    QCOMPARE(udl.OpenUDLFile(file), init);
    QCOMPARE(udl.ConnectionString(), init);
    QCOMPARE(udl.UDLFilePath(), file);
    QCOMPARE(udl.DataSource(), dataSource);
    // A split error is allowed here: "Provider" alone has no equals sign, nor has the last piece
    // of the junk row. Only the title that stands for a failed read is ruled out.
    for (const ScriptedPrompts::Shown &shown : prompts.shown())
        QCOMPARE_NE(shown.title, u"UDL Error"_s);
}

// A path with no file, or an empty path, is answered with an empty result and no message. The
// object keeps its earlier state whole, unlike after a file that exists but holds no init string.
void TestClsUdl::missingFileChangesNothing()
{
    ScriptedPrompts prompts;
    cls_UDL udl(&prompts);
    const QString first = path(u"first.udl"_s);
    udl.NewUDLFile(first, false, kExample);
    const QStringList before = entries(udl);

    QCOMPARE(udl.OpenUDLFile(path(u"missing.udl"_s)), QString());
    QCOMPARE(udl.OpenUDLFile(QString()), QString());
    QCOMPARE(udl.ConnectionString(), kExample);
    QCOMPARE(udl.UDLFilePath(), first);
    QCOMPARE(entries(udl), before);
    QCOMPARE(udl.DataSource(), u"NCS01"_s);
    QCOMPARE(prompts.texts(), QStringList());
    QVERIFY(!udl.UDLExist(path(u"missing.udl"_s)));
}

void TestClsUdl::fileErrors_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("title");

    QTest::addRow("reading a folder") << false << u"folder"_s << u"UDL Error"_s;
    QTest::addRow("writing onto a folder") << true << u"folder"_s << u"New UDL Error"_s;
    QTest::addRow("writing into a missing folder") << true << u"missing/a.udl"_s << u"New UDL Error"_s;
}

void TestClsUdl::fileErrors()
{
    QFETCH(bool, write);
    QFETCH(QString, target);
    QFETCH(QString, title);
    // Only "folder" is made. The folder "missing" is left out on purpose, so that the third row
    // has nowhere to write.
    QVERIFY(QDir(m_dir->path()).mkdir(u"folder"_s));
    const QString file = path(target);

    ScriptedPrompts prompts;
    cls_UDL udl(&prompts);
    const QString first = path(u"first.udl"_s);
    udl.NewUDLFile(first, false, kExample);
    const QStringList before = entries(udl);

    const QString result = write ? udl.NewUDLFile(file, false, u"Provider=P;Data Source=S"_s) : udl.OpenUDLFile(file);
    QCOMPARE(result, QString());
    // The new values are taken over only once the file access has succeeded; after a failure the
    // object still describes the first file.
    QCOMPARE(udl.ConnectionString(), kExample);
    QCOMPARE(udl.UDLFilePath(), first);
    QCOMPARE(entries(udl), before);
    QCOMPARE(udl.DataSource(), u"NCS01"_s);

    QCOMPARE(prompts.shown().size(), 1);
    const ScriptedPrompts::Shown &shown = prompts.shown().constFirst();
    QCOMPARE(shown.title, title);
    // The description may differ between systems, so only the form is checked: a number that
    // doesn't start with 0, a blank, a colon and text directly after it.
    QVERIFY2(QRegularExpression(u"^[1-9][0-9]* :\\S"_s).match(shown.text).hasMatch(), qPrintable(shown.text));
    QCOMPARE(shown.icon, Prompts::Icon::None);
    QCOMPARE(shown.buttons, Prompts::Buttons::Ok);
    QVERIFY(QFileInfo(path(u"folder"_s)).isDir());
}

// The type of the index decides its meaning: numbers are positions from 1, text is a name in any
// case. With 5 entries, 0 and 6 are the nearest positions outside, and a miss gives empty strings.
void TestClsUdl::lookup_data()
{
    QTest::addColumn<QVariant>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");

    QTest::addRow("position 1") << QVariant(1) << u"ConnectionString"_s << kExample;
    QTest::addRow("position as qint16") << QVariant::fromValue(qint16(4)) << u"Persist Security Info"_s << u"False"_s;
    QTest::addRow("position as qint64") << QVariant::fromValue(qint64(5)) << u"Data Source"_s << u"NCS01"_s;
    QTest::addRow("position as double") << QVariant(2.0) << u"Provider"_s << u"SQLOLEDB.1"_s;
    QTest::addRow("name in any case") << QVariant(u"integrated SECURITY"_s) << u"Integrated Security"_s << u"SSPI"_s;
    QTest::addRow("name of entry 1") << QVariant(u"connectionstring"_s) << u"ConnectionString"_s << kExample;
    QTest::addRow("position 99") << QVariant(99) << QString() << QString();
    QTest::addRow("position 6") << QVariant(6) << QString() << QString();
    QTest::addRow("position 0") << QVariant(0) << QString() << QString();
    QTest::addRow("position -1") << QVariant(-1) << QString() << QString();
    // This value fits no integer type, so it has to be ruled out as a position before it is
    // converted.
    QTest::addRow("huge double") << QVariant(1e300) << QString() << QString();
    // Taken as a position, "2" would give Provider; as a name it matches nothing.
    QTest::addRow("digit text is a name") << QVariant(u"2"_s) << QString() << QString();
    QTest::addRow("unknown name") << QVariant(u"Password"_s) << QString() << QString();
    QTest::addRow("empty variant") << QVariant() << QString() << QString();
}

void TestClsUdl::lookup()
{
    QFETCH(QVariant, index);
    QFETCH(QString, name);
    QFETCH(QString, value);

    cls_UDL udl;
    udl.NewUDLFile(path(u"a.udl"_s), false, kExample);
    QCOMPARE(udl.PropertyName(index), name);
    QCOMPARE(udl.PropertyValue(index), value);
}

void TestClsUdl::getProperty()
{
    const QString file = path(u"a.udl"_s);
    writeFile(file, udlBytes(u"Provider=P;Password=secret;User ID=sa"_s));

    ScriptedPrompts prompts;
    cls_UDL udl(&prompts);
    QCOMPARE(udl.GetProperty(file, u"password"_s), QVariant(u"secret"_s));
    QCOMPARE(udl.ConnectionString(), u"Provider=P;Password=secret;User ID=sa"_s);
    QCOMPARE(udl.GetProperty(file, u"USER ID"_s), QVariant(u"sa"_s));
    // A missing name gives an invalid variant here, whereas PropertyValue gives an empty string.
    // Callers can so tell a missing property from an empty one.
    QVERIFY(!udl.GetProperty(file, u"Data Source"_s).isValid());
    QCOMPARE(prompts.texts(), QStringList());
}

void TestClsUdl::deletesReadOnlyFile()
{
    const QString file = path(u"a.udl"_s);
    cls_UDL udl;
    udl.NewUDLFile(file, false, kExample);
    // On Windows a read-only file can't be deleted until that mark is lifted; on Unix the rights
    // of the folder decide.
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadUser));

    QVERIFY(udl.UDLExist(file));
    udl.UDLDelete(file);
    QVERIFY(!udl.UDLExist(file));
    QVERIFY(!QFileInfo::exists(file));

    udl.UDLDelete(file); // already gone: nothing to do
    QVERIFY(!udl.UDLExist(QString()));
}

void TestClsUdl::withoutPromptsWarns()
{
    cls_UDL udl;
    // Has to be set up before the call that warns. It also makes the test fail if the warning
    // doesn't come. Without prompts, the title and the message text go out as one warning line.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Split Error 5 :"_s));
    QCOMPARE(udl.NewUDLFile(path(u"a.udl"_s), false, u"Provider=P;"_s), u"Provider=P;"_s);
    QCOMPARE(udl.Provider(), u"P"_s);
}

// Runs without a GUI application, which is enough because messages go to scripted prompts or to
// the log and no window is opened.
QTEST_GUILESS_MAIN(TestClsUdl)
#include "tst_cls_udl.moc"
