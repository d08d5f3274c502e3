#pragma once

#include <QDateTime>
#include <QString>

class Clock;
class RowSet;

// The view through which a quick pick list's rows are read: it always shows the
// list's current row and keeps no values of its own. Writes change the row in
// memory only; the list never writes them back.
//
// A quick pick is a rule for a reporting period, computed from the station's
// clock when asked: code 0 the current month, 1 the past Value days, 2 the past
// Value hours; every period ends today at TimeTo.
class clsQuickPick
{
public:
    clsQuickPick() = default;
    Q_DISABLE_COPY_MOVE(clsQuickPick)

    // Binds the view to a list's rows and the clock that "now" is read from.
    void Init(RowSet *ParentRecordset, const Clock *clock);

    // The current row's fields; 0, false or empty text when there is no current row.
    int id() const;
    int Value() const;
    int Code() const;
    QString Description() const;
    bool Enabled() const;
    bool BuiltIn() const;
    // The time of day alone, on the zero date's day: whatever date the engine
    // stored with the time (1 January 1900 from some servers) is dropped, and
    // so are fractions of a second.
    QDateTime TimeFrom() const;
    QDateTime TimeTo() const;

    // Setters change the in-memory row; false when there is no current row.
    bool setId(int id);
    bool setValue(int value);
    bool setCode(int code);
    bool setDescription(const QString &description);
    bool setEnabled(bool enabled);
    bool setTimeFrom(const QDateTime &time);
    bool setTimeTo(const QDateTime &time);

    // The start of the period, read on the clock now: code 0 the first of this
    // month at TimeFrom, code 1 today less Value days at TimeFrom, code 2 now
    // less Value hours (to the second); any other code the zero date.
    QDateTime GenerateDateTimeFrom() const;
    // The end: today at TimeTo for codes 0 to 2, else the zero date. A TimeTo of
    // exactly noon is taken for 23:59:59 and written so into the row (memory only).
    QDateTime GenerateDateTimeTo();

private:
    QDateTime now() const;
    QDateTime timeOfDay(QStringView column) const;

    RowSet *m_rows{nullptr};
    const Clock *m_clock{nullptr};
};
