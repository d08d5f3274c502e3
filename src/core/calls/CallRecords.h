#pragma once

#include <QList>
#include <QString>

// The call records in a text from the call controller: a 2-letter call code
// ("NN" normal, "NA" assist, "NC" cleared), up to 4 characters of call point
// code, and one separator character that is always skipped. The earliest code
// in the remaining text wins, whatever its kind and letter case.
namespace CallRecords {

struct Record
{
    QString code;       // as received: "NN", "NA", "NC", or the same letters in another case
    QString point;      // up to 4 characters; fewer when the text ends sooner
    qsizetype start{0}; // where the code stands in the scanned text
};

QList<Record> scan(const QString &text);

// Where an unfinished record begins at the end of the text (a code with fewer
// than 4 characters after it, or a lone trailing "N"), or -1 when the text ends
// with complete records.
qsizetype unfinishedTail(const QString &text);

} // namespace CallRecords
