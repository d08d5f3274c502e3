#pragma once

#include <QDateTime>
#include <QString>

// What a report run asks for: the report by its key, the period, the group's
// number range, the call point, the call type, and the texts the report prints
// about them. The report window and `quorvelctl report` fill it alike.
struct ReportRequest
{
    enum class CallType { All, Normal, Assist };

    QString key; // a report key, e.g. "CallPointStatistics" (letter case ignored)
    QDateTime from;
    QDateTime to;
    int groupStart{0};
    int groupEnd{0}; // 0: no group restriction
    QString groupText;
    QString callPointCode; // empty: no single call point
    QString callPointText;
    CallType callType{CallType::All};
    QDateTime printedAt; // the print stamp's moment

    // A call is a long wait when it lasts this long or longer (Response Times).
    static constexpr int kLongNormalSeconds = 5 * 60;
    static constexpr int kLongAssistSeconds = 2 * 60;
    int longNormalSeconds{kLongNormalSeconds};
    int longAssistSeconds{kLongAssistSeconds};

    // "All Calls", "Normal Calls Only", "Assist Calls Only".
    static QString callTypeText(CallType type);
    // "NN", "NA", or empty (never null) for all calls.
    static QString callCode(CallType type);

    // "Reporting Dates: 01/May/2024 00:00:00 to 15/May/2024 23:59:59 (Inclusive)"
    QString datesLine() const;
    // "Printed: 15 May 2024 | 14:37:20"
    QString printedLine() const;

    // The period a report covers when none is chosen: the first of now's month
    // at 00:00:00 to now's day at 23:59:59.
    void setMonthToDate(const QDateTime &now);
};
