// The layout pass as logic: which bands land on which page, where, and what the
// group totals and page numbers read. No fonts, no pixels.

#include "ReportFixtures.h"
#include "reports/ReportDocument.h"
#include "reports/ReportLayout.h"

#include <QTest>

namespace {

// One letter per placed band, pages separated by "|":
// R report header, P page header, H group header, D detail, F group footer,
// E report footer, f page footer.
QString sequence(const PagePlan &plan)
{
    // Bands are read in the order the plan stores them, so the string checks order as well as
    // presence. The switch has no default: a kind without a case here would add no letter. A page
    // without bands still adds an empty piece between the separators.
    QStringList pages;
    for (const PlanPage &page : plan.pages) {
        QString s;
        for (const PlacedBand &band : page.bands) {
            switch (band.kind) {
            case BandKind::ReportHeader:
                s += u'R';
                break;
            case BandKind::PageHeader:
                s += u'P';
                break;
            case BandKind::GroupHeader:
                s += u'H';
                break;
            case BandKind::Detail:
                s += u'D';
                break;
            case BandKind::GroupFooter:
                s += u'F';
                break;
            case BandKind::ReportFooter:
                s += u'E';
                break;
            case BandKind::PageFooter:
                s += u'f';
                break;
            }
        }
        pages << s;
    }
    return pages.join(u'|');
}

// The texts of one named item, in print order, over all pages.
QStringList textsOf(const PagePlan &plan, const QString &item)
{
    // One entry per placed item, so the length of the list also tells how often the item was
    // printed. An item that was hidden or had no text adds nothing, and the tests rely on that.
    QStringList texts;
    for (const PlanPage &page : plan.pages) {
        for (const PlacedItem &placed : page.items) {
            if (placed.name == item)
                texts << placed.text;
        }
    }
    return texts;
}

// Filled by position, so the order of the fields matters, and the page footer comes before the
// report footer. {1000, 200, 100, 50, 150, 50, 100, 300} means a detail of 150, a page footer of
// 100 and a report footer of 300.
struct Heights
{
    int page, reportHeader, pageHeader, groupHeader, detail, groupFooter, pageFooter, reportFooter;
};

// Margins are zero so that a band's top is the plain sum of the heights above it; tests that need
// margins set them on the returned copy. `groups` may be 0, 1 or 2, because there are two column
// names to take from.
ReportDefinition definition(const Heights &h, int groups)
{
    ReportDefinition def;
    def.pageSize = QSize(10000, h.page);
    def.marginTop = def.marginBottom = def.marginLeft = def.marginRight = 0;
    def.reportHeader.height = h.reportHeader;
    def.pageHeader.height = h.pageHeader;
    def.detail.height = h.detail;
    def.pageFooter.height = h.pageFooter;
    def.reportFooter.height = h.reportFooter;
    const QStringList columns{"Outer", "Inner"};
    // The outer group is added first, and the nesting follows that order: with two groups, "Inner"
    // lies within "Outer".
    for (int g = 0; g < groups; ++g) {
        ReportGroup group;
        group.column = columns.at(g);
        group.header.height = h.groupHeader;
        group.footer.height = h.groupFooter;
        def.groups << group;
    }
    return def;
}

// Rows from "a1 a2 b1": the first letter is the outer group, the digit the inner one.
QList<QVariantList> rowsOf(const QString &keys)
{
    // The third value is the row's number from 1: "a1 a2 b1" gives (a, 1, 1), (a, 2, 2), (b, 1,
    // 3). Skipping empty parts makes an empty string mean no rows; without it there would be one
    // row with blank keys.
    QList<QVariantList> rows;
    int n = 0;
    for (const QString &key : keys.split(u' ', Qt::SkipEmptyParts))
        rows << QVariantList{key.left(1), key.mid(1), ++n};
    return rows;
}

// The layout is handed a reference to the source, so the caller keeps this pointer alive for as
// long as the layout is used.
std::unique_ptr<TableDataSource> table(const QString &keys)
{
    return std::make_unique<TableDataSource>(QStringList{"Outer", "Inner", "Value"}, rowsOf(keys));
}

// Counts what the layout asks of its source, to show that each row is read once.
class CountingSource final : public ReportDataSource
{
public:
    // The rows are made up on the fly, which keeps a run of 1234 rows cheap: the single value of a
    // row is its index from 0.
    explicit CountingSource(int rows) : m_rows{rows} {}
    Status open() override
    {
        ++opens;
        return Status::success();
    }
    QStringList columns() const override { return {"N"}; }
    bool next() override
    {
        // Counted before the end is checked, so the call that returns false counts too: a source
        // of 25 rows read to its end shows 26.
        ++nexts;
        // The position starts at -1, so the first call moves to row 0. row() has a meaningful
        // value after a call that returned true.
        return ++m_current < m_rows;
    }
    QVariantList row() const override { return {m_current}; }
    int opens{0};
    int nexts{0};

private:
    int m_rows;
    int m_current{-1};
};

} // namespace

// Qt Test runs the private slots as tests, and runs a slot ending in _data first to fill the table
// its partner fetches from. The tests share no members: each builds its own definition, source and
// layout, so they can run alone or in another order.
class TestReportLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pageBreaks_data();
    void pageBreaks();
    void bandPositions();
    void itemsArePlacedInPageCoordinates();
    void groupTotals_data();
    void groupTotals();
    void formatCallbacks();
    void pageNumbers_data();
    void pageNumbers();
    void numberFormats_data();
    void numberFormats();
    void layoutGoesOnWhereItStopped();
    void rowsAreReadOnce();
    void failingSourceEndsTheLayout();
    void rowKinds_data();
    void rowKinds();
    void picturesArePlaced();
};

void TestReportLayout::pageBreaks_data()
{
    // The values streamed into a row must follow these columns in order and type, and QFETCH asks
    // for them by the same names.
    QTest::addColumn<int>("pageHeight");
    QTest::addColumn<int>("detail");
    QTest::addColumn<int>("reportFooter");
    QTest::addColumn<int>("groups");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("expected");
    // Page 1000 high, page footer 100: the body ends at 900. Report header 200,
    // page header 100, group header and footer 50 each.
    QTest::addRow("one page") << 1000 << 100 << 100 << 0 << "a1 a2 a3"
                              << "RPDDDEf";
    // With nothing to list, the report header, page header and report footer still print, on one
    // page.
    QTest::addRow("no rows") << 1000 << 100 << 100 << 0 << ""
                             << "RPEf";
    // Four details of 150 from 300 end at exactly 900, so the test for fitting must accept
    // equality. The report footer has height 0 and therefore no E appears.
    QTest::addRow("a band ending on the footer's top stays") << 1000 << 150 << 0 << 0 << "a1 a2 a3 a4"
                                                             << "RPDDDDf";
    // The fifth detail would run from 900 to 1050. On the second page the header takes 0 to 100,
    // the detail ends at 250 and the report footer at 350; the report header is not repeated.
    QTest::addRow("the next band goes whole to the next page, under the page header")
        << 1000 << 150 << 100 << 0 << "a1 a2 a3 a4 a5"
        << "RPDDDDf|PDEf";
    // The details again fill the body to 900, leaving no room for the 100 of the report footer.
    // Its new page gets a page header and page footer like any other.
    QTest::addRow("a report footer that does not fit starts a page") << 1000 << 150 << 100 << 0 << "a1 a2 a3 a4"
                                                                     << "RPDDDDf|PEf";
    // The first page has room for two details, 300 to 900. Later pages start at 100, where a third
    // detail would end at 1000, so they hold two as well: 2 + 2 + 2 + 1.
    QTest::addRow("many pages") << 1000 << 300 << 100 << 0 << "a1 a2 a3 a4 a5 a6 a7"
                                << "RPDDf|PDDf|PDDf|PDEf";
    // The heights add up to the limit again: the first group ends at 600, the second at 800 and
    // the report footer at 900.
    QTest::addRow("a group per run of equal values") << 1000 << 100 << 100 << 1 << "a1 a2 b1"
                                                     << "RPHDDFHDFEf";
    // Header to 350, four details of 130 to 870, and the footer would end at 920. It moves alone:
    // the group header is not printed again above it.
    QTest::addRow("a group footer that does not fit goes to the next page") << 1000 << 130 << 0 << 1 << "a1 a2 a3 a4"
                                                                            << "RPHDDDDf|PFf";
    // Groups follow changes between neighbouring rows, not distinct values, so unsorted rows give
    // a group per run. The page is 2000 high to keep breaks out of this case.
    QTest::addRow("a value seen again starts a new group") << 2000 << 100 << 100 << 1 << "a1 b1 a1"
                                                           << "RPHDFHDFHDFEf";
    // From a1 to a2 just the inner group closes and reopens (F, H). From a2 to b2 the inner value
    // stays 2, yet the outer change closes both, inner footer first, and opens both, outer header
    // first.
    QTest::addRow("nested groups close inside out") << 2000 << 100 << 100 << 2 << "a1 a1 a2 b2"
                                                    << "RPHHDDFHDFFHHDFFEf";
    // The inner value is 1 in both rows, so comparing the inner column alone would miss this
    // break.
    QTest::addRow("an inner value under a new outer value starts both groups") << 2000 << 100 << 100 << 2 << "a1 b1"
                                                                               << "RPHHDFFHHDFFEf";
    // An empty page offers 800 under its header, so moving a band of 2000 on would not help and
    // could go on for ever. It is placed where it stands, and the next band then starts a new
    // page.
    QTest::addRow("a band taller than the page stands alone and the layout ends") << 1000 << 2000 << 100 << 0 << "a1 a2"
                                                                                  << "RPDf|PDf|PEf";
}

void TestReportLayout::pageBreaks()
{
    QFETCH(int, pageHeight);
    QFETCH(int, detail);
    QFETCH(int, reportFooter);
    QFETCH(int, groups);
    QFETCH(QString, rows);
    QFETCH(QString, expected);
    // The fixed heights are the ones the expected strings were worked out from; changing one here
    // means working out the table again.
    const ReportDefinition def = definition({pageHeight, 200, 100, 50, detail, 50, 100, reportFooter}, groups);
    auto source = table(rows);
    ReportLayout layout(def, *source);
    // Success and completion are separate answers: layoutPages() can succeed with rows still to
    // come, so both are checked.
    QVERIFY(layout.layoutAll());
    QVERIFY(layout.finished());
    QCOMPARE(sequence(layout.plan()), expected);
}

void TestReportLayout::bandPositions()
{
    // The group heights are 0 and there are no groups, so they do not enter the sums below.
    ReportDefinition def = definition({1000, 200, 100, 0, 150, 0, 100, 100}, 0);
    def.marginTop = 40;
    def.marginBottom = 60;
    // Body from 40 to 1000 - 60 - 100 = 840: report header 40-240, page header
    // 240-340, details at 340, 490, 640 (to 790); the next one moves.
    auto source = table("a1 a2 a3 a4");
    ReportLayout layout(def, *source);
    QVERIFY(layout.layoutAll());
    const PagePlan &plan = layout.plan();
    QCOMPARE(plan.pages.size(), 2);
    auto tops = [](const PlanPage &page) {
        QList<int> t;
        for (const PlacedBand &b : page.bands)
            t << b.top;
        return t;
    };
    // The last value is the page footer: it stands at 840 although the last detail ends at 790. A
    // fourth detail would have ended at 940.
    QCOMPARE(tops(plan.pages.at(0)), (QList<int>{40, 240, 340, 490, 640, 840}));
    // Without a report header the page header starts at the top margin: 40 to 140, the moved
    // detail to 290, then the report footer, and the page footer at 840 as before.
    QCOMPARE(tops(plan.pages.at(1)), (QList<int>{40, 140, 290, 840}));
}

void TestReportLayout::itemsArePlacedInPageCoordinates()
{
    ReportDefinition def = definition({5000, 300, 200, 0, 250, 0, 300, 0}, 0);
    def.marginLeft = 500;
    def.marginRight = 400;
    def.marginTop = 100;
    def.detail.background = QColor(0xE0, 0xE0, 0xE0);
    def.detail.items << makeField("txtValue", "Value", QRect(1000, 10, 800, 200), FontFace{"Arial", 9, true})
                     << makeLine("Line2", QLine(0, 0, 9638, 0));
    // The source has no column of this name. The layout does not fail on that; the field has no
    // text and leaves no item.
    def.detail.items << makeField("txtEmpty", "Missing", QRect(0, 0, 100, 100), {});
    auto source = table("a1 a2");
    ReportLayout layout(def, *source);
    QVERIFY(layout.layoutAll());
    const PlanPage &page = layout.plan().pages.at(0);
    // These pointers lead into the plan's own item list, so they hold as long as the plan is not
    // changed; the layout is complete by now.
    QList<const PlacedItem *> second;
    // The second detail is taken, not the first, so that a mistake in adding up the heights of
    // earlier details would show.
    const PlacedBand &band = page.bands.at(3); // R P D D
    QCOMPARE(band.kind, BandKind::Detail);
    QCOMPARE(band.top, 100 + 300 + 200 + 250);
    // A page keeps the items of its bands in one list, and a band names its own run in it by first
    // index and count.
    for (int i = band.firstItem; i < band.firstItem + band.itemCount; ++i)
        second << &page.items.at(i);
    // The band's background across the printable width, then the text and the
    // line; a field with nothing to print is left out.
    QCOMPARE(second.size(), 3);
    QCOMPARE(second.at(0)->kind, PlacedItem::Kind::Fill);
    // The left edge is the left margin and the width leaves out both margins: 10000 - 500 - 400 =
    // 9100.
    QCOMPARE(second.at(0)->rect, QRect(500, 850, 10000 - 900, 250));
    // The second row's number, as rowsOf() counts them.
    QCOMPARE(second.at(1)->text, "2");
    // The field's place in its band plus the band's place on the page: 500 + 1000 = 1500 and 850 +
    // 10 = 860. The size stays as defined.
    QCOMPARE(second.at(1)->rect, QRect(1500, 860, 800, 200));
    // A placed text holds an index into the plan's font list, not the font itself.
    QCOMPARE(layout.plan().fonts.at(second.at(1)->font), (FontFace{"Arial", 9, true}));
    // The line ends at 10138, beyond the page width of 10000: the layout moves items but does not
    // cut them to the printable area.
    QCOMPARE(second.at(2)->line, QLine(500, 850, 500 + 9638, 850));
    // The page footer stands at the bottom, whatever the body holds.
    QCOMPARE(page.bands.last().kind, BandKind::PageFooter);
    QCOMPARE(page.bands.last().top, 5000 - 300);
}

void TestReportLayout::groupTotals_data()
{
    QTest::addColumn<QString>("groups");    // the group key of each row
    QTest::addColumn<QList<int>>("values"); // the Value column of each row
    QTest::addColumn<QStringList>("counts");
    QTest::addColumn<QStringList>("sums");
    QTest::addColumn<QStringList>("averages");
    QTest::addColumn<QStringList>("grand");
    // 61 / 3 is 20.333..., cut to two places by the format.
    QTest::addRow("one group") << "a a a" << QList<int>{10, 20, 31} << QStringList{"3"} << QStringList{"61"}
                               << QStringList{"20.33"} << QStringList{"3", "61"};
    // Totals that were not reset would show here: the second sum would read 43 instead of 40. The
    // grand total does run on, 3 + 40 + 3,000.
    QTest::addRow("each group from zero")
        << "a a b c c" << QList<int>{1, 2, 40, 1000, 2000} << QStringList{"2", "1", "2"}
        << QStringList{"3", "40", "3,000"} << QStringList{"1.50", "40.00", "1,500.00"} << QStringList{"5", "3,043"};
    QTest::addRow("a returning value is a new group")
        << "a b a" << QList<int>{5, 6, 7} << QStringList{"1", "1", "1"} << QStringList{"5", "6", "7"}
        << QStringList{"5.00", "6.00", "7.00"} << QStringList{"3", "18"};
    // Without a group there is no footer and so no texts at all, while the report footer prints
    // its zeros.
    QTest::addRow("no rows: no group, zero grand totals")
        << "" << QList<int>{} << QStringList{} << QStringList{} << QStringList{} << QStringList{"0", "0"};
}

void TestReportLayout::groupTotals()
{
    QFETCH(QString, groups);
    QFETCH(QList<int>, values);
    QFETCH(QStringList, counts);
    QFETCH(QStringList, sums);
    QFETCH(QStringList, averages);
    QFETCH(QStringList, grand);
    // The page is high enough for the longest case, so page breaks play no part in the totals.
    ReportDefinition def = definition({20000, 200, 100, 50, 100, 50, 100, 100}, 1);
    auto summary = [](const QString &name, Summary s, const QString &format) {
        ReportItem item = makeField(name, "Value", QRect(0, 0, 1000, 200), {});
        item.summary = s;
        item.format = format;
        return item;
    };
    ReportItem count = summary("count", Summary::Count, "#,##0");
    count.column.clear(); // counts rows
    def.groups[0].footer.items << count << summary("sum", Summary::Sum, "#,##0")
                               << summary("average", Summary::Average, "#,##0.00");
    // Copied after the column was cleared, so it counts rows too. It needs a name of its own, or
    // textsOf() would mix the grand count into the group counts.
    ReportItem grandCount = count;
    grandCount.name = "grandCount";
    def.reportFooter.items << grandCount << summary("grandSum", Summary::Sum, "#,##0");
    QList<QVariantList> rows;
    const QStringList keys = groups.split(u' ', Qt::SkipEmptyParts);
    // The empty Inner value keeps Value in third place. `values` must be at least as long as the
    // list of keys.
    for (qsizetype i = 0; i < keys.size(); ++i)
        rows << QVariantList{keys.at(i), QString(), values.at(i)};
    TableDataSource source({"Outer", "Inner", "Value"}, rows);
    ReportLayout layout(def, source);
    QVERIFY(layout.layoutAll());
    QCOMPARE(textsOf(layout.plan(), "count"), counts);
    QCOMPARE(textsOf(layout.plan(), "sum"), sums);
    QCOMPARE(textsOf(layout.plan(), "average"), averages);
    // Joined as count, then sum, the order of the "grand" column in the table.
    QCOMPARE(textsOf(layout.plan(), "grandCount") + textsOf(layout.plan(), "grandSum"), grand);
}

void TestReportLayout::formatCallbacks()
{
    // A report keeps its own running figures in the callbacks: what each band
    // sees of the rows decides them.
    ReportDefinition def = definition({20000, 200, 100, 50, 100, 50, 100, 100}, 1);
    // A field without a column has no text of its own; what it prints comes from the footer's
    // callback below.
    def.groups[0].footer.items << makeField("last", QString(), QRect(0, 0, 1000, 200), {});
    def.detail.items << makeField("code", "Inner", QRect(0, 0, 1000, 200), {});
    def.reportFooter.items << makeField("end", QString(), QRect(0, 0, 1000, 200), {});
    QStringList seen;
    int started = 0;
    def.onReportStart = [&] { ++started; };
    // The header's callback already sees the first row of the group it opens, hence Value 1 for
    // group a and 4 for group b.
    def.groups[0].header.onFormat = [&](BandFormat &f) { seen << "header " + f.value(u"Value").toString(); };
    def.detail.onFormat = [&](BandFormat &f) {
        // Bound text first, then the callback replaces it.
        seen << "detail " + f.text(u"code");
        f.setText(u"code", f.text(u"code") == "1" ? "Standard" : "Assist");
        // Here the value is asked for by column index; 2 is Value. It hides the second row from
        // inside its own callback, after the text was logged.
        if (f.value(2).toInt() == 2)
            f.setVisible(false);
    };
    // The name is in capitals while the column is "Value", so this also checks that names are
    // matched without regard to case.
    def.groups[0].footer.onFormat = [&](BandFormat &f) { f.setText(u"last", f.value(u"VALUE").toString()); };
    // By the time the report footer is formatted the rows have run out, so the callback is told
    // there is no current row.
    def.reportFooter.onFormat = [&](BandFormat &f) { f.setText(u"end", f.hasRow() ? "row" : "no row"); };
    TableDataSource source({"Outer", "Inner", "Value"}, {{"a", "1", 1}, {"a", "2", 2}, {"a", "3", 3}, {"b", "1", 4}});
    ReportLayout layout(def, source);
    QVERIFY(layout.layoutAll());
    QCOMPARE(started, 1);
    // "detail 2" is in the list although its band is hidden: the callback has to run before the
    // layout can know. The logged codes are the bound texts, not the replacements.
    QCOMPARE(seen, (QStringList{"header 1", "detail 1", "detail 2", "detail 3", "header 4", "detail 1"}));
    // The hidden detail is not placed; the footer prints with the group's last row.
    QCOMPARE(textsOf(layout.plan(), "code"), (QStringList{"Standard", "Assist", "Standard"}));
    QCOMPARE(sequence(layout.plan()), "RPHDDFHDFEf");
    // To notice that group a has ended, the layout must have read row 4, yet the footer of a still
    // sees Value 3.
    QCOMPARE(textsOf(layout.plan(), "last"), (QStringList{"3", "4"}));
    QCOMPARE(textsOf(layout.plan(), "end"), QStringList{"no row"});
}

void TestReportLayout::pageNumbers_data()
{
    // "rows" is also the expected number of pages, and "page" is an index from 0, so index 8
    // carries the number 9.
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("count");
    QTest::addRow("first of one") << 1 << 0 << "1"
                                  << "1";
    QTest::addRow("ninth of ten") << 10 << 8 << "9"
                                  << "10";
    QTest::addRow("thousands are grouped") << 1234 << 1233 << "1,234"
                                           << "1,234";
    // The first page shows a total that is not known until the last row is laid out, so the test
    // reads the texts after the whole layout has run.
    QTest::addRow("first page of many") << 1234 << 0 << "1"
                                        << "1,234";
}

void TestReportLayout::pageNumbers()
{
    QFETCH(int, rows);
    QFETCH(int, page);
    QFETCH(QString, number);
    QFETCH(QString, count);
    // One detail per page: the report footer has no height.
    ReportDefinition def = definition({1000, 0, 100, 0, 700, 0, 100, 0}, 0);
    // The body is 800 high, from 100 to 900, and a detail takes 700, so a second one does not fit.
    ReportItem pageNumber = makeField("fldPage", QString(), QRect(9000, 0, 300, 200), {});
    pageNumber.source = FieldSource::PageNumber;
    pageNumber.format = "#,##0";
    // The copy keeps the number format, so the page count is grouped in the same way.
    ReportItem pageCount = pageNumber;
    pageCount.name = "fldPages";
    pageCount.source = FieldSource::PageCount;
    def.pageFooter.items << pageNumber << pageCount;
    CountingSource source(rows);
    ReportLayout layout(def, source);
    QVERIFY(layout.layoutAll());
    QCOMPARE(layout.plan().pages.size(), rows);
    QCOMPARE(textsOf(layout.plan(), "fldPage").at(page), number);
    QCOMPARE(textsOf(layout.plan(), "fldPages").at(page), count);
}

void TestReportLayout::numberFormats_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    QTest::addRow("thousands") << 1234.0 << "#,##0"
                               << "1,234";
    QTest::addRow("millions with decimals") << 1234567.891 << "#,##0.00"
                                            << "1,234,567.89";
    QTest::addRow("under a thousand") << 999.0 << "#,##0"
                                      << "999";
    // Rounding to the nearest even number would give 2 here.
    QTest::addRow("half rounds away from zero") << 2.5 << "#,##0"
                                                << "3";
    QTest::addRow("no grouping asked") << 12345.0 << "0"
                                       << "12345";
    // The sign is not counted as a digit when the thousands are separated.
    QTest::addRow("negative") << -1234.0 << "#,##0"
                              << "-1,234";
    // An empty format leaves the decimals as they are and pads nothing.
    QTest::addRow("no format") << 20.5 << ""
                               << "20.5";
}

void TestReportLayout::numberFormats()
{
    QFETCH(double, value);
    QFETCH(QString, format);
    QFETCH(QString, expected);
    QCOMPARE(formatNumber(value, format), expected);
}

void TestReportLayout::layoutGoesOnWhereItStopped()
{
    // The rows form five groups of 3, 2, 4, 6 and 1, which gives the stops below open groups and
    // footers to carry over.
    const ReportDefinition def = definition({1000, 200, 100, 50, 150, 50, 100, 100}, 1);
    const QString rows = "a1 a2 a3 b1 b2 c1 c2 c3 c4 d1 d2 d3 d4 d5 d6 e1";
    auto whole = table(rows);
    ReportLayout all(def, *whole);
    QVERIFY(all.layoutAll());
    // More than four pages, so that stopping after one and after three leaves work to do both
    // times.
    QVERIFY(all.plan().pages.size() > 4);

    // A fresh source, because the first one has been read to its end.
    auto source = table(rows);
    ReportLayout steps(def, *source);
    QVERIFY(steps.layoutPages(1));
    QCOMPARE(steps.plan().pages.size(), 1);
    QVERIFY(!steps.finished());
    QVERIFY(steps.rowsRead() < 16); // only what the first page needed
    // The argument is the number of pages wanted in total, not how many to add: after one page,
    // asking for 3 gives 3 and not 4.
    QVERIFY(steps.layoutPages(3));
    QCOMPARE(steps.plan().pages.size(), 3);
    QVERIFY(steps.layoutAll());
    QVERIFY(steps.finished());
    // Comparing the bands page by page shows whether a stop lost, repeated or moved one.
    QCOMPARE(sequence(steps.plan()), sequence(all.plan()));
}

void TestReportLayout::rowsAreReadOnce()
{
    const ReportDefinition def = definition({1000, 200, 100, 0, 100, 0, 100, 100}, 0);
    CountingSource source(25);
    ReportLayout layout(def, source);
    QVERIFY(layout.layoutPages(1));
    QVERIFY(layout.layoutAll());
    QVERIFY(layout.layoutAll()); // done: asks nothing more
    // Three calls in a row go on with the same open source.
    QCOMPARE(source.opens, 1);
    QCOMPARE(source.nexts, 26); // every row, then the end once
    // Rows are counted, not calls of next(), so the final call that finds the end is left out.
    QCOMPARE(layout.rowsRead(), 25);
}

void TestReportLayout::failingSourceEndsTheLayout()
{
    const ReportDefinition def = definition({1000, 200, 100, 0, 100, 0, 100, 100}, 0);
    FailingSource source(QStringList{"N"}, 3, "connection lost");
    ReportLayout layout(def, source);
    // The error is passed on as a false result, and the source's own message can be read unchanged
    // from error().
    QVERIFY(!layout.layoutAll());
    QCOMPARE(layout.error(), "connection lost");
}

void TestReportLayout::rowKinds_data()
{
    // Each row's kind picks its band: h column titles (200 high, keeping 100 for
    // the line under them, repeated on each page the list runs on to), r a line
    // (100), c a chart (300, ending the repeat), x a kind without a band.
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("expected"); // the bands' names, pages parted by "|"
    // Page 1000, page header 100, page footer 100: the body runs from 100 to 900.
    QTest::addRow("column titles again on the page a list runs on to")
        << "h r r r r r r r r" << "P h r r r r r r f|P h r r f";
    // The titles would fit from 700 to 900, but with the 100 to keep under them they need 1000.
    // They move on together with their first line.
    QTest::addRow("titles never alone at the foot of a page")
        << "r r r r r r h r" << "P r r r r r r f|P h r f";
    // The chart would run from 700 to 1000 and moves. It ends the repeat before the new page is
    // begun, so no titles are printed above it.
    QTest::addRow("a chart ends the repeat") << "h r r r r c r" << "P h r r r r f|P c r f";
    // The second titles need 800 + 200 + 100 and move to page two, where they print once, without
    // the old ones above. Six lines fill that page, and the seventh brings them back on page
    // three.
    QTest::addRow("new titles take the place of the old") << "h r r r r r h r r r r r r r"
                                                           << "P h r r r r r f|P h r r r r r r f|P h r f";
    QTest::addRow("a kind without a band prints the detail band") << "x r" << "P d r f";
}

void TestReportLayout::rowKinds()
{
    QFETCH(QString, rows);
    QFETCH(QString, expected);
    ReportDefinition def = definition({1000, 0, 100, 0, 100, 0, 100, 0}, 0);
    def.pageHeader.name = "P";
    def.pageFooter.name = "f";
    def.detail.name = "d";
    // The number in this column is an index into detailKinds, so the order of the bands there
    // matters.
    def.kindColumn = "Kind";
    Band heads;
    heads.name = "h";
    heads.height = 200;
    heads.repeatOnNewPage = true;
    heads.keepWithNext = 100;
    Band line;
    line.name = "r";
    line.height = 100;
    Band chart;
    chart.name = "c";
    chart.height = 300;
    chart.endsRepeat = true;
    def.detailKinds << heads << line << chart;
    QList<QVariantList> data;
    // h, r and c become 0, 1 and 2, the order in which the bands were added above. An x is not
    // found and becomes -1, which selects no band and falls back to the detail band.
    for (const QString &kind : rows.split(u' '))
        data << QVariantList{QString("hrc").indexOf(kind)};
    TableDataSource source({"Kind"}, data);
    ReportLayout layout(def, source);
    QVERIFY(layout.layoutAll());
    QStringList pages;
    for (const PlanPage &page : layout.plan().pages) {
        QStringList names;
        for (const PlacedBand &band : page.bands)
            names << band.name;
        pages << names.join(u' ');
    }
    QCOMPARE(pages.join(u'|'), expected);
}

void TestReportLayout::picturesArePlaced()
{
    // Just details have a height, so the bands start at the top margin: 200 and 1200.
    ReportDefinition def = definition({5000, 0, 0, 0, 1000, 0, 0, 0}, 0);
    def.marginLeft = 300;
    def.marginTop = 200;
    def.detail.items << makePicture("picChart", "Chart", QRect(100, 50, 4000, 800));
    // The box differs from the drawing's own size of 2000 by 400; the placed item reports the box.
    ReportPicture chart(QSize(2000, 400));
    chart.addRect(QRect(0, 0, 10, 10), Qt::red, "bar");
    // A row without a drawing places nothing; one with it places the drawing, shared, not copied.
    TableDataSource source({"Chart"}, {QVariantList{QVariant()}, QVariantList{QVariant::fromValue(chart)}});
    ReportLayout layout(def, source);
    QVERIFY(layout.layoutAll());
    QList<PlacedItem> pictures;
    for (const PlacedItem &item : layout.plan().pages.at(0).items) {
        if (item.kind == PlacedItem::Kind::Picture)
            pictures << item;
    }
    QCOMPARE(pictures.size(), 1);
    QCOMPARE(pictures.at(0).name, "picChart");
    // 300 + 100 across and 1200 + 50 down. The row without a drawing still takes its full 1000.
    QCOMPARE(pictures.at(0).rect, QRect(400, 1250, 4000, 800)); // the second detail band, from 1200
    QVERIFY(pictures.at(0).picture == chart);
    QCOMPARE(pictures.at(0).picture.shapes().size(), 1);
}

// No window system is needed: the layout measures no text, so the tests run with a plain core
// application.
QTEST_GUILESS_MAIN(TestReportLayout)
#include "tst_reportlayout.moc"
