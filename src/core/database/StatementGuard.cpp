#include "StatementGuard.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <sys/socket.h>

namespace {

// One thread for the process, sleeping until the nearest deadline. It is never
// joined: it holds no resource, and ending it at exit would race with statements
// of other threads still in flight.
class Watchdog
{
public:
    static Watchdog &instance()
    {
        static Watchdog *watchdog = new Watchdog; // lives until the process ends
        return *watchdog;
    }

    quint64 arm(int socket, std::chrono::steady_clock::time_point deadline)
    {
        std::lock_guard lock(m_mutex);
        const quint64 id = ++m_lastId;
        m_guards.emplace(id, Guard{socket, deadline, false});
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_wake.notify_one();
        return id;
    }

    // True when the guard had fired.
    bool disarm(quint64 id)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_guards.find(id);
        if (it == m_guards.end())
            return false;
        const bool fired = it->second.fired;
        m_guards.erase(it);
        return fired;
    }

    bool fired(quint64 id)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_guards.find(id);
        return it != m_guards.end() && it->second.fired;
    }

private:
    struct Guard
    {
        int socket;
        std::chrono::steady_clock::time_point deadline;
        bool fired;
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            auto next = std::chrono::steady_clock::time_point::max();
            const auto now = std::chrono::steady_clock::now();
            for (auto &[id, guard] : m_guards) {
                if (guard.fired)
                    continue;
                if (guard.deadline <= now) {
                    // Wakes the driver blocked on the socket; the descriptor stays
                    // the driver's, so no other file can take its number meanwhile.
                    ::shutdown(guard.socket, SHUT_RDWR);
                    guard.fired = true;
                } else if (guard.deadline < next) {
                    next = guard.deadline;
                }
            }
            if (next == std::chrono::steady_clock::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, next);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<quint64, Guard> m_guards;
    quint64 m_lastId{0};
    std::thread m_thread;
};

// libpq's own functions, from the copy Qt's PostgreSQL driver loaded.
template <typename Fn> Fn libpq(const char *name)
{
    void *library = ::dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD);
    return library ? reinterpret_cast<Fn>(::dlsym(library, name)) : nullptr;
}

const void *pgConnection(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // The driver's type name for libpq's PGconn*.
    if (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0)
        return nullptr;
    return *static_cast<void *const *>(handle.constData());
}

} // namespace

StatementGuard::StatementGuard(int socket, std::chrono::milliseconds limit)
{
    if (socket >= 0)
        m_id = Watchdog::instance().arm(socket, std::chrono::steady_clock::now() + limit);
}

StatementGuard::~StatementGuard()
{
    if (m_id)
        Watchdog::instance().disarm(m_id);
}

bool StatementGuard::fired() const
{
    return m_id && Watchdog::instance().fired(m_id);
}

int StatementGuard::socketOf(const QSqlDatabase &db)
{
    const void *conn = pgConnection(db);
    if (!conn)
        return -1;
    using Fn = int (*)(const void *);
    static const Fn pqSocket = libpq<Fn>("PQsocket"); // looked up once the driver has loaded it
    return pqSocket ? pqSocket(conn) : -1;
}

int StatementGuard::serverProcessOf(const QSqlDatabase &db)
{
    const void *conn = pgConnection(db);
    if (!conn)
        return -1;
    using Fn = int (*)(const void *);
    static const Fn pqBackendPid = libpq<Fn>("PQbackendPID");
    return pqBackendPid ? pqBackendPid(conn) : -1;
}

QString StatementGuard::serverOf(const QSqlDatabase &db)
{
    const void *conn = pgConnection(db);
    if (!conn)
        return {};
    using Fn = const char *(*)(const void *);
    static const Fn pqHost = libpq<Fn>("PQhost");
    static const Fn pqPort = libpq<Fn>("PQport");
    if (!pqHost || !pqPort)
        return {};
    const char *host = pqHost(conn);
    const char *port = pqPort(conn);
    if (!host || !*host)
        return {};
    const QString name = QString::fromLocal8Bit(host);
    // An IPv6 address is bracketed as the Data Source writes it.
    const QString shown = name.contains(u':') && !name.startsWith(u'/') ? u'[' + name + u']' : name;
    return port && *port ? shown + u':' + QString::fromLatin1(port) : shown;
}
