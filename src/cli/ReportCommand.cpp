/*
 * Renders one report to a file without windows. runReport() first checks what the arguments alone
 * can show to be wrong, so such mistakes cost no connection. It then opens the database, looks up
 * the names given for a quick pick, a group or a call point, and completes a ReportRequest with
 * them. createReport() builds the report from that request and exportReport() writes it in the
 * format chosen by the file's extension. Mistakes found by Subcommand end with 2, those found here
 * with 1.
 */
#include "ReportCommand.h"

#include "callpoints/clsCallPoints.h"
#include "database/DataLinkFile.h"
#include "database/DbTimeouts.h"
#include "database/StationDatabase.h"
#include "reports/ReportCatalog.h"
#include "reports/ReportExport.h"
#include "reports/clsQuickPicks.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFileInfo>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

const QString kPrefix = QStringLiteral("quorvelctl report: ");

// Returns the exit code, so that a check can print its message and leave with one "return
// fail(...)".
int fail(const QString &line)
{
    printError(kPrefix + line);
    return 1;
}

// Whole minutes, 0 to a day; -1 for anything else.
int parseMinutes(const QString &text)
{
    // 0 is a valid limit, so failure needs a value outside the range. "1440" gives 1440; "1441",
    // "-5", "2.5" and an empty text give -1.
    bool ok = false;
    const int minutes = text.toInt(&ok);
    return ok && minutes >= 0 && minutes <= 24 * 60 ? minutes : -1;
}

QDateTime parseDate(const QString &text)
{
    // A date without a time, such as 2024-05-15, is read as the start of that day, so as the end
    // of a period it leaves that day out. A text that fits neither form gives an invalid value,
    // which the caller has to test for.
    QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return dt;
}

// One line per report: its key, its title and the options it takes.
QString reportKeyHelp()
{
    QStringList lines;
    // Built from the registry, so a new report shows up in the help with the options its flags
    // name, without a change here.
    for (const ReportEntry &entry : reportRegistry()) {
        QStringList options;
        if (entry.takes.period)
            options << QStringLiteral("--from/--to or --quickpick");
        if (entry.takes.callPoint)
            options << QStringLiteral("--callpoint (required)");
        if (entry.takes.group)
            options << QStringLiteral("--group");
        if (entry.takes.callType)
            options << QStringLiteral("--calltype");
        if (entry.takes.longWaits)
            options << QStringLiteral("--long-normal, --long-assist");
        // The key is padded to 26 columns to line the titles up; a longer key is not cut. A report
        // that takes no options gets no brackets.
        lines << QStringLiteral("  %1  %2%3")
                     .arg(entry.key.leftJustified(26), entry.name,
                          options.isEmpty() ? QString() : QStringLiteral(" (") + options.join(QStringLiteral(", ")) +
                                                              u')');
    }
    return lines.join(u'\n');
}

} // namespace

int runReport(const CtlOptions &options, const QStringList &arguments)
{
    Subcommand command(QStringLiteral("report"),
                       QStringLiteral("Renders a report of the report window to a file, with the same statements and "
                                      "texts, in the format the file's extension names. "
                                      "Without a period the report covers the current month up to the end of today. "
                                      "Prints the number of pages written.\n\nReport keys:\n") +
                           reportKeyHelp());
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("The report to render."), QStringLiteral("KEY"));
    const QCommandLineOption out(
        QStringLiteral("out"),
        QStringLiteral("The file to write: .pdf, .rtf, .txt, .xls, .htm or .html, .tif or .tiff."),
        QStringLiteral("FILE"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("Start of the period, e.g. 2024-05-01T00:00:00."),
                                  QStringLiteral("DATETIME"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("End of the period, e.g. 2024-05-15T23:59:59."),
                                QStringLiteral("DATETIME"));
    const QCommandLineOption quickPick(QStringLiteral("quickpick"),
                                       QStringLiteral("The period of a quick pick, by its description."),
                                       QStringLiteral("DESCRIPTION"));
    const QCommandLineOption group(QStringLiteral("group"),
                                   QStringLiteral("Only the call points of this group (by name)."),
                                   QStringLiteral("NAME"));
    const QCommandLineOption callPoint(QStringLiteral("callpoint"), QStringLiteral("The call point, by its code."),
                                       QStringLiteral("CODE"));
    const QCommandLineOption callType(QStringLiteral("calltype"), QStringLiteral("all (default), normal or assist."),
                                      QStringLiteral("TYPE"), QStringLiteral("all"));
    // The constant is in seconds and the option in minutes, so the default is divided by 60 here
    // and multiplied back further down. The "default 5" in the help is plain text and has to be
    // changed together with the constant; the same goes for the 2 of --long-assist.
    const QCommandLineOption longNormal(
        QStringLiteral("long-normal"),
        QStringLiteral("Response Times: a normal call is a long wait from this many minutes on (default 5)."),
        QStringLiteral("MINUTES"), QString::number(ReportRequest::kLongNormalSeconds / 60));
    const QCommandLineOption longAssist(
        QStringLiteral("long-assist"),
        QStringLiteral("Response Times: an assist call is a long wait from this many minutes on (default 2)."),
        QStringLiteral("MINUTES"), QString::number(ReportRequest::kLongAssistSeconds / 60));
    command.addOptions({key, out, from, to, quickPick, group, callPoint, callType, longNormal, longAssist});
    command.setUsage(QStringLiteral("quorvelctl [--udl FILE] report --key KEY --out FILE"));
    if (const auto exitCode = command.parse(arguments))
        return *exitCode;
    const QCommandLineParser &p = command.parser();

    ReportRequest request;
    request.key = p.value(key);
    if (request.key.isEmpty())
        return fail(QStringLiteral("--key is required (one of: %1)").arg(reportKeys().join(QStringLiteral(", "))));
    const ReportEntry *entry = findReport(request.key);
    if (!entry)
        return fail(QStringLiteral("unknown report key \"%1\" (one of: %2)")
                        .arg(request.key, reportKeys().join(QStringLiteral(", "))));
    const QString outPath = p.value(out);
    if (outPath.isEmpty())
        return fail(QStringLiteral("--out FILE is required"));
    // Decided before the database is opened, so a wrong extension is reported at once and not
    // after a long report has been built.
    const std::optional<ExportFormat> format = exportFormatForPath(outPath);
    if (!format)
        return fail(QStringLiteral("cannot write \"%1\": the extension names no report format "
                                   "(.pdf, .rtf, .txt, .xls, .htm, .html, .tif or .tiff)")
                        .arg(outPath));
    // The two differ when just one was given. Past this check, testing --from alone stands for
    // both, and the code below relies on that.
    if (p.isSet(from) != p.isSet(to))
        return fail(QStringLiteral("--from and --to go together"));
    if (p.isSet(from) && p.isSet(quickPick))
        return fail(QStringLiteral("give either --from and --to or --quickpick"));
    if (p.isSet(from)) {
        request.from = parseDate(p.value(from));
        request.to = parseDate(p.value(to));
        if (!request.from.isValid())
            return fail(QStringLiteral("bad date \"%1\" (write 2024-05-01T00:00:00)").arg(p.value(from)));
        if (!request.to.isValid())
            return fail(QStringLiteral("bad date \"%1\" (write 2024-05-15T23:59:59)").arg(p.value(to)));
        // A period that ends before it starts holds no call: an empty report would pass for one.
        if (request.from > request.to)
            return fail(QStringLiteral("--from %1 is after --to %2").arg(p.value(from), p.value(to)));
    }
    if (entry->takes.callPoint && !p.isSet(callPoint))
        return fail(QStringLiteral("the report %1 needs --callpoint CODE").arg(entry->key));
    // Lower case lets "Assist" pass, while the message below repeats the text as it was typed.
    // Without the option the value is "all".
    const QString type = p.value(callType).toLower();
    if (type == u"all")
        request.callType = ReportRequest::CallType::All;
    else if (type == u"normal")
        request.callType = ReportRequest::CallType::Normal;
    else if (type == u"assist")
        request.callType = ReportRequest::CallType::Assist;
    else
        return fail(QStringLiteral("bad call type \"%1\" (all, normal or assist)").arg(p.value(callType)));
    // Pairs each option with the request field it fills, so both go through the same check.
    // "--long-normal 7" stores 420 seconds in longNormalSeconds.
    for (const auto &[option, seconds] : {std::pair{&longNormal, &request.longNormalSeconds},
                                          std::pair{&longAssist, &request.longAssistSeconds}}) {
        const int minutes = parseMinutes(p.value(*option));
        if (minutes < 0)
            return fail(QStringLiteral("bad number of minutes \"%1\" for --%2 (0 to 1440)")
                            .arg(p.value(*option), option->names().constFirst()));
        *seconds = minutes * 60;
    }

    SettingsStore store{options.configFolder};
    Settings settings{store};
    StationDatabase db;
    db.setTimings(options.timings);
    db.setLoginPassword(settings.text(SettingKey::SqlLoginPassword));
    StationDatabase::StartupOptions startup;
    startup.udlPath = DataLinkFile::locate(options.udlPath, store.folder());
    startup.askBeforeCreating = true; // without prompts: never creates a database
    startup.reportUnreachable = false;
    startup.endOnRefusedLogin = true;
    const auto opened = db.OpenDatabase(startup);
    if (!opened.ok)
        return fail(opened.error);
    const DbConnectionPtr conn = db.Connection();
    // Opened again for a report's long reads: the station's limit would end a large report.
    conn->setStatementTimeout(DbTimeouts::kReportStatementMs);
    // The limit is set before this call so that it holds for the connection used by all the reads
    // that follow.
    if (!conn->open())
        return fail(conn->lastError());

    // Taken once, so the printed time and the default period agree even when the run passes
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    request.printedAt = now;
    if (p.isSet(quickPick)) {
        clsQuickPicks picks;
        picks.Init(conn);
        if (Status s = picks.Load(); !s)
            return fail(s.error);
        // Quick picks are kept in the database, so an unknown description can be found out only
        // now, after the connection is open.
        const int i = picks.IndexOf(p.value(quickPick));
        if (i < 0)
            return fail(QStringLiteral("no quick pick \"%1\"").arg(p.value(quickPick)));
        request.from = picks.Items(i).GenerateDateTimeFrom();
        request.to = picks.Items(i).GenerateDateTimeTo();
    } else if (!p.isSet(from)) {
        // The report window's opening period: this month up to the end of today.
        request.setMonthToDate(now);
    }
    if (p.isSet(group)) {
        // The name goes in as a parameter of the statement, not as part of its text. A failed
        // statement and an answer without a row are told apart: the second means that no group has
        // this name.
        auto r = conn->run(Sql::Id::SelectCallPointGroupRange, {p.value(group)});
        if (!r.ok())
            return fail(r.error);
        if (!r.query.next())
            return fail(QStringLiteral("no call point group \"%1\"").arg(p.value(group)));
        request.groupStart = r.query.value(0).toInt();
        request.groupEnd = r.query.value(1).toInt();
        request.groupText = p.value(group);
    }
    if (p.isSet(callPoint)) {
        clsCallPoints points;
        points.Init(conn);
        // A negative number means the loading failed. Zero is no error here: an empty list goes on
        // to the lookup and ends as "no call point".
        if (points.Load() < 0)
            return fail(points.lastError());
        const int i = points.IndexOfCallPointNumber(p.value(callPoint));
        if (i < 0)
            return fail(QStringLiteral("no call point \"%1\"").arg(p.value(callPoint)));
        clsCallPointItem &item = points.Items(i);
        // The request takes the code from the item found and not from the command line, so the
        // report uses the form the list holds.
        request.callPointCode = item.Number();
        request.callPointText = item.listText();
    }

#if defined(__GLIBC__)
    // The PDF writer builds every page in buffers of a few megabytes and lets them
    // go; glibc gives such memory back to the system at once and asks for it again
    // for the next page, which costs a third of the processor time of a long report.
    // Keeping 64 MB spare at the top of the heap ends that.
    mallopt(M_TOP_PAD, 64 * 1024 * 1024);
    // Free memory at the heap's top goes back to the system only when it exceeds 128 MB. That is
    // above the 64 MB of padding, so the spare room alone does not set off a return. Both settings
    // apply to the whole process and have to come before the report is built.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
    // The request must be complete by now: period, group, call point and limits are all read from
    // it.
    auto report = createReport(conn, request);
    if (!report)
        return fail(report.error);
    // Nothing shows the pages afterwards: each is let go once written (a workbook
    // still holds them all), so the memory does not grow with the page count.
    (*report)->setKeepPages(false);
    // Made absolute so that the last line names the full place: "may.pdf" written from /tmp is
    // reported as /tmp/may.pdf.
    const QString path = QFileInfo(outPath).absoluteFilePath();
    if (Status written = exportReport(**report, *format, path); !written)
        return fail(written.error);
    // The count is read after the export and reported on stdout, while failures go to stderr, so a
    // script can keep the two apart.
    printOut(QStringLiteral("%1 pages written to %2").arg((*report)->pageCount()).arg(QDir::toNativeSeparators(path)));
    return 0;
}
