#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>

class QSqlDatabase;

// The last line against a server that stops answering without closing its end (a
// server process stopped, a frozen machine): the server's own statement time-out
// cannot fire there, and its kernel still answers TCP keepalives, so the driver
// would wait for as long as TCP retries (a quarter of an hour). While a guard
// lives, a statement past its limit has its socket shut down: the driver returns
// at once with an error, and the caller gives the connection up as lost.
class StatementGuard
{
public:
    // socket < 0 guards nothing (an engine without a socket of its own).
    StatementGuard(int socket, std::chrono::milliseconds limit);
    ~StatementGuard();
    Q_DISABLE_COPY_MOVE(StatementGuard)

    // The limit passed and the socket was shut down.
    bool fired() const;

    // The socket and the server process id of a PostgreSQL connection (through libpq,
    // which Qt's driver has loaded); -1 for other engines or a connection not open.
    static int socketOf(const QSqlDatabase &db);
    static int serverProcessOf(const QSqlDatabase &db);
    // The server a PostgreSQL connection is on, "host:port" as the connection string names
    // it (of a list, the one libpq kept); empty for other engines or a connection not open.
    static QString serverOf(const QSqlDatabase &db);

private:
    quint64 m_id{0};
};
