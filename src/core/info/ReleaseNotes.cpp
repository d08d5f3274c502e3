/*
 * Holds the release history as a flat list and turns such a list into HTML. An entry made here is
 * either a version heading or a note, never both, and a note belongs to the heading before it by
 * position alone. releaseNotesHtml walks the list once in the given order, so the order of the
 * entries is the order on the page.
 */
#include "ReleaseNotes.h"

namespace {

// Leaves the note part empty, which is how releaseNotesHtml knows a heading. The text must end in
// a zero, as fromUtf16 gets no length.
ReleaseNote version(const char16_t *text)
{
    return {QString::fromUtf16(text), {}};
}

ReleaseNote note(const char16_t *text)
{
    return {{}, QString::fromUtf16(text)};
}

} // namespace

// Newest version first. A new release goes at the top, its heading followed directly by its notes.
QList<ReleaseNote> releaseHistory()
{
    // The texts are shown as written, spelling included.
    return {
        version(u"Version 1.1303.31 - Mar 2013"),
        note(u"Added true support for multiple clients to a single server."),
        note(u"Added UI features to rename, disable or resize fonts for supporting big-screens."),
        note(u"Added UI to control columns and headers displayed in Call grid."),
        note(u"Added a new splash screen and application name."),
        note(u"Fixes: Stability improvements around database connections."),
        note(u"Fixes to reporting with a NEW statistics report."),
        version(u"Ver 1.803.1 - Mar 2008"),
        note(u"Corrected an issue with the 'wait for SQL Server' code"),
        note(u"Added an 'Auto Start on Login' in the Settings > Display panel"),
        note(u"Modified the Splash Screen to include the Product Icon"),
        note(u"Quorvel now honours the Quorvel Administrator password change"),
        note(u"Minor bug fixes"),
        version(u"Ver 1.802.1 - Feb 2008"),
        note(u"When starting Quorvel before SQL Server Quorvel will now wait upto 15 minutes for SQL Server to start"),
        note(u"Added the ability to one-click Backup. This feature needs to be configured before it can be used."),
        version(u"Ver 1.712.4 - December 2007"),
        note(u"Zelcor Monitor will attempt to connect to SQL Server for upto 1 hour, this will assist with the "
             u"restarting computer problem."),
        note(u"Callpoints can now have names up to 30 characters in length."),
        version(u"Ver 1.710.1 - October 2007"),
        note(u"You can create Groups of Call Points, and also report on those Groups."),
        note(u"Quorvel will now sit in the System Tray until the user Exits the application."),
        note(u"The Application can be run in 3 different modes. Full - Relay - Executive."),
        note(u"Setting the communications ports to 0 will stop any comms tests."),
    };
}

QString releaseNotesHtml(const QList<ReleaseNote> &notes)
{
    QString html;
    for (const ReleaseNote &entry : notes) {
        // The two tests are independent: an entry with both parts would give a heading and then an
        // item, and one with neither gives nothing.
        if (!entry.Version.isEmpty())
            html += QStringLiteral("<h1><b>") + entry.Version + QStringLiteral("</b></h1>");
        // Trimming serves the test only: a note of blanks gives no item, while blanks around real
        // words stay in the output.
        if (!entry.Note.trimmed().isEmpty())
            html += QStringLiteral("<li>") + entry.Note + QStringLiteral("</li>");
    }
    return html;
}

QString releaseNotesStyleSheet()
{
    // The second rule follows the first directly, as the page has always had it.
    return QString::fromUtf16(releaseNotesHeadingRule) + QString::fromUtf16(releaseNotesItemRule);
}
