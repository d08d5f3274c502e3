/*
 * Lays out a report whose detail rows are of several kinds: notes, table heads, table rows and
 * charts. The registry entry supplies the statement and its bound values, then a compute step that
 * wraps the fetched rows in a ResponseTimesSource. The layout function builds one band for each
 * kind and stores it under the source's constant for that kind. Source and bands meet through
 * column names: "Kind", "Picture" and the numbered "C0", "C1" and so on. A change to a table's
 * columns therefore has to be made on both sides.
 */
#include "rptResponseTimes.h"

#include "ReportFrame.h"
#include "ReportLayout.h"
#include "ResponseTimesSource.h"

using ReportFrame::arial;

namespace rptResponseTimes {

namespace {

// A column of the tables: where it stands and how its texts align.
struct Column
{
    QString head;
    int left;
    int width;
    // Left is the default, so text columns leave it out and columns of figures ask for right
    // alignment.
    Qt::Alignment alignment{Qt::AlignLeft};
};

// Shared by the call type table and the call point table, so their figures stand under each other.
// The first column starts at 3500, and whatever a table puts before it must end by then; the last
// ends at 8538 + 1100 = 9638, the width of the rule. The list is built on the first call and
// handed out by reference.
const QList<Column> &figureColumns()
{
    static const QList<Column> columns{
        {QStringLiteral("Calls"), 3500, 900, Qt::AlignRight},
        {QStringLiteral("Median"), 4500, 1100, Qt::AlignRight},
        {QStringLiteral("90th percentile"), 5700, 1500, Qt::AlignRight},
        {QStringLiteral("Longest"), 7300, 1100, Qt::AlignRight},
        {QStringLiteral("Long waits"), 8538, 1100, Qt::AlignRight},
    };
    return columns;
}

// A title with the column titles under it and a rule under them: printed again
// at the top of each page the table runs on to, and never alone at the foot of
// a page.
Band headsBand(const QString &name, const QString &title, const QList<Column> &columns)
{
    Band band;
    band.name = name;
    band.height = 800;
    band.repeatOnNewPage = true;
    // 285 is the height of a row band, so the heads ask for room for one row below them.
    band.keepWithNext = 285;
    band.items << makeLabel(QStringLiteral("lblTitle"), title, QRect(0, 170, 9638, 320), arial(11, true));
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const Column &c = columns.at(i);
        band.items << makeLabel(QStringLiteral("lblHead%1").arg(i), c.head, QRect(c.left, 500, c.width, 283),
                                arial(9, true), c.alignment);
    }
    band.items << makeLine(QStringLiteral("lnHeads"), QLine(0, 790, 9638, 790));
    return band;
}

// Field i reads column "C<i>", so the order of the list is the order in which the source must
// number its values. The call count is C1 in the call type table, but C2 in the call point table,
// where code and name come first.
Band rowBand(const QString &name, const QList<Column> &columns)
{
    Band band;
    band.name = name;
    band.height = 285;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const Column &c = columns.at(i);
        band.items << makeField(QStringLiteral("txt%1").arg(i), QStringLiteral("C%1").arg(i),
                                QRect(c.left, 0, c.width, 283), arial(9), c.alignment);
    }
    return band;
}

} // namespace

ReportDefinition definition(const ReportRequest &request)
{
    ReportDefinition def;
    def.title = QStringLiteral("Response Times");
    ReportFrame::Texts texts;
    texts.title = QStringLiteral("Response Times");
    texts.subHeader = request.datesLine();
    // The group's name is printed when the group end is above 0 and there is a name to show; in
    // any other case the line says "All Call Points".
    const QString points = request.groupEnd > 0 && !request.groupText.isEmpty() ? request.groupText
                                                                                 : QStringLiteral("All Call Points");
    texts.additionalDetail = QStringLiteral("Call points: ") + points + QStringLiteral(" - showing ") +
                             ReportRequest::callTypeText(request.callType);
    texts.reportName = QStringLiteral("rptResponseTimes");
    texts.printed = request.printedLine();
    // Sets up the common frame first; the label below is then added to the page footer next to
    // what the frame has put there.
    ReportFrame::apply(def, texts, 2160, 360, ReportFrame::kLightGrey);
    // How the percentiles are taken, on every page.
    def.pageFooter.items << makeLabel(QStringLiteral("lblMethod"),
                                      QStringLiteral("Median and 90th percentile by nearest rank"),
                                      QRect(4400, 283, 4900, 284), arial(8), Qt::AlignLeft, ReportFrame::kGrey);

    QList<Column> summary{{QStringLiteral("Call type"), 0, 3300}};
    summary << figureColumns();
    // The name column ends at 900 + 2550 = 3450, just short of the figures at 3500.
    QList<Column> pointColumns{{QStringLiteral("Code"), 0, 850}, {QStringLiteral("Call point"), 900, 2550}};
    pointColumns << figureColumns();
    // Each line here is a single call, so this table has its own columns instead of the shared
    // figures.
    const QList<Column> longColumns{{QStringLiteral("Call start"), 0, 2200},
                                    {QStringLiteral("Code"), 2300, 850},
                                    {QStringLiteral("Call point"), 3200, 2800},
                                    {QStringLiteral("Type"), 6100, 1100},
                                    {QStringLiteral("Length"), 7400, 1100, Qt::AlignRight}};

    def.kindColumn = QStringLiteral("Kind");
    // The list must have its full size before the bands are assigned by index below. A new kind in
    // the source needs a band here as well, or its entry stays a default Band.
    def.detailKinds.resize(ResponseTimesSource::KindCount);
    Band note;
    note.name = QStringLiteral("Note");
    note.height = 270;
    // A note is a one-column row: its text comes in C0, over the full width.
    note.items << makeField(QStringLiteral("txtNote"), QStringLiteral("C0"), QRect(0, 20, 9638, 250), arial(8.5));
    def.detailKinds[ResponseTimesSource::Note] = note;
    def.detailKinds[ResponseTimesSource::SummaryHeads] = headsBand(QStringLiteral("SummaryHeads"),
                                                                   QStringLiteral("Waits by call type"), summary);
    def.detailKinds[ResponseTimesSource::Summary] = rowBand(QStringLiteral("Summary"), summary);
    Band chart;
    chart.name = QStringLiteral("Chart");
    chart.height = 4100;
    // Table heads repeat on new pages; the chart ends that, so the heads of the table before it do
    // not appear above a chart.
    chart.endsRepeat = true;
    // The picture starts 300 down and is 3800 high, which fills the band's 4100 exactly. Change
    // the two heights together.
    chart.items << makePicture(QStringLiteral("picChart"), QStringLiteral("Picture"), QRect(0, 300, 9638, 3800));
    def.detailKinds[ResponseTimesSource::Chart] = chart;
    // The order named in the title is not made here: the bands print the rows as the source
    // delivers them. The same goes for the long waits below.
    def.detailKinds[ResponseTimesSource::PointHeads] = headsBand(
        QStringLiteral("PointHeads"), QStringLiteral("Call points, longest 90th percentile first"), pointColumns);
    def.detailKinds[ResponseTimesSource::Point] = rowBand(QStringLiteral("Point"), pointColumns);
    def.detailKinds[ResponseTimesSource::LongHeads] =
        headsBand(QStringLiteral("LongHeads"), QStringLiteral("Long waits, oldest first"), longColumns);
    def.detailKinds[ResponseTimesSource::Long] = rowBand(QStringLiteral("Long"), longColumns);
    return def;
}

ReportEntry entry()
{
    ReportEntry entry;
    entry.key = QStringLiteral("ResponseTimes");
    entry.listKey = QStringLiteral("ResponseTimes");
    entry.listText = QStringLiteral("Response Times");
    entry.name = QStringLiteral("Response Times");
    entry.section = 5;
    entry.takes.period = true;
    entry.takes.group = true;
    entry.takes.allCallPoints = true;
    entry.takes.callType = true;
    entry.takes.longWaits = true;
    entry.statement = Sql::Id::SelectResponseTimes;
    // The values are matched to the statement by position, so their order must follow its
    // placeholders. The group end is needed both by itself and after the group start, and the call
    // type code twice in a row, which makes eight values from fewer inputs.
    entry.values = [](const ReportRequest &request) {
        const QString code = ReportRequest::callCode(request.callType);
        return QVariantList{request.from,     request.to, zeroDate(), request.groupEnd, request.groupStart,
                            request.groupEnd, code,       code};
    };
    entry.layout = definition;
    // Takes over the fetched rows and moves them into the source, which from then on owns them and
    // is what the layout reads from.
    entry.compute = [](std::unique_ptr<ReportDataSource> rows, const ReportRequest &request) {
        return std::unique_ptr<ReportDataSource>(std::make_unique<ResponseTimesSource>(std::move(rows), request));
    };
    return entry;
}

} // namespace rptResponseTimes
