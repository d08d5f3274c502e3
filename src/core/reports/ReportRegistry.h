#pragma once

#include "ReportDataSource.h"
#include "ReportModel.h"
#include "ReportRequest.h"
#include "database/Statements.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

// What a report takes from the report window or the command line.
struct ReportParameters
{
    bool period{false};    // from and to, and the quick picks that set them
    bool callPoint{false}; // one call point; the report cannot run without it
    bool group{false};     // a call point group's number range
    // With group: "All Call Points" may stand for a group; without, the window
    // refuses to run while no group is chosen.
    bool allCallPoints{false};
    bool callType{false};  // all, normal or assist calls
    bool longWaits{false}; // from how long a call of each type is a long wait
};

// One report as the station offers it: its key, its names, what it takes, the
// statement it reads (whose texts per engine are in the statements module) and
// its layout. The report window's list, `quorvelctl report` and its help all
// read the one list below.
struct ReportEntry
{
    QString key;      // the request's key, e.g. "CallPointStatistics" (letter case ignored)
    QString listKey;  // the report window's row, e.g. "CallStats"
    QString listText; // the row's text
    QString name;     // shown over the parameters; may differ from the row's text
    // Rows of one section stand together; a blank row parts two sections.
    int section{0};
    ReportParameters takes;
    Sql::Id statement{Sql::Id::SelectCallStatistics};
    // The values the statement binds for a request.
    std::function<QVariantList(const ReportRequest &)> values;
    // The bands and their texts for a request.
    std::function<ReportDefinition(const ReportRequest &)> layout;
    // For a report whose printed rows are worked out from the statement's rows
    // (percentiles, charts): the source that reads `rows` and gives the rows to
    // print. Empty: the statement's rows are printed as they come.
    std::function<std::unique_ptr<ReportDataSource>(std::unique_ptr<ReportDataSource> rows,
                                                    const ReportRequest &)>
        compute;
};

// Every report, in the order of the report window's list.
const QList<ReportEntry> &reportRegistry();
// The report of a key, letter case ignored; null for none.
const ReportEntry *findReport(const QString &key);
// The keys of the reports, in the list's order.
QStringList reportKeys();
