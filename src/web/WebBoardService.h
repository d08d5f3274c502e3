#pragma once

#include <QObject>
#include <QString>

#include <memory>

class Clock;
class Station;
class WebBoard;
enum class SettingKey;

// The web board of the desktop station: served while the station's settings say so
// (section WebBoard: Enabled, Address, Port, CertificateFile, KeyFile, SessionHours,
// AllowUnencrypted), and started again when they change or the board password is set.
// The password's hash is read by a job over a connection of its own, never on the
// caller's thread.
class WebBoardService : public QObject
{
    Q_OBJECT

public:
    WebBoardService(Station &station, const Clock &clock, QObject *parent = nullptr);
    ~WebBoardService() override;
    Q_DISABLE_COPY_MOVE(WebBoardService)

    // Serves the board when the settings ask for it; stops it when they do not. Also
    // after a new board password: it is read again, and the sessions of the old one end.
    void restart();

    // One line for the user: where the board is served, that it is off, or why it is not served.
    QString state() const { return m_state; }
    WebBoard *board() const { return m_board.get(); }

Q_SIGNALS:
    void stateChanged(const QString &state);

private:
    void settingsChanged(const QList<SettingKey> &keys);
    void serve(const QString &passwordHash);
    void setState(const QString &state);

    Station &m_station;
    const Clock &m_clock;
    std::unique_ptr<WebBoard> m_board;
    QString m_state;
    quint64 m_generation{0}; // a job's answer for an earlier restart is dropped
};
