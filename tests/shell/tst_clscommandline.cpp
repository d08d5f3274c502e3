/*
 * Checks the command line parser and the two layers above it: the start delay taken from a joined
 * line, and the startup arguments taken from a list. The parser cuts a line at its separator into
 * a table of commands and values, which is then read by index. Its state builds up: further lines
 * append to the table, and errors stay listed after a good read. The delay tests work on text,
 * while the startup tests work on separate arguments, where a path may itself contain blanks and
 * slashes.
 */
#include "shell/StartupArguments.h"
#include "shell/clsCommandLine.h"

#include <QTest>

namespace {

// The parsed table as "command=value" pairs, in index order.
QStringList pairs(clsCommandLine &parser)
{
    QStringList result;
    // Starts at a nonzero value, so a read that forgets to report success is noticed.
    qint32 errorNumber{-1};
    // fn_CommandCount() gives the highest index and not the number of entries, hence the <= here.
    // An empty table gives -1 and the loop does not run.
    for (int i{0}; i <= parser.fn_CommandCount(); ++i) {
        const QString command{parser.fn_Command(i, errorNumber)};
        // A failed read replaces the whole result with one error text, which then shows up in the
        // comparison of the calling test.
        if (errorNumber != 0)
            return {QStringLiteral("error %1 at command %2").arg(errorNumber).arg(i)};
        const QString value{parser.fn_CommandValue(i, errorNumber)};
        if (errorNumber != 0)
            return {QStringLiteral("error %1 at value %2").arg(errorNumber).arg(i)};
        result.append(command + u'=' + value);
    }
    return result;
}

} // namespace

class TestClsCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void secondLineAppends();
    void otherSeparator();
    void outOfRange_data();
    void outOfRange();
    void startDelay_data();
    void startDelay();
    void argumentsRejoined();
    void startupArguments_data();
    void startupArguments();
};

void TestClsCommandLine::parse_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");

    QTest::addRow("switch with value") << "/w 45" << QStringList{"w=45"};
    QTest::addRow("two switches in order") << "/a /w 45" << QStringList{"a=", "w=45"};
    // Only the first blank separates the name from the value, so the second one is kept and the
    // value is a blank followed by 45.
    QTest::addRow("second blank stays in value") << "/w  45" << QStringList{"w= 45"};
    // Without a blank the whole text is the name: /w45 is a command called w45, not w with the
    // value 45.
    QTest::addRow("no blank, no value") << "/w45" << QStringList{"w45="};
    QTest::addRow("text before first separator") << "abc /w 5" << QStringList{"abc=", "w=5"};
    // Blanks inside a value are kept, but the one in front of the next separator is not part of
    // it.
    QTest::addRow("value keeps inner blanks") << "/x a  b /y" << QStringList{"x=a  b", "y="};
    QTest::addRow("empty line") << "" << QStringList{};
}

void TestClsCommandLine::parse()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);

    clsCommandLine parser;
    QCOMPARE(parser.fn_CommandCount(), -1);
    QCOMPARE(parser.fn_ParseCommand(line), 0);
    // Parsing consumes the caller's string, which is why the tests here pass a named QString and
    // not a literal.
    QVERIFY(line.isEmpty());
    // The table holds expected.size() entries, so the highest index is one less, and -1 for the
    // empty line.
    QCOMPARE(parser.fn_CommandCount(), expected.size() - 1);
    QCOMPARE(pairs(parser), expected);
    QVERIFY(parser.errors().isEmpty());
}

void TestClsCommandLine::secondLineAppends()
{
    // One parser is used for both lines, so the second has to continue at index 1 and leave the
    // first entry in place.
    clsCommandLine parser;
    QString first{"/a 1"};
    QString second{"/b /c 3"};
    QCOMPARE(parser.fn_ParseCommand(first), 0);
    QCOMPARE(parser.fn_ParseCommand(second), 0);
    QCOMPARE(pairs(parser), (QStringList{"a=1", "b=", "c=3"}));
}

void TestClsCommandLine::otherSeparator()
{
    clsCommandLine parser;
    // Has to be set before parsing, as the separator decides where the line is cut.
    parser.sb_Sperator("-");
    QString line{"-a /x -w 45"};
    QCOMPARE(parser.fn_ParseCommand(line), 0);
    // "/" is plain text now.
    QCOMPARE(pairs(parser), (QStringList{"a=/x", "w=45"}));
}

void TestClsCommandLine::outOfRange_data()
{
    QTest::addColumn<bool>("readValue");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("entry");

    QTest::addRow("command past end") << false << 3 << "fn_Command: Error 9 - Subscript out of range";
    // The line /w 45 fills index 0 only, so index 1 is the first invalid one and a check that is
    // off by one would let it through.
    QTest::addRow("command just past end") << false << 1 << "fn_Command: Error 9 - Subscript out of range";
    QTest::addRow("value below zero") << true << -1 << "fn_CommandValue: Error 9 - Subscript out of range";
}

void TestClsCommandLine::outOfRange()
{
    QFETCH(bool, readValue);
    QFETCH(int, index);
    QFETCH(QString, entry);

    clsCommandLine parser;
    QString line{"/w 45"};
    parser.fn_ParseCommand(line);

    qint32 errorNumber{0};
    const QString text{readValue ? parser.fn_CommandValue(index, errorNumber) : parser.fn_Command(index, errorNumber)};
    QCOMPARE(text, QString());
    QCOMPARE(errorNumber, 9);
    QCOMPARE(parser.errors(), QStringList{entry});

    // A good read afterwards clears the number but keeps the entry.
    QCOMPARE(parser.fn_Command(0, errorNumber), "w");
    QCOMPARE(errorNumber, 0);

    // Expected messages must be announced before the call that prints them; QTest fails the test
    // if one of them does not arrive.
    QTest::ignoreMessage(QtDebugMsg, "clsCommand Class Module Errors");
    QTest::ignoreMessage(QtDebugMsg, "------------------------------");
    QTest::ignoreMessage(QtDebugMsg, entry.toUtf8().constData());
    QVERIFY(!parser.hf_DumpErr().isValid());
    // Printing the errors does not clear them.
    QCOMPARE(parser.errors(), QStringList{entry});
}

void TestClsCommandLine::startDelay_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("seconds");

    QTest::addRow("/w 5") << "/w 5" << 5;
    QTest::addRow("upper case") << "/W 5" << 5;
    QTest::addRow("no blank") << "/w5" << 0;
    QTest::addRow("no value") << "/w" << 0;
    QTest::addRow("not a number") << "/w abc" << 0;
    // Delays under 2 seconds count as none, so 1 gives 0 while 2 is the smallest that is kept.
    QTest::addRow("below 2") << "/w 1" << 0;
    QTest::addRow("smallest delay") << "/w 2" << 2;
    QTest::addRow("half rounds down to even") << "/w 2.5" << 2;
    QTest::addRow("half rounds up to even") << "/w 3.5" << 4;
    // The parser leaves a blank in front of 45, and the conversion to a number has to ignore it.
    QTest::addRow("leading blank in value") << "/w  45" << 45;
    QTest::addRow("after another switch") << "/a /w 10" << 10;
    // Later switches override earlier ones: 5 is read first and 7 replaces it.
    QTest::addRow("last switch decides") << "/w 5 /w 7" << 7;
}

void TestClsCommandLine::startDelay()
{
    QFETCH(QString, line);
    QFETCH(int, seconds);

    QCOMPARE(startDelaySeconds(line), seconds);
}

void TestClsCommandLine::argumentsRejoined()
{
    // The arguments are joined with a single blank, which the parser then takes as the border
    // between name and value.
    const QString line{joinArguments({"/w", "45"})};
    QCOMPARE(line, "/w 45");

    clsCommandLine parser;
    QString text{line};
    parser.fn_ParseCommand(text);
    QCOMPARE(pairs(parser), QStringList{"w=45"});
    QCOMPARE(startDelaySeconds(line), 45);
}

void TestClsCommandLine::startupArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("delay");
    QTest::addColumn<QString>("udl");
    QTest::addColumn<bool>("error");

    QTest::addRow("absolute path") << QStringList{"/udl", "/srv/quorvel/DatabaseConnector.UDL"} << 0
                                   << "/srv/quorvel/DatabaseConnector.UDL" << false;
    QTest::addRow("path with spaces") << QStringList{"/udl", "/home/ward 3/my site.UDL"} << 0
                                      << "/home/ward 3/my site.UDL" << false;
    // Joined into one line and cut at each slash, this path would contain the switch w 45 and
    // cause a delay of 45. The expected 0 shows that the path is kept out of that parsing.
    QTest::addRow("path with /w inside") << QStringList{"/udl", "/data/w 45/x.UDL"} << 0 << "/data/w 45/x.UDL" << false;
    // Whatever follows /udl is taken as the path, even if it looks like a switch. The 5 is then
    // left without a /w, so there is no delay.
    QTest::addRow("path that is a switch") << QStringList{"/udl", "/w", "5"} << 0 << "/w" << false;
    QTest::addRow("both switches") << QStringList{"/w", "45", "/UDL", "/a b/x.UDL"} << 45 << "/a b/x.UDL" << false;
    QTest::addRow("udl first, then /w") << QStringList{"/udl", "/a/x.UDL", "/w", "10"} << 10 << "/a/x.UDL" << false;
    QTest::addRow("switch and path in one argument") << QStringList{"/udl /a b/x.UDL"} << 0 << "/a b/x.UDL" << false;
    QTest::addRow("relative path") << QStringList{"/udl", "site.UDL"} << 0 << "site.UDL" << false;
    // The error does not discard the rest: the delay of 5 is still reported.
    QTest::addRow("/udl missing its value") << QStringList{"/w", "5", "/udl"} << 5 << "" << true;
    QTest::addRow("/udl with an empty value") << QStringList{"/udl", ""} << 0 << "" << true;
    QTest::addRow("/W 5") << QStringList{"/W", "5"} << 5 << "" << false;
    QTest::addRow("/w 5 as one argument") << QStringList{"/w 5"} << 5 << "" << false;
    QTest::addRow("/w5") << QStringList{"/w5"} << 0 << "" << false;
    // The name must match as a whole, so /udlx neither sets a path nor raises an error.
    QTest::addRow("/udlx is another switch") << QStringList{"/udlx", "/a/x.UDL"} << 0 << "" << false;
    QTest::addRow("nothing") << QStringList{} << 0 << "" << false;
}

void TestClsCommandLine::startupArguments()
{
    QFETCH(QStringList, args);
    QFETCH(int, delay);
    QFETCH(QString, udl);
    QFETCH(bool, error);

    const StartupArguments parsed = parseStartupArguments(args);
    QCOMPARE(parsed.delaySeconds, delay);
    QCOMPARE(parsed.udlPath, udl);
    // Only the presence of an error text is compared, so its wording can change without touching
    // the rows.
    QCOMPARE(!parsed.error.isEmpty(), error);
}

QTEST_GUILESS_MAIN(TestClsCommandLine)
#include "tst_clscommandline.moc"
