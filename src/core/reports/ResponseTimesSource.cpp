/*
 * Turns a source of single calls into the finished rows of a printed report, itself read through
 * the same data source interface. open() drains the inner source in readCalls(), which passes the
 * calls to work() for the figures; buildRows() then lays those figures out as m_rows. next()
 * serves m_rows and goes on into m_longWaits with one running index, formatting a long wait only
 * when it is reached. Until open() has succeeded, and again after release(), both lists are empty
 * and next() returns false.
 */
#include "ResponseTimesSource.h"

#include "ReportChart.h"
#include "modFunctions.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <climits>
#include <numeric>
#include <optional>

namespace {

const QColor kBars(0x9D, 0xB9, 0xE0);
// The median keeps this colour in both charts.
const QColor kMedian(0x1F, 0x4E, 0x9A);
const QColor kPercentile(0xC0, 0x50, 0x2D);
const QString kNone = QStringLiteral("\u2013"); // a figure of no calls

// The first match wins, whatever its case; -1 when no column has the name, which readCalls()
// relies on for its check.
int columnOf(const QStringList &columns, const char *name)
{
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns.at(i).compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// The locale is fixed, so 12345 prints as 12,345 whatever the machine's own settings.
QString count(qint64 n)
{
    return QLocale(QLocale::English, QLocale::UnitedKingdom).toString(n);
}

QString length(qint64 seconds)
{
    return modFunctions::FormatCallLength(seconds);
}

// Every row has the same nine values, in the order of columns(): the kind, seven texts and the
// picture. Texts not given are filled up as empty strings, so a long wait with five texts leaves
// C5 and C6 empty; an eighth text would be dropped.
QVariantList printed(ResponseTimesSource::Kind kind, const QStringList &texts = {},
                     const QVariant &picture = QVariant())
{
    QVariantList row{int(kind)};
    for (int i = 0; i < 7; ++i)
        row << texts.value(i);
    row << picture;
    return row;
}

} // namespace

ResponseTimesSource::ResponseTimesSource(std::unique_ptr<ReportDataSource> calls, const ReportRequest &request)
    : m_calls{std::move(calls)}, m_request{request}
{
}

qint64 ResponseTimesSource::nearestRankPlace(qint64 n, int percent)
{
    if (n <= 0)
        return 0;
    // Adding 99 makes the whole-number division round up: for 7 calls the median is at (350 + 99)
    // / 100 = 4 and the 90th percentile at (630 + 99) / 100 = 7. For percentages from 1 to 100 the
    // place stays within 1 to n.
    return (qint64(percent) * n + 99) / 100;
}

QStringList ResponseTimesSource::columns() const
{
    return {QStringLiteral("Kind"), QStringLiteral("C0"), QStringLiteral("C1"), QStringLiteral("C2"),
            QStringLiteral("C3"),   QStringLiteral("C4"), QStringLiteral("C5"), QStringLiteral("C6"),
            QStringLiteral("Picture")};
}

Status ResponseTimesSource::open()
{
    m_error.clear();
    m_rows.clear();
    m_longWaits.clear();
    m_next = 0;
    m_firstDay = m_request.from.date();
    // Both end days count: the 1st to the 31st is 30 days apart and gives 31. An invalid or
    // reversed period still gives one day, so m_dayFigures has an entry and the clamp in
    // readCalls() has a valid upper bound. This has to be set before the calls are read.
    m_days = m_firstDay.isValid() && m_request.to.isValid()
                 ? int(std::max<qint64>(1, m_firstDay.daysTo(m_request.to.date()) + 1))
                 : 1;
    if (Status read = readCalls(); !read) {
        m_error = read.error;
        return read;
    }
    buildRows();
    return Status::success();
}

Status ResponseTimesSource::readCalls()
{
    if (!m_calls)
        return Status::failure(QStringLiteral("The report has no rows to read"));
    if (Status opened = m_calls->open(); !opened)
        return opened;
    const QStringList names = m_calls->columns();
    const int codeColumn = columnOf(names, "CallPointCode");
    const int nameColumn = columnOf(names, "CallPoint");
    const int startColumn = columnOf(names, "CallStart");
    const int typeColumn = columnOf(names, "CallCode");
    const int secondsColumn = columnOf(names, "Seconds");
    // A single missing column makes the smallest index -1. Without this check value(-1) would
    // quietly give empty values, and the figures would be worked out from them.
    if (std::min({codeColumn, nameColumn, startColumn, typeColumn, secondsColumn}) < 0)
        return Status::failure(QStringLiteral("The calls' statement gives other columns: %1")
                                   .arg(names.join(QStringLiteral(", "))));

    std::vector<Call> calls;
    m_points.clear();
    m_pointIndex.clear();
    while (m_calls->next()) {
        const QVariantList row = m_calls->row();
        const QString code = row.value(codeColumn).toString();
        auto found = m_pointIndex.constFind(code);
        if (found == m_pointIndex.constEnd()) {
            // The size is taken before the append below, so it is the index the new entry will
            // get. Calls and m_pointFigures refer to a call point by this index.
            found = m_pointIndex.insert(code, qint32(m_points.size()));
            m_points << PointInfo{code, {}};
        }
        // The name the call point had at its latest call.
        m_points[found.value()].name = row.value(nameColumn).toString();
        QDate day;
        int second = 0;
        modFunctions::splitDateTime(row.value(startColumn), day, second);
        // A code in lower case is matched too; an empty or null code counts as an assist call.
        const bool assist = row.value(typeColumn).toString().toUpper() != u"NN";
        // Text that is no number reads as 0, a negative length becomes 0, and the upper limit
        // keeps the value within the 32 bits of Call::seconds.
        const qint64 seconds = std::clamp<qint64>(row.value(secondsColumn).toLongLong(), 0, INT_MAX);
        Call call{};
        call.seconds = qint32(seconds);
        call.point = found.value();
        // The day is an index into m_dayFigures, so it must stay within 0 to m_days - 1: in a
        // period of 31 days, a call dated later is counted on day 30, the last. A start without a
        // valid day goes to the first.
        call.day = day.isValid() ? qint32(std::clamp<qint64>(m_firstDay.daysTo(day), 0, m_days - 1)) : 0;
        // The 17 bits hold up to 131071, enough for a day's last second, 86399. work() divides
        // this by 3600 to pick one of 24 hours, so it must stay below 86400.
        call.second = quint32(second);
        call.assist = assist ? 1 : 0;
        call.longWait = seconds >= (assist ? m_request.longAssistSeconds : m_request.longNormalSeconds) ? 1 : 0;
        calls.push_back(call);
    }
    // next() returns false both at the end and on a failure; only the error text tells them apart.
    // It is fetched before the source is released.
    const QString failed = m_calls->error();
    m_calls->release(); // the query and its connection are done with
    if (!failed.isEmpty())
        return Status::failure(failed);
    work(calls);
    return Status::success();
}

// Two passes over the calls: the first counts each bucket, which fixes the places of its
// percentiles; the second walks the sorted lengths and picks the values at those places. The
// caller's vector is reordered and left empty.
void ResponseTimesSource::work(std::vector<Call> &calls)
{
    for (Bucket &b : m_types)
        b = Bucket{};
    m_hours = QList<Bucket>(24);
    m_dayFigures = QList<Bucket>(m_days);
    m_pointFigures = QList<Bucket>(m_points.size());
    // Each call belongs to five buckets. An assist call at 14:05, second 50700, goes to
    // m_types[1], m_types[2], m_hours[14], its day and its call point.
    const auto bucketsOf = [this](const Call &c) {
        return std::array<Bucket *, 5>{&m_types[c.assist], &m_types[2], &m_hours[int(c.second / 3600)],
                                       &m_dayFigures[c.day], &m_pointFigures[c.point]};
    };
    for (const Call &c : calls) {
        for (Bucket *b : bucketsOf(c)) {
            ++b->figures.calls;
            b->figures.longWaits += c.longWait;
        }
        // Collected before the sort below, while the calls are still in the order they were read.
        if (c.longWait)
            m_longWaits.push_back(c);
    }
    const auto places = [](Bucket &b) {
        b.medianPlace = nearestRankPlace(b.figures.calls, 50);
        b.p90Place = nearestRankPlace(b.figures.calls, 90);
    };
    // The places need the final counts, so they are set between the two passes: 10 calls give
    // places 5 and 9.
    for (Bucket &b : m_types)
        places(b);
    for (QList<Bucket> *list : {&m_hours, &m_dayFigures, &m_pointFigures}) {
        for (Bucket &b : *list)
            places(b);
    }

    // The lengths in ascending order: each bucket's median and 90th percentile
    // are the lengths at their places among the bucket's own calls.
    std::sort(calls.begin(), calls.end(), [](const Call &a, const Call &b) { return a.seconds < b.seconds; });
    // For lengths 20, 30, 45, 60 and 300 the places are 3 and 5, so the median is 45 and the 90th
    // percentile 300. Calls of equal length may come in any order, as only the length is taken.
    for (const Call &c : calls) {
        for (Bucket *b : bucketsOf(c)) {
            const qint64 seen = ++b->seen;
            if (seen == b->medianPlace)
                b->figures.median = c.seconds;
            // Not an else: in a bucket of one call both places are 1.
            if (seen == b->p90Place)
                b->figures.p90 = c.seconds;
            // Overwritten by each call in turn; the last one is the longest.
            b->figures.longest = c.seconds;
        }
    }
    // Assigning a new vector gives the memory back before the charts are drawn; clear() would keep
    // it.
    calls = std::vector<Call>();
}

QVariantList ResponseTimesSource::summaryRow(const QString &type, const Figures &f) const
{
    // Without calls the stored figures are 0, which would read as waits of no length.
    if (f.calls == 0)
        return printed(Summary, {type, QStringLiteral("0"), kNone, kNone, kNone, QStringLiteral("0")});
    return printed(Summary,
                   {type, count(f.calls), length(f.median), length(f.p90), length(f.longest), count(f.longWaits)});
}

void ResponseTimesSource::buildRows()
{
    // The call type chosen decides only the summary lines and the thresholds named; the charts and
    // the call points take in every call that was read.
    const bool normal = m_request.callType != ReportRequest::CallType::Assist;
    const bool assist = m_request.callType != ReportRequest::CallType::Normal;

    m_rows << printed(SummaryHeads);
    if (normal)
        m_rows << summaryRow(QStringLiteral("Normal"), m_types[0].figures);
    if (assist)
        m_rows << summaryRow(QStringLiteral("Assist"), m_types[1].figures);
    if (normal && assist)
        m_rows << summaryRow(QStringLiteral("All calls"), m_types[2].figures);
    QStringList thresholds;
    if (normal)
        thresholds << QStringLiteral("normal calls of %1 or longer").arg(length(m_request.longNormalSeconds));
    if (assist)
        thresholds << QStringLiteral("assist calls of %1 or longer").arg(length(m_request.longAssistSeconds));
    m_rows << printed(Note, {QStringLiteral("Long waits: ") + thresholds.join(QStringLiteral(", ")) + u'.'});
    m_rows << printed(Note, {QStringLiteral("Median and 90th percentile by nearest rank: of n waits in ascending "
                                            "order, the p-th percentile is the wait at place")})
           << printed(Note, {QStringLiteral("\u2308p \u00D7 n / 100\u2309 (the median at place \u2308n / 2\u2309, "
                                            "the 90th percentile at \u23080.9 \u00D7 n\u2309).")});

    // m_longWaits is empty as well in this case, so the report ends with this note.
    if (m_types[2].figures.calls == 0) {
        m_rows << printed(Note, {QStringLiteral("No closed call started in this period.")});
        return;
    }

    // Calls and the median wait by hour of the day.
    ReportChart::Chart hours;
    hours.title = QStringLiteral("Calls and median wait by hour of the day");
    hours.categoryTitle = QStringLiteral("Hour of the day the call started");
    ReportChart::Series calls{QStringLiteral("Calls"), ReportChart::Series::Kind::Bars, {}, kBars, false};
    ReportChart::Series median{QStringLiteral("Median wait"), ReportChart::Series::Kind::Line, {}, kMedian, true};
    for (int h = 0; h < 24; ++h) {
        const Figures &f = m_hours.at(h).figures;
        hours.categories << QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
        // Both %1 are replaced by the same number: 7 gives 07:00-07:59.
        hours.tableCategories << QStringLiteral("%1:00-%1:59").arg(h, 2, 10, QLatin1Char('0'));
        calls.values << double(f.calls);
        // An hour without calls has a bar of 0 but no median value, since 0 would stand for a wait
        // of no time.
        median.values << (f.calls > 0 ? std::optional<double>(double(f.median)) : std::nullopt);
    }
    hours.series << calls << median;
    hours.leftScale = ReportChart::Scale::Count;
    hours.rightScale = ReportChart::Scale::Seconds;
    m_rows << printed(Chart, {hours.title}, QVariant::fromValue(ReportChart::draw(hours)));

    // The median and the 90th percentile by day over the period.
    ReportChart::Chart days;
    days.title = QStringLiteral("Median and 90th percentile wait by day");
    days.categoryTitle = QStringLiteral("Day the call started");
    ReportChart::Series dayMedian{QStringLiteral("Median wait"), ReportChart::Series::Kind::Line, {}, kMedian, false};
    ReportChart::Series dayP90{QStringLiteral("90th percentile"), ReportChart::Series::Kind::Line, {}, kPercentile,
                               false};
    // Over a change of year the labels carry the year, or days a year apart would look the same.
    const bool oneYear = m_firstDay.year() == m_firstDay.addDays(m_days - 1).year();
    const QString dayFormat = oneYear ? QStringLiteral("dd MMM") : QStringLiteral("dd MMM yy");
    for (int d = 0; d < m_days; ++d) {
        const Figures &f = m_dayFigures.at(d).figures;
        days.categories << m_firstDay.addDays(d).toString(dayFormat);
        days.tableCategories << m_firstDay.addDays(d).toString(QStringLiteral("ddd dd MMM yyyy"));
        dayMedian.values << (f.calls > 0 ? std::optional<double>(double(f.median)) : std::nullopt);
        dayP90.values << (f.calls > 0 ? std::optional<double>(double(f.p90)) : std::nullopt);
    }
    days.series << dayMedian << dayP90;
    days.leftScale = ReportChart::Scale::Seconds;
    m_rows << printed(Chart, {days.title}, QVariant::fromValue(ReportChart::draw(days)));

    // The call points, longest 90th percentile first.
    QList<qint32> order(m_points.size());
    // Indexes are sorted and m_points is left as it is, because m_pointFigures and the long waits
    // still refer to its entries by position.
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [this](qint32 a, qint32 b) {
        const Figures &x = m_pointFigures.at(a).figures;
        const Figures &y = m_pointFigures.at(b).figures;
        if (x.p90 != y.p90)
            return x.p90 > y.p90;
        if (x.longest != y.longest)
            return x.longest > y.longest;
        // Codes are unique in m_points, so this last comparison settles every tie and the order is
        // the same on each run.
        return m_points.at(a).code < m_points.at(b).code;
    });
    m_rows << printed(PointHeads);
    for (const qint32 p : order) {
        const Figures &f = m_pointFigures.at(p).figures;
        m_rows << printed(Point, {m_points.at(p).code, m_points.at(p).name, count(f.calls), length(f.median),
                                  length(f.p90), length(f.longest), count(f.longWaits)});
    }

    // This must remain the last row added: next() continues with the long waits straight after it,
    // under these headings.
    if (m_longWaits.empty())
        m_rows << printed(Note, {QStringLiteral("No call waited as long as its threshold.")});
    else
        m_rows << printed(LongHeads);
}

QVariantList ResponseTimesSource::longRow(const Call &call) const
{
    // The time is rebuilt from the second of the day: 3725 gives 01:02:05.
    const int s = int(call.second);
    const QString start = m_firstDay.addDays(call.day).toString(QStringLiteral("dd/MM/yyyy ")) +
                          QStringLiteral("%1:%2:%3")
                              .arg(s / 3600, 2, 10, QLatin1Char('0'))
                              .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                              .arg(s % 60, 2, 10, QLatin1Char('0'));
    const PointInfo &point = m_points.at(call.point);
    return printed(Long, {start, point.code, point.name,
                          call.assist ? QStringLiteral("Assist") : QStringLiteral("Normal"), length(call.seconds)});
}

bool ResponseTimesSource::next()
{
    if (m_next < m_rows.size()) {
        m_row = m_rows.at(m_next++);
        return true;
    }
    // With 40 rows in m_rows, an m_next of 42 means the long wait at index 2. The index stops at
    // the end, so further calls keep returning false.
    const qsizetype wait = m_next - m_rows.size();
    if (wait < qsizetype(m_longWaits.size())) {
        m_row = longRow(m_longWaits[size_t(wait)]);
        ++m_next;
        return true;
    }
    m_row.clear();
    return false;
}

void ResponseTimesSource::release()
{
    // A successful readCalls() has released the calls already; this also covers an open() that
    // stopped earlier, for example at a missing column.
    if (m_calls)
        m_calls->release();
    // Only the rows go: the figures in m_types stay, so allFigures() and the other two still
    // answer.
    m_rows.clear();
    m_longWaits = std::vector<Call>();
    m_row.clear();
}
