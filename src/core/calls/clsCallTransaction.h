#pragma once

#include <QDateTime>
#include <QString>

class RowSet;

// The one row object of an open-call list: each property reads or writes a
// field of the list's current row. Writes change only the loaded copy until the
// list's Save, through the write rule (same value: nothing; text cut to the
// column's width).
class clsCallTransaction
{
public:
    clsCallTransaction() = default;
    Q_DISABLE_COPY_MOVE(clsCallTransaction)

    // Binds the row object to a list's rows; the list does it once, when it is created.
    void Init(RowSet *rows) { m_rows = rows; }

    // TransID; 0 (never an identity) when there is no current row, lastError() of the list says so.
    int id() const;
    // Text fields: empty text when unreadable.
    QString CallPointCode() const;
    QString CallPointDisplay() const; // column CallPoint
    QString CallCode() const;
    // Invalid QDateTime when there is no current row or the field does not read as a date.
    QDateTime CallStart() const;
    QDateTime CallEnd() const;
    // False when unreadable.
    bool CallClosed() const;
    // The server's time when the list was loaded, the same on every row; the zero date when unreadable.
    QDateTime ServerDateTime() const;

    // Setters return false when there is no current row. TransID is the
    // table's identity and ServerDateTime is no column of it: Save writes
    // neither, so a change to them lasts only in memory.
    bool setId(int id);
    bool setCallPointCode(const QString &code);
    bool setCallPointDisplay(const QString &display);
    bool setCallStart(const QDateTime &start);
    bool setCallEnd(const QDateTime &end);
    bool setCallCode(const QString &code);
    bool setCallClosed(bool closed);
    bool setServerDateTime(const QDateTime &time);

private:
    QString text(QStringView column) const;
    QDateTime date(QStringView column) const;

    RowSet *m_rows{nullptr};
};
