#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class Station;

// Tells the service manager how a station runs, through the notification socket
// that systemd names in NOTIFY_SOCKET (a unit of Type=notify): STATUS= with the
// station's status line whenever it changes, READY=1 once the station has started,
// and STOPPING=1 when it stops. When the unit has a watchdog (WATCHDOG_USEC), the
// station's event loop pings at half its interval: WATCHDOG=1 once ready, and
// before that EXTEND_TIMEOUT_USEC, so a start-up that waits for its database server
// is given time for as long as the loop runs. A loop that stops running stops the
// pings, and the service manager ends and restarts the process. Without
// NOTIFY_SOCKET nothing is sent.
class ServiceNotifier : public QObject
{
    Q_OBJECT

public:
    // Before the station starts, so that its start-up is watched too.
    explicit ServiceNotifier(Station &station, QObject *parent = nullptr);
    ~ServiceNotifier() override;
    Q_DISABLE_COPY_MOVE(ServiceNotifier)

    // The station has started.
    void ready();
    // The station is stopping: the pings end.
    void stopping();
    // The time between two pings; zero when the unit has no watchdog.
    std::chrono::milliseconds pingInterval() const;

private:
    void ping();
    void send(const QString &state);

    Station &m_station;
    QTimer m_pings;
    quint64 m_watchdogUsec{0};
    bool m_ready{false};
};
