#pragma once

#include "database/DbConnection.h"

#include <QDateTime>
#include <QString>

// One incoming call while it is being opened.
struct clsQueueItem
{
    int TransactionID{0};          // TransID of the row opened for the call; 0 when none was
    QDateTime CallStart;           // the station's time when the record was handled
    QDateTime CallEnd{zeroDate()}; // a new call has no end
    QString CallPoint;             // the call point code as received
    QString CallPointDisplay;      // the point's display name at the time of the call
    QString CallCode;              // the call code as received
};
