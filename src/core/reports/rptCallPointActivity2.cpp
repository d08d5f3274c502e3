/*
 * Serves three entries of the report window with one statement and one layout. The entries differ
 * in key, texts and in whether they ask for a group or a call point. The request's code and group
 * range decide which calls are read, through statementValues, while its key decides only how the
 * heading describes them. The detail handler then works out the printed times, length and priority
 * for each row.
 */
#include "rptCallPointActivity2.h"

#include "ReportFrame.h"
#include "ReportLayout.h"
#include "modFunctions.h"

using ReportFrame::arial;

namespace rptCallPointActivity2 {

namespace {

// Puts the request into the fixed order the statement binds. A group from 10 to 20 gives 20, 10,
// 20 after the zero date and an empty point; a single call point gives 0, 0, 0 and its code twice.
// The order and the repeats must stay in step with the statement.
QVariantList statementValues(const ReportRequest &request)
{
    const QString type = ReportRequest::callCode(request.callType);
    QString point = QStringLiteral("");
    int start = 0;
    int end = 0;
    // Trimming serves only the test for a blank code; the code itself is bound as it came. Point
    // and range exclude each other: whichever branch is taken, the other filter keeps its empty
    // value.
    if (request.groupStart == 0 && !request.callPointCode.trimmed().isEmpty())
        point = request.callPointCode;
    else if (request.groupEnd > 0)
        start = request.groupStart, end = request.groupEnd;
    return {request.from, request.to, zeroDate(), end, start, end, type, type, point, point};
}

// Sets what the three entries share, so a change of statement, values or layout here reaches all
// of them. The callers switch on their extra inputs afterwards.
ReportEntry activityEntry(const char *key, const char *listKey, const char *listText, const char *name)
{
    ReportEntry entry;
    entry.key = QLatin1StringView(key);
    entry.listKey = QLatin1StringView(listKey);
    entry.listText = QLatin1StringView(listText);
    entry.name = QLatin1StringView(name);
    entry.section = 1;
    entry.takes.period = true;
    entry.takes.callType = true;
    entry.statement = Sql::Id::SelectCallActivity;
    entry.values = statementValues;
    entry.layout = definition;
    return entry;
}

} // namespace

ReportEntry groupEntry()
{
    ReportEntry entry = activityEntry("GroupCallPointActivity", "CallActivityGroup", "Call Point Activity by Group",
                                   "Call Point Activity by Groups");
    entry.takes.group = true;
    return entry;
}

// Asks for neither group nor call point; with both left unset in the request, statementValues
// binds an empty point and the range 0 to 0.
ReportEntry allEntry()
{
    return activityEntry("AllCallPointsActivity", "CallActivityAll", "All Call Points Activity",
                        "All Call Points Activity");
}

ReportEntry singleEntry()
{
    ReportEntry entry =
        activityEntry("CallPointActivity", "CallActivitySingle", "Call Point Activity", "Call Point Activity");
    entry.takes.callPoint = true;
    return entry;
}

ReportDefinition definition(const ReportRequest &request)
{
    ReportDefinition def;
    def.title = QStringLiteral("Call Point Activity");
    ReportFrame::Texts texts;
    texts.productLabel = QStringLiteral("Label16");
    texts.title = QStringLiteral("Call Point Activity");
    texts.subHeader = request.datesLine();
    // Upper case makes the comparison ignore letter case. The literals below are the keys of
    // groupEntry and allEntry in capitals, so renaming a key there means changing it here, or the
    // report falls through to the single call point wording.
    const QString key = request.key.toUpper();
    const QString type = ReportRequest::callTypeText(request.callType);
    if (key == u"GROUPCALLPOINTACTIVITY")
        texts.additionalDetail = QStringLiteral("Reporting on Call Point Group: ") + request.groupText;
    else if (key == u"ALLCALLPOINTSACTIVITY")
        texts.additionalDetail =
            QStringLiteral("The generated report is showing all call points and displaying ") + type;
    else
        texts.additionalDetail = QStringLiteral("The generated report is showing ") + request.callPointText +
                                 QStringLiteral(" and displaying ") + type;
    texts.reportName = QStringLiteral("rptCallPointActivity2");
    texts.printed = request.printedLine();
    ReportFrame::apply(def, texts, 2190, 390, ReportFrame::kLightGrey, 142);
    // Relies on the item to be moved being the last one the frame added, so nothing may be
    // appended to the report footer before this.
    def.reportFooter.items.last().rect = QRect(0, 142, 9496, 283);

    def.pageHeader.height = 495;
    def.pageHeader.background = ReportFrame::kLightGrey;
    const FontFace bold = arial(9, true);
    def.pageHeader.items
        << makeLabel(QStringLiteral("Label3"), QStringLiteral("Call Point"), QRect(0, 142, 1417, 283), bold)
        << makeLabel(QStringLiteral("Label4"), QStringLiteral("Call Priority"), QRect(1559, 142, 1417, 283), bold)
        << makeLabel(QStringLiteral("Label14"), QStringLiteral("Call Start"), QRect(3118, 142, 1417, 283), bold)
        << makeLabel(QStringLiteral("Label15"), QStringLiteral("Call End"), QRect(5669, 142, 1418, 283), bold)
        << makeLabel(QStringLiteral("Label13"), QStringLiteral("Call Length"), QRect(8220, 142, 1418, 283), bold);

    def.detail.name = QStringLiteral("Detail");
    def.detail.height = 255;
    // Left edges repeat those of the headings. The two time fields are wider than their headings
    // to hold date and time: 3118 + 2410 = 5528, still short of the next column at 5669.
    def.detail.items
        << makeField(QStringLiteral("txtCallPoint"), QStringLiteral("CallPoint"), QRect(0, 0, 1417, 283), arial(9))
        << makeField(QStringLiteral("txtCallCode"), QStringLiteral("CallCode"), QRect(1559, 0, 1417, 283), arial(9))
        << makeField(QStringLiteral("txtCallStart"), QString(), QRect(3118, 0, 2410, 283), arial(10))
        << makeField(QStringLiteral("txtCallEnd"), QString(), QRect(5669, 0, 2410, 283), arial(10))
        << makeField(QStringLiteral("txtTotalResponseTime"), QString(), QRect(8220, 0, 1418, 283), arial(9));
    def.detail.onFormat = [](BandFormat &f) {
        if (!f.hasRow())
            return;
        const QVariant start = f.value(u"CallStart");
        const QVariant end = f.value(u"CallEnd");
        f.setText(u"txtCallStart", modFunctions::generalDateTime(start));
        f.setText(u"txtCallEnd", modFunctions::generalDateTime(end));
        // A call from 14:37:20 to 14:39:25 lasts 125 seconds and prints 2:05. If either end cannot
        // be read the length is 0 and prints 0:00.
        f.setText(u"txtTotalResponseTime", modFunctions::FormatCallLength(modFunctions::callSeconds(start, end)));
        // The field first holds the row's own code and is overwritten with the wording. Anything
        // other than NN, an empty code included, prints as Assist.
        f.setText(u"txtCallCode",
                  f.text(u"txtCallCode").toUpper() == u"NN" ? QStringLiteral("Standard") : QStringLiteral("Assist"));
    };
    return def;
}

} // namespace rptCallPointActivity2
