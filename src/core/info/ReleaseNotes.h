#pragma once

#include <QList>
#include <QString>

// One entry of the release history: either a version heading or one change
// under the heading before it; the other field is empty.
// (The change is "Note", not "ReleaseNote": C++ forbids a data member named
// after its own class.)
struct ReleaseNote
{
    QString Version; // at most 50 characters
    QString Note;    // at most 8000 characters
};

// The program's release history in display order, newest version first.
QList<ReleaseNote> releaseHistory();

// The page body of the history: "<h1><b>version</b></h1>" for a heading and
// "<li>note</li>" for a change, in list order; a change of blanks only adds
// nothing. Texts are inserted as they are, without escaping.
QString releaseNotesHtml(const QList<ReleaseNote> &notes);

// The page's two style rules, applied one after the other.
inline constexpr char16_t releaseNotesHeadingRule[] =
    u"H1 {Font-family: tahoma; font-size: 10pt; weight: bold; margin: 8px 0 5px 0; padding: 0;}";
inline constexpr char16_t releaseNotesItemRule[] = u"li {font-family: tahoma; font-size: 8pt; margin-left: 17px;}";

// Both rules as one style sheet text, heading rule first.
QString releaseNotesStyleSheet();
