#pragma once

#include "ReportDataSource.h"
#include "ReportRequest.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <vector>

// The rows of the Response Times report, worked out from the closed calls of
// the period (one row each: CallPointCode, CallPoint, CallStart, CallCode and
// Seconds, the call's length, oldest first). open() reads every call once and
// keeps 16 bytes of each; the median, the 90th percentile and the longest wait
// of every call type, hour of the day, day and call point come from one pass
// over the lengths in ascending order, so every engine gives the same figures.
// The printed rows follow, each with its kind in the column "Kind": the summary,
// the two charts, the call points (longest 90th percentile first) and the long
// waits, oldest first, made one at a time as the layout asks for them.
class ResponseTimesSource final : public ReportDataSource
{
public:
    // The kinds of printed rows; the report has a band for each.
    enum Kind { Note, SummaryHeads, Summary, Chart, PointHeads, Point, LongHeads, Long, KindCount };

    // The figures of a set of waits.
    struct Figures
    {
        qint64 calls{0};
        qint64 median{0};
        qint64 p90{0};
        qint64 longest{0};
        qint64 longWaits{0};
    };

    ResponseTimesSource(std::unique_ptr<ReportDataSource> calls, const ReportRequest &request);

    Status open() override;
    QStringList columns() const override;
    bool next() override;
    QVariantList row() const override { return m_row; }
    QString error() const override { return m_error; }
    void release() override;

    // The place (from 1) of the p-th percentile among n values in ascending
    // order, by nearest rank: ceil(p × n / 100); 0 when n is 0.
    static qint64 nearestRankPlace(qint64 n, int percent);

    // After open(): the figures of each call type (normal, assist) and of all calls.
    Figures normalFigures() const { return m_types[0].figures; }
    Figures assistFigures() const { return m_types[1].figures; }
    Figures allFigures() const { return m_types[2].figures; }

private:
    // One closed call as the figures need it.
    struct Call
    {
        qint32 seconds;
        qint32 point;         // index into m_points
        qint32 day;           // days after the period's first
        quint32 second : 17;  // of the day
        quint32 assist : 1;   // any code but "NN"
        quint32 longWait : 1; // as long as its type's threshold, or longer
    };
    // The calls of a call type, an hour, a day or a call point.
    struct Bucket
    {
        Figures figures;
        qint64 seen{0}; // while walking the lengths in order
        qint64 medianPlace{0};
        qint64 p90Place{0};
    };
    struct PointInfo
    {
        QString code;
        QString name;
    };

    Status readCalls();
    void work(std::vector<Call> &calls);
    void buildRows();
    QVariantList summaryRow(const QString &type, const Figures &f) const;
    QVariantList longRow(const Call &call) const;

    std::unique_ptr<ReportDataSource> m_calls;
    ReportRequest m_request;
    QDate m_firstDay;
    int m_days{0};
    QString m_error;

    QList<PointInfo> m_points;
    QHash<QString, qint32> m_pointIndex;
    std::vector<Call> m_longWaits; // in start order
    Bucket m_types[3];             // normal, assist, all
    QList<Bucket> m_hours;
    QList<Bucket> m_dayFigures;
    QList<Bucket> m_pointFigures;

    QList<QVariantList> m_rows; // every printed row before the long waits
    qsizetype m_next{0};        // the next of m_rows, then of the long waits
    QVariantList m_row;
};
