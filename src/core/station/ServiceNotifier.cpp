/*
 * Turns the station's state into sd_notify messages: one timer, started in the constructor, asks
 * for more start-up time until ready() sets m_ready, then feeds the watchdog until stopping() ends
 * it.
 */
#include "ServiceNotifier.h"

#include "station/Station.h"

#include <systemd/sd-daemon.h>

namespace {

// One line per state: a line break in a status text would start another.
QString oneLine(QString text)
{
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

} // namespace

ServiceNotifier::ServiceNotifier(Station &station, QObject *parent) : QObject{parent}, m_station{station}
{
    uint64_t usec = 0;
    // Zero leaves the watchdog's environment variables in place; without a watchdog the timer
    // never starts.
    if (::sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        m_watchdogUsec = usec;
        m_pings.setInterval(pingInterval());
        connect(&m_pings, &QTimer::timeout, this, &ServiceNotifier::ping);
        m_pings.start();
    }
    connect(&m_station, &Station::statusChanged, this,
            [this](const QString &text, bool) { send(QStringLiteral("STATUS=") + oneLine(text)); });
    send(QStringLiteral("STATUS=Starting"));
}

ServiceNotifier::~ServiceNotifier() = default;

std::chrono::milliseconds ServiceNotifier::pingInterval() const
{
    if (m_watchdogUsec == 0)
        return std::chrono::milliseconds{0};
    // Microseconds to half as many milliseconds: 30000000 gives 15000. Below 2000 the division
    // yields 0, which would make the timer fire without pause, hence the minimum of 1.
    return std::chrono::milliseconds{qMax<quint64>(1, m_watchdogUsec / 2000)};
}

void ServiceNotifier::ready()
{
    m_ready = true;
    send(QStringLiteral("READY=1\nSTATUS=") + oneLine(m_station.statusText()));
    // The first WATCHDOG=1 goes out now, not up to half an interval later.
    if (m_pings.isActive())
        ping();
}

void ServiceNotifier::stopping()
{
    m_pings.stop();
    send(QStringLiteral("STOPPING=1\nSTATUS=Stopping"));
}

void ServiceNotifier::ping()
{
    // Each extension lasts a whole watchdog interval, twice the ping spacing.
    if (m_ready)
        send(QStringLiteral("WATCHDOG=1"));
    else
        send(QStringLiteral("EXTEND_TIMEOUT_USEC=%1").arg(m_watchdogUsec));
}

void ServiceNotifier::send(const QString &state)
{
    // Fails only where no service manager listens; nothing is lost by not telling it.
    ::sd_notify(0, state.toUtf8().constData());
}
