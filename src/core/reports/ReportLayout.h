#pragma once

#include "PagePlan.h"
#include "ReportDataSource.h"
#include "ReportModel.h"

#include <QHash>
#include <QStringList>
#include <QVariantList>

#include <climits>

#include <memory>

// What a format callback sees and may change before its band is placed: the
// current row (none at the end of the data), the page, and the texts,
// visibility and background of the band's items.
class BandFormat
{
public:
    BandFormat(const Band &band, const QStringList &columns, const QVariantList *row, int page);

    // False when the data source has no current row.
    bool hasRow() const { return m_row != nullptr; }
    // A column of the current row by name (letter case ignored) or by position;
    // invalid when there is no row or no such column.
    QVariant value(QStringView column) const;
    QVariant value(int column) const;
    int page() const { return m_page; }

    QString text(QStringView item) const;
    void setText(QStringView item, const QString &text);
    void setBackground(const QColor &color) { m_background = color; }
    // A band made invisible is not printed this time.
    void setVisible(bool visible) { m_visible = visible; }

private:
    friend class ReportLayout;

    const Band &m_band;
    const QStringList &m_columns;
    const QVariantList *m_row;
    int m_page;
    QStringList m_texts;
    QColor m_background;
    bool m_visible{true};
};

// The layout pass: reads the data source once, from its first row to its last,
// and places the bands on pages. Bands are never split: one that does not fit
// above the page footer starts a new page, whose page header is printed first.
// The page footer stands at the bottom of every page.
//
// The pass can stop after any number of pages and go on later, so a preview
// shows the first page while the rest is laid out.
class ReportLayout
{
public:
    ReportLayout(const ReportDefinition &definition, ReportDataSource &source);
    ~ReportLayout();
    Q_DISABLE_COPY_MOVE(ReportLayout)

    // Lays out until the plan has `pages` finished pages or the report ends.
    // False when the data source failed (error()); the pages so far stay.
    bool layoutPages(int pages);
    // Lays out the whole report.
    bool layoutAll() { return layoutPages(INT_MAX); }
    bool finished() const { return m_state == State::Done; }
    QString error() const { return m_error; }
    // Rows read so far.
    qint64 rowsRead() const { return m_rowsRead; }

    // Pages finished so far; all of them once finished().
    const PagePlan &plan() const { return m_plan; }
    PagePlan takePlan() { return std::move(m_plan); }
    // Lets go of the finished pages before `page` (from 0): an export that has
    // written them needs them no more. Nothing when a page number must still be
    // filled in (a "page of pages" field: the count is known at the end).
    void dropPagesBefore(int page);
    // Some field prints the number of pages, which only the end of the layout knows.
    bool countsPages() const;

private:
    enum class State { NotStarted, Rows, Done };
    struct Aggregate
    {
        qint64 count{0};
        double sum{0};
    };

    bool start();
    void processRow(const QVariantList &row);
    void finish();
    // Places one band at the running position, after a page break if it does not fit.
    void place(const Band &band, const QVariantList *row, int groupLevel = -1);
    void placeAt(const Band &band, const QVariantList *row, int top, int groupLevel);
    void beginPage();
    void endPage();
    void resetAggregates(int fromLevel);
    void accumulate(const QVariantList &row);
    QString summaryText(const ReportItem &item, const Aggregate &aggregate) const;
    QString fieldText(const ReportItem &item, const QVariantList *row) const;
    int bodyBottom() const;
    const Band &detailFor(const QVariantList &row) const;

    const ReportDefinition &m_def;
    ReportDataSource &m_source;
    PagePlan m_plan;
    PlanPage m_page;
    bool m_pageOpen{false};
    bool m_pageHasBody{false};
    int m_y{0};
    State m_state{State::NotStarted};
    QString m_error;
    qint64 m_rowsRead{0};
    QStringList m_columns;
    QList<int> m_groupColumns;
    int m_kindColumn{-1};
    // The column titles printed again at the top of each new page, and their row.
    const Band *m_repeat{nullptr};
    QVariantList m_repeatRow;
    bool m_repeatHasRow{false};
    QVariantList m_previous; // the last row read: group footers print with it
    bool m_havePrevious{false};
    // Per group level and one for the whole report (last), per summary column.
    QList<QHash<QString, Aggregate>> m_aggregates;
    QList<QStringList> m_summaryColumns;
    QList<std::pair<int, int>> m_pageCountItems; // (page, item) to fill in once the count is known
};
