/*
 * Turns the fields of a report request into the fixed English texts a report prints and the code
 * its call type stands for, and sets the default period. Nothing is checked or stored beyond the
 * two dates.
 */
#include "ReportRequest.h"

QString ReportRequest::callTypeText(CallType type)
{
    switch (type) {
    case CallType::Normal:
        return QStringLiteral("Normal Calls Only");
    case CallType::Assist:
        return QStringLiteral("Assist Calls Only");
    case CallType::All:
        break;
    }
    return QStringLiteral("All Calls");
}

QString ReportRequest::callCode(CallType type)
{
    // No default label, so the compiler can warn when a new call type is left out here.
    switch (type) {
    case CallType::Normal:
        return QStringLiteral("NN");
    case CallType::Assist:
        return QStringLiteral("NA");
    case CallType::All:
        break;
    }
    // Empty, not null: a null text binds as NULL, which equals nothing.
    return QStringLiteral("");
}

QString ReportRequest::datesLine() const
{
    // Month names in English whatever the locale: QDateTime's own formatting.
    const QString pattern = QStringLiteral("dd/MMM/yyyy HH:mm:ss");
    return QStringLiteral("Reporting Dates: ") + from.toString(pattern) + QStringLiteral(" to ") +
           to.toString(pattern) + QStringLiteral(" (Inclusive)");
}

QString ReportRequest::printedLine() const
{
    return QStringLiteral("Printed: ") + printedAt.toString(QStringLiteral("dd MMM yyyy")) + QStringLiteral(" | ") +
           printedAt.toString(QStringLiteral("HH:mm:ss"));
}

void ReportRequest::setMonthToDate(const QDateTime &now)
{
    // Only now's date counts: both ends are built in local time, and the end usually lies later
    // than now itself.
    from = QDateTime(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0));
    to = QDateTime(now.date(), QTime(23, 59, 59));
}
