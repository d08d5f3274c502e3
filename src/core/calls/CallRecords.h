#pragma once

#include <QList>
#include <QString>

// The call records in a text from the call controller: a 2-letter call code
// ("NN" normal, "NA" assist, "NC" cleared), up to 4 characters of call point
// code, and one separator character that is always skipped. The earliest code
// in the remaining text wins, whatever its kind and letter case.
//
// Every function here looks at each character of the text a bounded number of
// times: a megabyte of line noise costs a megabyte's work, not its square.
namespace CallRecords {

// A code, a point code and the separator.
inline constexpr qsizetype kRecordLength = 7;

struct Record
{
    QString code;       // as received: "NN", "NA", "NC", or the same letters in another case
    QString point;      // up to 4 characters; fewer when the text ends sooner
    qsizetype start{0}; // where the code stands in the scanned text
};

QList<Record> scan(QStringView text);

// Where an unfinished record begins at the end of the text (a code with fewer
// than 4 characters after it, or a lone trailing "N"), or -1 when the text ends
// with complete records. What it marks is never longer than a record.
qsizetype unfinishedTail(QStringView text);

// The characters the functions above have looked at on this thread, for tests
// and benchmarks that check the work grows with the text's length.
quint64 charactersExamined();

// The text for a log line: control characters and bytes above 127 escaped
// (\r, \n, \xhh), at most limit characters of it, and how many more there were.
QString printable(QStringView text, qsizetype limit = 64);

} // namespace CallRecords
