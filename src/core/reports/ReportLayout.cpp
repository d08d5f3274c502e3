/*
 * Turns the rows of a data source into finished pages, stacking bands from the top margin down.
 * layoutPages drives it: start opens the source once, each row goes through processRow, and finish
 * closes the last groups when the rows end. These lead to place, which decides on page breaks, and
 * placeAt, which makes the texts and appends the items to the open page. The position, the open
 * page, the previous row and the running totals carry over between calls, so layout can stop after
 * some pages and go on later.
 */
#include "ReportLayout.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Letter case is ignored and the first match wins. Callers use the -1 for an unknown name as an
// index: QList::value answers it with an invalid QVariant, which then prints as nothing.
int columnOf(const QStringList &columns, QStringView name)
{
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QString valueText(const QVariant &value, const QString &format)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(format.isEmpty() ? QStringLiteral("dd/MM/yyyy HH:mm:ss") : format);
    case QMetaType::QDate:
        return value.toDate().toString(format.isEmpty() ? QStringLiteral("dd/MM/yyyy") : format);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return format.isEmpty() ? value.toString() : formatNumber(value.toDouble(), format);
    default:
        return value.toString();
    }
}

} // namespace

BandFormat::BandFormat(const Band &band, const QStringList &columns, const QVariantList *row, int page)
    : m_band{band}, m_columns{columns}, m_row{row}, m_page{page}, m_background{band.background}
{
}

QVariant BandFormat::value(QStringView column) const
{
    return value(columnOf(m_columns, column));
}

QVariant BandFormat::value(int column) const
{
    if (!m_row || column < 0 || column >= m_row->size())
        return {};
    return m_row->at(column);
}

QString BandFormat::text(QStringView item) const
{
    const int i = m_band.indexOf(item);
    return i >= 0 ? m_texts.at(i) : QString();
}

// An unknown name is ignored. An emptied text keeps placeAt from placing the item. A page count
// field takes no text from here, because placeAt stores its number format instead.
void BandFormat::setText(QStringView item, const QString &text)
{
    const int i = m_band.indexOf(item);
    if (i >= 0)
        m_texts[i] = text;
}

ReportLayout::ReportLayout(const ReportDefinition &definition, ReportDataSource &source)
    : m_def{definition}, m_source{source}
{
    m_plan.pageSize = definition.pageSize;
}

ReportLayout::~ReportLayout() = default;

// The page footer starts at this line too. A page 16838 high with a bottom margin of 567 and a
// footer of 570 gives 15701.
int ReportLayout::bodyBottom() const
{
    return m_def.pageSize.height() - m_def.marginBottom - m_def.pageFooter.height;
}

// The count is of finished pages, not the open one. The loop stops between rows, so a row that
// breaks more than one page can yield more than asked for.
bool ReportLayout::layoutPages(int pages)
{
    if (m_state == State::NotStarted && !start())
        return false;
    while (m_state == State::Rows && m_plan.pageCount() < pages) {
        if (m_source.next()) {
            ++m_rowsRead;
            processRow(m_source.row());
            continue;
        }
        // next() returns false at the end and on failure alike, so the error text tells them
        // apart. On failure the open page is not added, and since the error stays set, later calls
        // return false too.
        if (!m_source.error().isEmpty()) {
            m_error = m_source.error();
            m_state = State::Done;
            return false;
        }
        finish();
    }
    return m_error.isEmpty();
}

bool ReportLayout::start()
{
    // Set before anything can fail: after a failed open, layoutPages does not call start again.
    m_state = State::Done;
    if (m_def.onReportStart)
        m_def.onReportStart();
    if (Status s = m_source.open(); !s) {
        m_error = s.error;
        return false;
    }
    m_columns = m_source.columns();
    for (const ReportGroup &g : m_def.groups)
        m_groupColumns << columnOf(m_columns, g.column);
    m_kindColumn = m_def.kindColumn.isEmpty() ? -1 : columnOf(m_columns, m_def.kindColumn);
    // One level per group, outermost first, and a last one for the report footer: two groups use
    // levels 0 and 1, the report level 2.
    m_aggregates.resize(m_def.groups.size() + 1);
    // Each level sums what its footer shows, each column once per row.
    m_summaryColumns.resize(m_def.groups.size() + 1);
    auto collect = [](const Band &band, QStringList &columns) {
        for (const ReportItem &item : band.items) {
            if (item.summary != Summary::None && !columns.contains(item.column))
                columns << item.column;
        }
    };
    for (qsizetype g = 0; g < m_def.groups.size(); ++g)
        collect(m_def.groups.at(g).footer, m_summaryColumns[g]);
    collect(m_def.reportFooter, m_summaryColumns.last());
    beginPage();
    m_state = State::Rows;
    return true;
}

void ReportLayout::beginPage()
{
    m_page = PlanPage{};
    m_pageOpen = true;
    m_pageHasBody = false;
    m_y = m_def.marginTop;
    if (m_plan.pageCount() == 0 && m_def.reportHeader.height > 0)
        placeAt(m_def.reportHeader, nullptr, m_y, -1), m_y += m_def.reportHeader.height;
    if (m_def.pageHeader.height > 0)
        placeAt(m_def.pageHeader, m_havePrevious ? &m_previous : nullptr, m_y, -1), m_y += m_def.pageHeader.height;
    // The repeated band does not count as body: m_pageHasBody stays false, so the next band is
    // placed here even if too tall, instead of leaving a page with only headers.
    if (m_repeat)
        placeAt(*m_repeat, m_repeatHasRow ? &m_repeatRow : nullptr, m_y, -1), m_y += m_repeat->height;
}

void ReportLayout::dropPagesBefore(int page)
{
    // finish goes back to earlier pages to write the page count, so a report that prints one keeps
    // them all. Otherwise, with pages 0 to 4 held, an argument of 3 removes three and moves
    // firstPage to 3.
    if (countsPages())
        return;
    const int drop = std::min(page - m_plan.firstPage, int(m_plan.pages.size()));
    if (drop <= 0)
        return;
    m_plan.pages.remove(0, drop);
    m_plan.firstPage += drop;
}

bool ReportLayout::countsPages() const
{
    // This test must match the one in placeAt that queues page count items; if it missed a band,
    // finish could index a dropped page.
    const auto counts = [](const Band &band) {
        return std::any_of(band.items.cbegin(), band.items.cend(), [](const ReportItem &item) {
            return item.kind == ReportItem::Kind::Field && item.source == FieldSource::PageCount;
        });
    };
    bool any = counts(m_def.reportHeader) || counts(m_def.pageHeader) || counts(m_def.detail) ||
               counts(m_def.pageFooter) || counts(m_def.reportFooter);
    for (const ReportGroup &g : m_def.groups)
        any = any || counts(g.header) || counts(g.footer);
    for (const Band &b : m_def.detailKinds)
        any = any || counts(b);
    return any;
}

const Band &ReportLayout::detailFor(const QVariantList &row) const
{
    if (m_kindColumn < 0)
        return m_def.detail;
    bool ok = false;
    const int kind = row.value(m_kindColumn).toInt(&ok);
    return ok && kind >= 0 && kind < m_def.detailKinds.size() ? m_def.detailKinds.at(kind) : m_def.detail;
}

void ReportLayout::endPage()
{
    if (!m_pageOpen)
        return;
    // Placed before the page is appended, so that the page count plus one is still this page's
    // number.
    if (m_def.pageFooter.height > 0)
        placeAt(m_def.pageFooter, m_havePrevious ? &m_previous : nullptr, bodyBottom(), -1);
    m_plan.pages.append(std::move(m_page));
    m_page = PlanPage{};
    m_pageOpen = false;
}

// With three groups and a change in the second, changed is 1: footers 2 and 1 close with the
// previous row, then headers 1 and 2 open with the new one. Footers must come before
// resetAggregates and accumulate, or they would print cleared totals or count the new row. The
// first row opens every group and closes none.
void ReportLayout::processRow(const QVariantList &row)
{
    const int groups = int(m_def.groups.size());
    // The outermost group whose value changed; every group inside it changes too.
    int changed = m_havePrevious ? groups : 0;
    if (m_havePrevious) {
        for (int g = 0; g < groups; ++g) {
            const int c = m_groupColumns.at(g);
            if (c >= 0 && row.value(c) != m_previous.value(c)) {
                changed = g;
                break;
            }
        }
        for (int g = groups - 1; g >= changed; --g)
            place(m_def.groups.at(g).footer, &m_previous, g);
    }
    for (int g = changed; g < groups; ++g) {
        resetAggregates(g);
        place(m_def.groups.at(g).header, &row, g);
    }
    accumulate(row);
    // Stored before the detail is placed, so a page break inside place hands this row to the page
    // bands.
    m_previous = row;
    m_havePrevious = true;
    place(detailFor(row), &row);
}

void ReportLayout::finish()
{
    if (m_havePrevious) {
        for (int g = int(m_def.groups.size()) - 1; g >= 0; --g)
            place(m_def.groups.at(g).footer, &m_previous, g);
    }
    // The data source has no current row any more.
    place(m_def.reportFooter, nullptr, int(m_def.groups.size()));
    endPage();
    // Until here each such text holds its number format; the total is known only once endPage has
    // added the last page.
    for (const auto &[page, item] : std::as_const(m_pageCountItems)) {
        PlacedItem &placed = m_plan.pages[page - m_plan.firstPage].items[item];
        placed.text = formatNumber(double(m_plan.pageCount()), placed.text);
    }
    m_pageCountItems.clear();
    m_state = State::Done;
}

void ReportLayout::resetAggregates(int fromLevel)
{
    // The loop ends before the report level, whose totals run over the whole report.
    for (int level = fromLevel; level < int(m_def.groups.size()); ++level)
        m_aggregates[level].clear();
}

void ReportLayout::accumulate(const QVariantList &row)
{
    for (qsizetype level = 0; level < m_summaryColumns.size(); ++level) {
        for (const QString &column : std::as_const(m_summaryColumns.at(level))) {
            Aggregate &a = m_aggregates[level][column];
            if (column.isEmpty()) {
                ++a.count; // a count without a column counts rows
                continue;
            }
            const QVariant v = row.value(columnOf(m_columns, column));
            // Nulls enter neither the sum nor the count: 10, null and 20 average 30 / 2 = 15.
            if (!v.isValid() || v.isNull())
                continue;
            ++a.count;
            a.sum += v.toDouble();
        }
    }
}

QString ReportLayout::summaryText(const ReportItem &item, const Aggregate &a) const
{
    switch (item.summary) {
    case Summary::Count:
        return formatNumber(double(a.count), item.format);
    case Summary::Sum:
        return formatNumber(a.sum, item.format);
    case Summary::Average:
        return a.count == 0 ? QString() : formatNumber(a.sum / double(a.count), item.format);
    case Summary::None:
        break;
    }
    return {};
}

QString ReportLayout::fieldText(const ReportItem &item, const QVariantList *row) const
{
    switch (item.source) {
    case FieldSource::PageNumber:
        return formatNumber(double(m_plan.pageCount() + 1), item.format);
    case FieldSource::PageCount:
        return {}; // filled in when the layout ends
    case FieldSource::Column:
        break;
    }
    if (item.column.isEmpty() || !row)
        return item.text;
    return valueText(row->value(columnOf(m_columns, item.column)), item.format);
}

void ReportLayout::place(const Band &band, const QVariantList *row, int groupLevel)
{
    if (band.height <= 0 && band.items.isEmpty())
        return;
    // Cleared before the page check; a break below would otherwise print the old repeated band
    // above the one that replaces or ends it.
    if (band.repeatOnNewPage || band.endsRepeat)
        m_repeat = nullptr;
    // A band that does not fit goes whole to the next page; on a page with
    // nothing else below its header it is placed anyway (and cut by the footer).
    if (m_y + band.height + band.keepWithNext > bodyBottom() && m_pageHasBody) {
        endPage();
        beginPage();
    }
    placeAt(band, row, m_y, groupLevel);
    m_y += band.height;
    m_pageHasBody = true;
    // Remembered only after placing, so that the band is not printed twice on the page it first
    // lands on. The row is copied, as the source moves on; the band is held by pointer and must
    // stay put in the definition.
    if (band.repeatOnNewPage) {
        m_repeat = &band;
        m_repeatHasRow = row != nullptr;
        m_repeatRow = row ? *row : QVariantList();
    }
}

void ReportLayout::placeAt(const Band &band, const QVariantList *row, int top, int groupLevel)
{
    BandFormat format(band, m_columns, row, m_plan.pageCount() + 1);
    format.m_texts.reserve(band.items.size());
    for (const ReportItem &item : band.items) {
        QString text;
        if (item.kind == ReportItem::Kind::Label)
            text = item.text;
        else if (item.kind == ReportItem::Kind::Field) {
            if (item.summary != Summary::None && groupLevel >= 0 && groupLevel < m_aggregates.size())
                text = summaryText(item, m_aggregates.at(groupLevel).value(item.column));
            else
                text = fieldText(item, row);
        }
        // Added for lines and pictures too, since texts and band items share one index.
        format.m_texts << text;
    }
    if (band.onFormat)
        band.onFormat(format);
    if (!format.m_visible)
        return;

    PlacedBand placed;
    placed.kind = band.kind;
    placed.name = band.name;
    placed.top = top;
    placed.height = band.height;
    placed.background = format.m_background;
    // Both indexes are taken before anything is appended: the fill belongs to the band's items,
    // and the band itself is added last.
    placed.firstItem = int(m_page.items.size());
    const int bandIndex = int(m_page.bands.size());
    const int left = m_def.marginLeft;
    if (format.m_background.isValid()) {
        PlacedItem fill;
        fill.kind = PlacedItem::Kind::Fill;
        fill.name = band.name;
        fill.rect = QRect(left, top, m_def.pageSize.width() - m_def.marginLeft - m_def.marginRight, band.height);
        fill.color = format.m_background;
        fill.band = bandIndex;
        m_page.items.append(std::move(fill));
    }
    for (qsizetype i = 0; i < band.items.size(); ++i) {
        const ReportItem &item = band.items.at(i);
        PlacedItem out;
        out.name = item.name;
        out.band = bandIndex;
        out.color = item.color;
        if (item.kind == ReportItem::Kind::Line) {
            out.kind = PlacedItem::Kind::Line;
            out.line = item.line.translated(left, top);
            m_page.items.append(std::move(out));
            continue;
        }
        if (item.kind == ReportItem::Kind::Picture) {
            const QVariant value = row ? row->value(columnOf(m_columns, item.column)) : QVariant();
            if (value.metaType() != QMetaType::fromType<ReportPicture>())
                continue;
            out.picture = value.value<ReportPicture>();
            if (out.picture.isNull())
                continue; // nothing to draw
            out.kind = PlacedItem::Kind::Picture;
            out.rect = item.rect.translated(left, top);
            m_page.items.append(std::move(out));
            continue;
        }
        const bool pageCount = item.kind == ReportItem::Kind::Field && item.source == FieldSource::PageCount;
        QString text = pageCount ? item.format : format.m_texts.at(i);
        if (text.isEmpty() && !pageCount)
            continue; // nothing to print
        out.kind = PlacedItem::Kind::Text;
        out.rect = item.rect.translated(left, top);
        out.text = std::move(text);
        out.font = m_plan.fontIndex(item.font);
        out.alignment = item.alignment;
        // Recorded before the append, when the size is still the index this item will get.
        if (pageCount)
            m_pageCountItems.append({m_plan.pageCount(), int(m_page.items.size())});
        m_page.items.append(std::move(out));
    }
    placed.itemCount = int(m_page.items.size()) - placed.firstItem;
    m_page.bands.append(std::move(placed));
}
