#pragma once

#include "ReportRegistry.h"
#include "ReportRequest.h"
#include "platform/Result.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One row of the report window's list (made from reportRegistry): the report it
// starts and the parameters that report takes. A separator row has no item key,
// no text and takes nothing.
struct ReportChoice
{
    QString itemKey;    // "CallActivityGroup"; empty for a separator
    QString text;       // the row's text
    QString reportName; // the name shown over the parameters (may differ from the row's text)
    QString reportKey;  // the ReportRequest key; empty for a separator
    bool dates{false};  // period (dates and times)
    bool callPoints{false};
    bool groups{false};
    bool callTypes{false};
    bool quickPicks{false};
    bool longWaits{false};     // the long-wait thresholds per call type
    bool allCallPoints{false}; // "All Call Points" may stand for a group

    bool runnable() const { return !reportKey.isEmpty(); }
};

// The report list in its order, separators included.
const QList<ReportChoice> &reportChoices();
// The choice for an item key, compared upper-cased; a separator's for any other text.
ReportChoice reportChoice(const QString &itemKey);

// What the report window's parameters hold when a report is run.
struct ReportSelection
{
    QDateTime from;
    QDateTime to;
    bool hasGroup{false}; // a group is chosen (not "All Call Points")
    int groupStart{0};
    int groupEnd{0};
    QString groupText;
    QString callPointCode; // empty when no call point is chosen
    QString callPointText;
    ReportRequest::CallType callType{ReportRequest::CallType::All};
    int longNormalSeconds{ReportRequest::kLongNormalSeconds};
    int longAssistSeconds{ReportRequest::kLongAssistSeconds};
};

// The request a report key runs with: every value at its default except those
// this report takes from the selection, so nothing of another report's choice
// leaks into it. Fails for a report over a group when no group is chosen
// (unless the report also covers all call points), and for a key that names
// no report.
Result<ReportRequest> requestFor(const QString &reportKey, const ReportSelection &selection,
                                 const QDateTime &printedAt);
