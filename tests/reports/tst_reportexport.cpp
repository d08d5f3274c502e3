// The call statistics report of one seeded database written through the export
// dispatch in each format and read back by a reader of that format: the text
// file itself, Python's HTML parser, an RTF reader of the test's own (groups,
// control words, \u escapes) and poppler's pdftotext.

#include "Faults.h"
#include "ReportFixtures.h"
#include "TestDatabases.h"
#include "database/modDatabase.h"
#include "reports/ReportCatalog.h"
#include "reports/ReportExport.h"
#include "reports/ReportFrame.h"
#include "reports/ReportRtf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

// Seeds a database once, then exports a report built from it in one format after another and
// compares what comes back with figures worked out from the seeded calls. initTestCase fills the
// tables and stores the page count that the text, HTML, RTF and PDF checks compare with, so it has
// to run first, as Qt Test arranges. Those checks build a new document, write it into a temporary
// folder and hand the path to a reader, whose own failure comes back as a value that the
// comparisons reject. Further checks cover the choice of format by extension, RTF escaping, file
// permissions, failing rows and a full disk.
Q_DECLARE_METATYPE(ExportFormat)

namespace {

// Names that each format must carry through its own escaping.
const QString kAccented = QStringLiteral("Chambre é");
const QString kApostrophe = QStringLiteral("O'Brien Room");
// The C++ escapes leave one backslash followed by a quote in the stored name. It so holds the
// angle brackets, ampersand and quotes that matter to HTML and the braces and backslash that
// matter to RTF.
const QString kMarkup = QStringLiteral("<A&B> {1}\\\"2\"");

// A file that cannot be opened gives a marker text and not an empty array, so a comparison with
// the expected content shows the difference between a missing file and an empty one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Returns the program's standard output, or a text in angle brackets with its error output when it
// fails. Callers don't test for failure: the marker simply doesn't hold what they look for.
QString run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(program, args);
    p.write(input);
    // Closing the channel gives the program an end of file, so one that reads its standard input
    // doesn't wait until the timeout.
    p.closeWriteChannel();
    // The limit is two minutes in milliseconds. A program that could not be started also ends up
    // here, because waitForFinished then returns false.
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Python's own HTML parser reads the file: per page block, its id, style, texts
// and the numbers of background and rule blocks; end tags that close nothing
// or the wrong element are listed under "errors".
const char kHtmlReader[] = R"(
import json, sys
from html.parser import HTMLParser
VOID = {'meta', 'link', 'br', 'hr', 'img', 'input'}
class Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.pages, self.errors, self.doctype, self.text = [], [], [], '', None
    def handle_decl(self, decl):
        self.doctype = decl
    def handle_starttag(self, tag, attrs):
        if tag not in VOID:
            self.stack.append(tag)
        self.start(tag, attrs)
    def handle_startendtag(self, tag, attrs):
        if tag not in VOID:
            self.errors.append('<%s/> is no void element' % tag)
        self.start(tag, attrs)
    def start(self, tag, attrs):
        a = dict(attrs)
        cls = (a.get('class') or '').split()
        if tag == 'div' and 'page' in cls:
            self.pages.append({'id': a.get('id'), 'style': a.get('style', ''), 'depth': len(self.stack),
                               'texts': [], 'styles': [], 'bands': 0, 'rules': 0})
        elif tag == 'div' and 't' in cls:
            self.text = ''
            self.pages[-1]['styles'].append(a.get('style', ''))
        elif tag == 'div' and 'b' in cls:
            self.pages[-1]['bands'] += 1
        elif tag == 'div' and 'r' in cls:
            self.pages[-1]['rules'] += 1
    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            self.errors.append('unexpected </%s>' % tag)
        else:
            self.stack.pop()
        if tag == 'div' and self.text is not None:
            self.pages[-1]['texts'].append(self.text)
            self.text = None
    def handle_data(self, data):
        if self.text is not None:
            self.text += data
r = Reader()
r.feed(open(sys.argv[1], encoding='utf-8').read())
r.close()
if r.stack:
    r.errors.append('unclosed ' + ' '.join(r.stack))
print(json.dumps({'doctype': r.doctype, 'pages': r.pages, 'errors': r.errors}))
)";

// When Python fails, the marker text from run is not JSON, so parsing gives a null document and
// the result is an empty object. html() tests for that before it looks at single values.
QJsonObject readHtml(const QString &path)
{
    const QString out =
        run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kHtmlReader), path});
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

// An RTF reader for what the check needs: groups, control words with their
// numbers, \'hh and \uN (skipping the one fallback character), the font and
// colour tables, and the body's text with \par as a line end and \tab as a tab.
struct RtfRead
{
    // Callers must look at this first: after an error the other fields hold only what was read up
    // to that point.
    QString error; // empty when the groups balance into one document group
    int pageBreaks{0};
    QStringList lines; // the body's paragraphs
    QStringList fonts;
    // The automatic colour has no red, green and blue words and so adds no entry. Colour n of the
    // file is therefore at position n - 1 here.
    QList<QColor> colours; // after the automatic colour at 0
    QList<int> shadings;   // the \cbpat index of each shaded paragraph
};

// Walks the bytes once with a stack of group states. Characters go through put, which decides by
// the innermost group whether they are a fallback, part of a font name, body text or nothing. Text
// after the last \par is not added to the lines, so a document has to end its last paragraph to
// have it read.
RtfRead readRtf(const QByteArray &rtf)
{
    RtfRead r;
    struct State
    {
        // Set for groups whose text is not body text. It ends with the group, because the closing
        // brace drops the whole state.
        bool skip{false};
        QString destination;
    };
    QList<State> stack;
    QString line;
    QString fontName;
    int red = 0, green = 0, blue = 0;
    int skipChars = 0;
    bool closed = false;
    auto put = [&](QChar c) {
        // The fallback is counted before anything else is looked at, so it is dropped in whatever
        // group it stands.
        if (skipChars > 0) {
            --skipChars;
            return;
        }
        if (stack.isEmpty())
            return;
        const State &s = stack.last();
        // This comes before the test of skip, because a font table group has skip set too and its
        // names would otherwise be lost. A semicolon ends each name.
        if (s.destination == u"fonttbl") {
            if (c == u';') {
                r.fonts << fontName.trimmed();
                fontName.clear();
            } else {
                fontName += c;
            }
        } else if (!s.skip) {
            line += c;
        }
    };
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf.at(i);
        // Once the outermost group has closed, only white space such as a final line end may
        // follow.
        if (closed && !QChar(c).isSpace())
            return r.error = QStringLiteral("text after the document's group"), r;
        if (c == '{') {
            // A nested group starts with a copy of its parent's state, so a group for a single
            // font inside the font table still collects its name. The outermost group starts with
            // an empty state.
            stack.append(stack.isEmpty() ? State{} : stack.last());
            skipChars = 0;
        } else if (c == '}') {
            if (stack.isEmpty())
                return r.error = QStringLiteral("} without {"), r;
            stack.removeLast();
            closed = stack.isEmpty();
        } else if (c == '\r' || c == '\n') {
            // Raw line ends in RTF source carry no text; only \par ends a paragraph.
            continue;
        } else if (c == '\\') {
            const char next = i + 1 < rtf.size() ? rtf.at(i + 1) : '\0';
            // An escaped brace or backslash is text. It has to be caught here, before the loop
            // reaches it as the start or end of a group.
            if (next == '\\' || next == '{' || next == '}') {
                put(QLatin1Char(next));
                ++i;
                continue;
            }
            if (next == '\'') {
                // The two hex digits are taken directly as a character code, which fits Latin-1.
                // The step of 3 and the loop's own one pass over all four characters of the
                // escape.
                put(QChar(rtf.mid(i + 2, 2).toInt(nullptr, 16)));
                i += 3;
                continue;
            }
            if (next == '*') {
                // \* marks a group that a reader may ignore if it doesn't know it, so its text is
                // kept out of the body.
                stack.last().skip = true;
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            QByteArray word;
            while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf.at(j))))
                word += rtf.at(j++);
            QByteArray digits;
            if (j < rtf.size() && (rtf.at(j) == '-' || std::isdigit(static_cast<unsigned char>(rtf.at(j)))))
                digits += rtf.at(j++);
            while (j < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf.at(j))))
                digits += rtf.at(j++);
            // One space after a control word is its delimiter and not text. A second space would
            // be kept.
            if (j < rtf.size() && rtf.at(j) == ' ')
                ++j;
            // The loop adds one, so this makes it go on at the first character behind the control
            // word.
            i = j - 1;
            // A word without a number gives 0.
            const int n = digits.toInt();
            if (stack.isEmpty())
                return r.error = QStringLiteral("a control word outside the document's group"), r;
            State &s = stack.last();
            if (word == "fonttbl" || word == "colortbl") {
                s.destination = QString::fromLatin1(word);
                // For the colour table this drops the semicolons between the entries; for the font
                // table put collects the names in spite of it.
                s.skip = true;
            } else if (word == "info" || word == "stylesheet") {
                s.skip = true;
            } else if (word == "red") {
                red = n;
            } else if (word == "green") {
                green = n;
            } else if (word == "blue") {
                blue = n;
                // A colour is complete with its blue part, so this relies on the order red, green,
                // blue within each entry.
                r.colours << QColor(red, green, blue);
            } else if (word == "par" && !s.skip) {
                r.lines << line;
                line.clear();
            } else if (word == "tab") {
                put(u'\t');
            } else if (word == "page") {
                ++r.pageBreaks;
            } else if (word == "cbpat") {
                r.shadings << n;
            } else if (word == "u") {
                // RTF writes the number as a signed 16-bit value: -143 + 65536 = 65393, which is
                // U+FF71. A character outside the BMP comes as two such words, and its two halves
                // join again in the line.
                put(QChar(char16_t(n < 0 ? n + 65536 : n)));
                skipChars = 1;
            }
        } else {
            put(QLatin1Char(c));
        }
    }
    // An empty file or one without any group also fails here, because closed was never set.
    if (!stack.isEmpty() || !closed)
        r.error = QStringLiteral("%1 groups left open").arg(stack.size());
    return r;
}

// The texts a reader of the format finds in the file, one line each.
QStringList readBack(ExportFormat format, const QString &path)
{
    switch (format) {
    case ExportFormat::Pdf:
        return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}).split(u'\n');
    case ExportFormat::Text:
        // A form feed between pages is no line end here and stays at the front of the next page's
        // first line.
        return QString::fromUtf8(readFile(path)).split(u'\n');
    case ExportFormat::Html: {
        QStringList texts;
        for (const QJsonValue page : readHtml(path).value(QStringLiteral("pages")).toArray()) {
            for (const QJsonValue text : page.toObject().value(QStringLiteral("texts")).toArray())
                texts << text.toString();
        }
        return texts;
    }
    case ExportFormat::Rtf:
        return readRtf(readFile(path)).lines;
    default:
        return {};
    }
}

} // namespace

// Qt Test calls initTestCase before the other slots and runs a test once for each row of the slot
// with the same name and _data. A failed QVERIFY or QCOMPARE returns from the function it stands
// in.
class TestReportExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void formatByExtension_data();
    void formatByExtension();
    void text();
    void html();
    void rtf();
    void rtfText_data();
    void rtfText();
    void pdf();
    void namesSurvive_data();
    void namesSurvive();
    void failureKeepsTheEarlierFile_data();
    void failureKeepsTheEarlierFile();
    void ownerOnly_data();
    void ownerOnly();
    void fullDisk_data();
    void fullDisk();

private:
    std::shared_ptr<ReportDocument> report();
    QString write(ExportFormat format, const QString &name);

    TestDatabase m_db{TestDatabase::engineFromEnvironment()};
    // Declared after m_db, so it is destroyed before it and the connection is let go while the
    // database object still exists.
    DbConnectionPtr m_conn;
    QTemporaryDir m_dir;
    // The page count of the seeded report as its own layout gives it, set once in initTestCase.
    // The checks of the written files measure against it.
    int m_pages{0};
};

// The counts expected further down come from these rows. Fifteen plain rooms, 10 to 24, have ten
// calls each, and the three awkward names add four calls: 18 groups and 154 calls. A change here
// changes those numbers too.
void TestReportExport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_db.start(), qPrintable(m_db.errorString()));
    QCOMPARE(m_db.createFreshDatabase(), QString());
    m_conn = m_db.connect(true);
    QVERIFY2(m_conn->isOpen(), qPrintable(m_conn->lastError()));
    // Three call points with the awkward names, then enough calls of plain
    // rooms for several pages.
    const QDateTime may(QDate(2024, 5, 15), QTime(8, 0));
    addCall(*m_conn, "0001", kAccented, may, 10, "NN");
    addCall(*m_conn, "0001", kAccented, may.addSecs(60), 31, "NA");
    addCall(*m_conn, "0002", kApostrophe, may.addSecs(120), 20, "NN");
    addCall(*m_conn, "0003", kMarkup, may.addSecs(180), 125, "NA");
    for (int i = 0; i < 150; ++i)
        addCall(*m_conn, QStringLiteral("%1").arg(10 + i / 10, 4, 10, QLatin1Char('0')), QStringLiteral("Room %1").arg(10 + i / 10),
             may.addSecs(600 + 60 * i), 5 + i, i % 3 == 0 ? "NA" : "NN");
    auto doc = report();
    QVERIFY(doc->layoutAll());
    m_pages = doc->pageCount();
    // With fewer pages the checks of page breaks, page positions and repeated titles would hardly
    // test anything.
    QVERIFY2(m_pages >= 3, qPrintable(QString::number(m_pages)));
}

// Builds a new document at each call over the shared connection, and gives null when the report
// cannot be created. The print time is fixed, so the output doesn't depend on the clock.
std::shared_ptr<ReportDocument> TestReportExport::report()
{
    ReportRequest request;
    request.key = "CallPointStatistics";
    request.from = QDateTime(QDate(2024, 5, 1), QTime(0, 0));
    request.to = QDateTime(QDate(2024, 5, 31), QTime(23, 59, 59));
    request.printedAt = QDateTime(QDate(2024, 6, 1), QTime(9, 0));
    auto r = createReport(m_conn, request);
    return r ? *r : nullptr;
}

// Returns the path of the written file, or an empty string after logging the export's error.
// Callers have to test for the empty string before they read.
QString TestReportExport::write(ExportFormat format, const QString &name)
{
    auto doc = report();
    if (!doc)
        return {};
    const QString path = m_dir.filePath(name);
    const Status s = exportReport(*doc, format, path);
    if (!s) {
        qWarning("%s", qPrintable(s.error));
        return {};
    }
    return path;
}

// The format is kept as an int so that -1 can stand for a path that names no format.
void TestReportExport::formatByExtension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format"); // -1: none
    QTest::addRow("pdf") << "report.pdf" << int(ExportFormat::Pdf);
    QTest::addRow("PDF in capitals") << "REPORT.PDF" << int(ExportFormat::Pdf);
    QTest::addRow("rtf") << "report.Rtf" << int(ExportFormat::Rtf);
    QTest::addRow("txt") << "report.txt" << int(ExportFormat::Text);
    QTest::addRow("xls") << "report.XLS" << int(ExportFormat::Excel);
    QTest::addRow("htm") << "report.htm" << int(ExportFormat::Html);
    QTest::addRow("html") << "report.html" << int(ExportFormat::Html);
    QTest::addRow("tif") << "scan.tif" << int(ExportFormat::Tiff);
    QTest::addRow("tiff") << "scan.TIFF" << int(ExportFormat::Tiff);
    QTest::addRow("a folder's dot is no extension") << "/home/ann.pdf/report" << -1;
    QTest::addRow("no extension") << "report" << -1;
    QTest::addRow("another extension") << "report.doc" << -1;
    QTest::addRow("pdf not last") << "report.pdf.bak" << -1;
}

void TestReportExport::formatByExtension()
{
    QFETCH(QString, path);
    QFETCH(int, format);
    const std::optional<ExportFormat> found = exportFormatForPath(path);
    QCOMPARE(found ? int(*found) : -1, format);
}

// Checks the plain text as a grid: the position of a title in its line is the column in which the
// fields below it must start.
void TestReportExport::text()
{
    const QString path = write(ExportFormat::Text, "statistics.txt");
    QVERIFY(!path.isEmpty());
    const QByteArray bytes = readFile(path);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    QVERIFY(!utf8.hasError());
    // Tested on the raw bytes, because a decoder may drop a byte order mark without a trace.
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(!bytes.contains('\r'));
    QVERIFY(text.endsWith(u'\n'));

    const QStringList pages = text.split(u'\f');
    // Form feeds stand between the pages and not after the last one, or the split would give one
    // page too many.
    QCOMPARE(pages.size(), m_pages);
    QCOMPARE(pages.first().section(u'\n', 0, 0).trimmed(), "Quorvel");
    QVERIFY(pages.last().contains("*** END OF REPORT ***"));

    // Every page: the column titles, and each field under its title.
    int details = 0;
    int footers = 0;
    QSet<qsizetype> pageNumberEnds;
    for (int p = 0; p < pages.size(); ++p) {
        const QStringList lines = pages.at(p).split(u'\n');
        // The search wants an expression that matches the whole line, hence the .* at both ends.
        // If no line matches, the index is -1, value() gives an empty string and the next check
        // fails with the page's text.
        const QString titles = lines.value(lines.indexOf(QRegularExpression(".*Call Priority.*")));
        QVERIFY2(titles.startsWith("Call Point "), qPrintable(pages.at(p)));
        const qsizetype priority = titles.indexOf("Call Priority");
        const qsizetype length = titles.indexOf("Call Length");
        QVERIFY(priority > 10 && length > priority);
        static const QRegularExpression detail(QStringLiteral("^Room \\d+ +(Standard|Assist) +(\\d+:\\d\\d)$"));
        static const QRegularExpression footer(
            QStringLiteral("^No\\. of Calls: \\d+ +(Average: \\d+:\\d\\d) +Total: "));
        for (const QString &line : lines) {
            if (const auto m = detail.match(line); m.hasMatch()) {
                QCOMPARE(m.capturedStart(1), priority);
                QCOMPARE(m.capturedStart(2), length);
                ++details;
            } else if (const auto f = footer.match(line); f.hasMatch()) {
                QCOMPARE(f.capturedStart(1), length);
                ++footers;
            }
        }
        // The page number is right-aligned: "Page 9" and "Page 10" end in one column.
        const QString numberLine = lines.at(lines.size() - 3);
        QVERIFY2(numberLine.startsWith("rptCallStatistics2 ") &&
                     numberLine.endsWith(QStringLiteral(" Page %1").arg(p + 1)),
                 qPrintable(numberLine));
        // The set collects the line lengths of all pages; a single entry at the end means that
        // every page number ends in the same column.
        pageNumberEnds << numberLine.size();
        QVERIFY(lines.at(lines.size() - 2).startsWith("Printed: "));
        QCOMPARE(lines.last(), QString()); // the page's last line ends in LF
    }
    // Only the plain rooms match the pattern, so the four calls under the awkward names are not
    // among these 150.
    QCOMPARE(details, 150);
    // One footer for each call point: the 15 plain rooms and the 3 awkward names.
    QCOMPARE(footers, 18);
    QCOMPARE(pageNumberEnds.size(), 1);
}

void TestReportExport::html()
{
    const QString path = write(ExportFormat::Html, "statistics.htm");
    QVERIFY(!path.isEmpty());
    const QJsonObject read = readHtml(path);
    QVERIFY2(!read.isEmpty(), "the HTML reader gave nothing");
    QCOMPARE(read.value("errors").toArray(), QJsonArray());
    QCOMPARE(read.value("doctype").toString(), "DOCTYPE html");
    const QByteArray bytes = readFile(path);
    QVERIFY(bytes.contains("<meta charset=\"utf-8\"/>"));
    // The page's size: A4 in points.
    QVERIFY(bytes.contains("width:595.3pt;height:841.9pt"));

    const QJsonArray pages = read.value("pages").toArray();
    QCOMPARE(pages.size(), m_pages);
    int details = 0;
    int shaded = 0;
    double lastTop = -1;
    for (int p = 0; p < pages.size(); ++p) {
        const QJsonObject page = pages.at(p).toObject();
        // The depth is taken after the page's own element was put on the stack. A page left open
        // would give the next one a depth of 4.
        QCOMPARE(page.value("depth").toInt(), 3); // html, body, the page: pages are not nested
        QCOMPARE(page.value("id").toString(), QStringLiteral("page%1").arg(p + 1));
        static const QRegularExpression topOf(QStringLiteral("^top:([0-9.]+)pt$"));
        const auto top = topOf.match(page.value("style").toString());
        QVERIFY2(top.hasMatch(), qPrintable(page.value("style").toString()));
        // 841.9 points is the height of a page, so each top must lie more than one page height
        // below the one before.
        if (p > 0)
            QVERIFY(top.captured(1).toDouble() > lastTop + 841.9); // one under the other, no overlap
        lastTop = top.captured(1).toDouble();
        QStringList texts;
        for (const QJsonValue t : page.value("texts").toArray())
            texts << t.toString();
        QVERIFY(texts.contains("Call Point") && texts.contains("Call Length"));
        QVERIFY(texts.contains(QStringLiteral("Page %1").arg(p + 1)));
        details += int(texts.count("Standard") + texts.count("Assist"));
        QVERIFY(page.value("rules").toInt() >= 1); // the page header's rule at least
        shaded += page.value("bands").toInt();
        for (const QJsonValue style : page.value("styles").toArray())
            QVERIFY2(style.toString().contains(QRegularExpression("^left:[0-9.]+pt;top:[0-9.]+pt;width:")),
                     qPrintable(style.toString()));
    }
    // Counted by priority and not by room name, so the awkward names are included: 150 + 4.
    QCOMPARE(details, 154);
    QCOMPARE(shaded, 18 + 1); // each group footer and the report footer
    QCOMPARE(pages.first().toObject().value("texts").toArray().first().toString(), "Quorvel");
    // Fonts by family with the families that stand in for them.
    QVERIFY2(bytes.contains("font-family:\"Arial\",\"Liberation Sans\""), bytes.left(2000).constData());
    QVERIFY(bytes.contains("font-size:9pt;font-weight:bold"));
}

void TestReportExport::rtf()
{
    const QString path = write(ExportFormat::Rtf, "statistics.rtf");
    QVERIFY(!path.isEmpty());
    const QByteArray bytes = readFile(path);
    QVERIFY(bytes.startsWith("{\\rtf1\\ansi"));
    // Characters beyond ASCII have to be written as escapes, so the accented name must not leave a
    // raw byte in the file.
    for (const char c : bytes)
        QVERIFY2(uchar(c) < 0x80, "only ASCII in an RTF file");
    const RtfRead read = readRtf(bytes);
    QCOMPARE(read.error, QString());
    // Breaks stand between pages, so there is one fewer than there are pages.
    QCOMPARE(read.pageBreaks, m_pages - 1);
    QStringList fonts = read.fonts;
    // Sorted because the order of the font table doesn't matter to the check.
    fonts.sort();
    QCOMPARE(fonts, (QStringList{"Arial", "Trebuchet MS", "Verdana"}));
    // Fields on tab stops, one paragraph a line.
    QCOMPARE(read.lines.first(), "Quorvel");
    QVERIFY(read.lines.contains("Call Point\tCall Priority\tCall Length"));
    QVERIFY(read.lines.contains("Room 10\tStandard\t0:06"));
    // Room 10 has calls of 5 to 14 seconds. They add up to 95 seconds, or 1:35, and the average of
    // 9.5 is shown rounded up as 0:10.
    QVERIFY(read.lines.contains("No. of Calls: 10\tAverage: 0:10\tTotal: 1:35"));
    QCOMPARE(read.lines.count("\t*** END OF REPORT ***"), 1); // on a centre stop
    int detail = 0;
    for (const QString &line : read.lines)
        detail += line.contains(QRegularExpression("\t(Standard|Assist)\t")) ? 1 : 0;
    QCOMPARE(detail, 154);
    // The page number on a right tab stop at the frame's right edge (10630 twips).
    QVERIFY(bytes.contains("\\tqr\\tx10630"));
    // The grey of the group footers shades their lines.
    const int grey = int(read.colours.indexOf(ReportFrame::kLightGrey) + 1);
    QVERIFY2(grey > 0, qPrintable(QString::number(read.colours.size())));
    // At least two shaded paragraphs are expected for each of the 18 group footers, 36 in all;
    // further ones are allowed.
    QVERIFY(read.shadings.count(grey) >= 18 * 2);
}

void TestReportExport::rtfText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("rtf");
    QTest::addRow("plain") << "Bathroom 1" << QByteArray("Bathroom 1");
    QTest::addRow("RTF's own characters") << "{a}\\b" << QByteArray("\\{a\\}\\\\b");
    QTest::addRow("Latin-1") << "Chambre \u00e9" << QByteArray("Chambre \\u233?");
    QTest::addRow("above 32767: negative") << "\uFF71" << QByteArray("\\u-143?");
    // U+1F600 is the pair D83D DE00, or 55357 and 56832. Less 65536 these are -10179 and -8704,
    // and each half has its own fallback.
    QTest::addRow("outside the BMP: both halves") << "\U0001F600" << QByteArray("\\u-10179?\\u-8704?");
    QTest::addRow("a tab") << "a\tb" << QByteArray("a b");
}

void TestReportExport::rtfText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, rtf);
    // The leading :: is needed because this test method has the same name as the function it tests
    // and would hide it.
    QCOMPARE(::rtfText(text), rtf);
    // And back: a reader takes each \u for its UTF-16 unit and skips the fallback.
    const RtfRead read = readRtf("{\\rtf1\\uc1 " + rtf + "\\par}");
    QCOMPARE(read.error, QString());
    // Escaping turns a tab into a space, so the expected text has to be changed in the same way.
    QCOMPARE(read.lines, QStringList{QString(text).replace(u'\t', u' ')});
}

void TestReportExport::pdf()
{
    const QString path = write(ExportFormat::Pdf, "statistics.pdf");
    QVERIFY(!path.isEmpty());
    QVERIFY(readFile(path).startsWith("%PDF-"));
    const QString text = run("pdftotext", {"-layout", path, "-"});
    // pdftotext writes a form feed after every page, the last one included, so the count equals
    // the pages. In the text export they only separate.
    QCOMPARE(text.count(u'\f'), m_pages);
    QVERIFY(text.contains(QRegularExpression("Room 10 +Standard +0:06")));
    QVERIFY(text.contains("*** END OF REPORT ***"));
}

void TestReportExport::namesSurvive_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("name");
    QTest::addRow("text") << ExportFormat::Text << "names.txt";
    QTest::addRow("HTML") << ExportFormat::Html << "names.htm";
    QTest::addRow("RTF") << ExportFormat::Rtf << "names.rtf";
    QTest::addRow("PDF") << ExportFormat::Pdf << "names.pdf";
}

// The lines are joined again before the search, so a name may stand anywhere among other fields of
// its line.
void TestReportExport::namesSurvive()
{
    QFETCH(ExportFormat, format);
    QFETCH(QString, name);
    const QString path = write(format, name);
    QVERIFY(!path.isEmpty());
    const QString lines = readBack(format, path).join(u'\n');
    for (const QString &stored : {kAccented, kApostrophe, kMarkup})
        QVERIFY2(lines.contains(stored), qPrintable(stored + "\n--- read back:\n" + lines.left(3000)));
}

void TestReportExport::failureKeepsTheEarlierFile_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addRow("text") << ExportFormat::Text;
    QTest::addRow("HTML") << ExportFormat::Html;
    QTest::addRow("RTF") << ExportFormat::Rtf;
    QTest::addRow("PDF") << ExportFormat::Pdf;
}

// Uses small definitions of its own and not the seeded report, so that the source can be made to
// fail at will.
void TestReportExport::failureKeepsTheEarlierFile()
{
    // The rows stop with an error half way: the file that was there stays as it was.
    QFETCH(ExportFormat, format);
    ReportDefinition def;
    def.detail.height = 285;
    def.detail.items << makeField("txtCallPoint", "CallPoint", QRect(0, 0, 1559, 283), FontFace{});
    ReportDocument failing(def, std::make_unique<FailingSource>(QStringList{"CallPoint"}, 200));
    // The name has no extension: exportReport takes the format from its argument. All rows use
    // this one file, and each writes it anew.
    const QString path = m_dir.filePath("kept");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("earlier");
    }
    QCOMPARE(exportReport(failing, format, path).error, "the server went away");
    QCOMPARE(readFile(path), "earlier");

    // A folder that is not there: a failure that names the path, and no file.
    ReportDocument good(
        def, std::make_unique<TableDataSource>(QStringList{"CallPoint"}, QList<QVariantList>{{"Bathroom 1"}}));
    const Status missing = exportReport(good, format, m_dir.filePath("no such folder/report"));
    QVERIFY2(missing.error.contains("no such folder/report"), qPrintable(missing.error));
    // The export must not create the missing folder either.
    QVERIFY(!QFile::exists(m_dir.filePath("no such folder")));
}

void TestReportExport::ownerOnly_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("name");
    QTest::addRow("text") << ExportFormat::Text << "report.txt";
    QTest::addRow("HTML") << ExportFormat::Html << "report.htm";
    QTest::addRow("RTF") << ExportFormat::Rtf << "report.rtf";
    QTest::addRow("Excel") << ExportFormat::Excel << "report.xls";
    QTest::addRow("TIFF") << ExportFormat::Tiff << "report.tif";
    QTest::addRow("PDF") << ExportFormat::Pdf << "report.pdf";
}

void TestReportExport::ownerOnly()
{
    // A new file, and one that replaces a file readable by everyone: both owner-only.
    QFETCH(ExportFormat, format);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString fresh = dir.filePath(name);
    const QString replaced = dir.filePath("earlier " + name);
    {
        QFile f(replaced);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    // Sets the mode outright, so the starting point doesn't depend on the umask under which the
    // test runs.
    QVERIFY(::chmod(QFile::encodeName(replaced).constData(), 0644) == 0);
    for (const QString &path : {fresh, replaced}) {
        auto doc = report();
        QVERIFY(doc);
        QCOMPARE(exportReport(*doc, format, path).error, QString());
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        // The mask removes the file type and keeps the permission bits together with setuid,
        // setgid and sticky, none of which may be set.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        // The earlier content is 7 bytes long, so a larger file shows that the report was written
        // in its place.
        QVERIFY(QFileInfo(path).size() > 7);
    }
}

// Six formats with two sizes each give 12 rows.
void TestReportExport::fullDisk_data()
{
    // A report of one row stays within the file's write buffer until the end;
    // the seeded one of several pages runs past it on the way.
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("oneRow");
    const QList<std::pair<ExportFormat, QString>> formats{
        {ExportFormat::Text, "report.txt"}, {ExportFormat::Html, "report.htm"}, {ExportFormat::Rtf, "report.rtf"},
        {ExportFormat::Excel, "report.xls"}, {ExportFormat::Tiff, "report.tif"}, {ExportFormat::Pdf, "report.pdf"}};
    for (const auto &[format, name] : formats) {
        QTest::addRow("%s, one row", qPrintable(name)) << format << name << true;
        QTest::addRow("%s, several pages", qPrintable(name)) << format << name << false;
    }
}

void TestReportExport::fullDisk()
{
    // The disk that holds the target is full: the export fails with the
    // system's reason, and the earlier file stays as it was with nothing beside it.
    QFETCH(ExportFormat, format);
    QFETCH(QString, name);
    QFETCH(bool, oneRow);
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed before the folder below it is removed.
    Tmpfs disk;
    QVERIFY2(disk.mount(dir.path(), "256k"), qPrintable("mount failed: " + disk.error()));
    const QString path = dir.filePath(name);
    {
        // Written after the mount and before the disk is filled, so the earlier file lies on the
        // small file system and still finds room there.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    QVERIFY(fillDisk(dir.filePath("filler")));

    std::shared_ptr<ReportDocument> doc;
    if (oneRow) {
        ReportDefinition def;
        def.detail.height = 285;
        def.detail.items << makeField("txtCallPoint", "CallPoint", QRect(0, 0, 1559, 283), FontFace{});
        doc = std::make_shared<ReportDocument>(
            def, std::make_unique<TableDataSource>(QStringList{"CallPoint"}, QList<QVariantList>{{"Bathroom 1"}}));
    } else {
        doc = report();
    }
    QVERIFY(doc);
    // The whole message is compared, path and system text included. strerror gives its text in the
    // local encoding, hence fromLocal8Bit.
    QCOMPARE(exportReport(*doc, format, path).error,
             "Cannot write " + path + ": " + QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QCOMPARE(readFile(path), "earlier");
    // The listing includes hidden files, so a temporary file left behind by the failed export
    // would show up. It comes sorted by name, which puts the filler before the report.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"filler", name}));
}

QTEST_MAIN(TestReportExport)
#include "tst_reportexport.moc"
