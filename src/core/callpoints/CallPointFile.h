#pragma once

#include <QList>
#include <QString>

class clsCallPoints;

// Call point files: plain text in Windows-1252, one call point a line as
// "number,name", lines ended by CR LF, no header, no quoting. They move the
// numbers and names of call points between sites and to and from spreadsheets.
// The editor's Export and Import buttons and `quorvelctl callpoints` share
// these functions; asking the user (the question, the file dialog) and showing
// the message are the caller's part.
namespace CallPointFile {

// Error numbers of the failures (shown to the user as "number - text").
enum Error : int {
    NoError = 0,
    NoNameField = 9,  // a line without ","; an empty line too
    OutOfRange = 6,   // a number that is not 0-9999 written in plain digits
    CannotEncode = 5, // export: a name the file's code page cannot hold, or holding a line break
    FileNotFound = 53,
    FileAccess = 75,        // the file cannot be opened, read or written
    RepeatedNumber = 457,   // the same number text twice in one file
    DatabaseFailure = 3146, // saving the list failed
    Cancelled = 32755,      // the caller's file dialog was cancelled
};

struct Point
{
    QString number; // as stored: four digits
    QString name;
    bool operator==(const Point &) const = default;
};

struct ExportResult
{
    int errorNumber{NoError};
    QString errorText;
    int exported{0}; // lines written

    bool ok() const { return errorNumber == NoError; }
    // The message for the user: the completion text naming the path, or the failure.
    QString message(const QString &path) const;
};

struct ImportResult
{
    int errorNumber{NoError};
    QString errorText;
    int lineNumber{0};    // 1-based line that ended the import; 0 when no line did
    QList<Point> added;   // in the order of the file
    QList<Point> renamed; // only names that changed; the new name
    // How many of `renamed`, from the first, are saved; the others stay pending
    // in the list (an import that failed after them, with no add in between).
    qsizetype renamesSaved{0};
    QList<int> skipped; // lines whose number was not numeric (a header line)
    bool utf8{false};   // the file was read as UTF-8 rather than Windows-1252

    bool ok() const { return errorNumber == NoError; }
    // The failure message for the user ("There was a problem Importing ...");
    // empty on success.
    QString message() const;
};

// Writes every call point of the list, in list order and with pending renames
// as they stand, to path (replacing the file). The file is written whole or
// not at all: a failed export leaves what was there before. The list's
// current row moves.
ExportResult exportCallPoints(clsCallPoints &points, const QString &path);

// Adds the call points of the file that the list does not have and renames
// those it has; never removes one. Numbers are looked up with the list's
// normalisation (3, 03 and 0003 all act on 0003). A line whose number is not
// numeric is skipped. The file is read as UTF-8 when it starts with UTF-8's
// byte order mark or holds only valid UTF-8 beyond ASCII, else as Windows-1252.
// Everything is saved in one transaction at the end; a number another user
// added meanwhile is renamed, not added twice. A failing line ends the import
// there: the lines before it up to the last add are saved, renames after that
// add stay pending in the list.
ImportResult importCallPoints(clsCallPoints &points, const QString &path);

// What the caller reports when the user cancelled its file dialog.
ExportResult exportCancelled();
ImportResult importCancelled();

} // namespace CallPointFile
