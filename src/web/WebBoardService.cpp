/*
 * Starts, stops and restarts the web board as the station's settings change, and keeps one line of
 * text saying how that went. A change to a served key leads to a restart, which drops the running
 * board, has a background job read the password hash and then, back in this object, builds and
 * starts a new board with it. A counter raised by each restart ties a job's answer to the restart
 * that asked for it, so late answers are ignored. A failure ends in the state line, with no board
 * held.
 */
#include "WebBoardService.h"

#include "WebBoard.h"
#include "admin/BoardPassword.h"
#include "database/DbConnection.h"
#include "database/DbTimeouts.h"
#include "database/modAudit.h"
#include "platform/AsyncTask.h"
#include "settings/SettingKeys.h"
#include "settings/Settings.h"
#include "station/Station.h"

WebBoardService::WebBoardService(Station &station, const Clock &clock, QObject *parent)
    : QObject(parent), m_station{station}, m_clock{clock}
{
    connect(&m_station.settings(), &Settings::changed, this, &WebBoardService::settingsChanged);
}

WebBoardService::~WebBoardService() = default;

void WebBoardService::settingsChanged(const QList<SettingKey> &keys)
{
    static constexpr SettingKey kServed[] = {SettingKey::WebBoardEnabled,     SettingKey::WebBoardAddress,
                                             SettingKey::WebBoardPort,        SettingKey::WebBoardInsecure,
                                             SettingKey::WebBoardCertificate, SettingKey::WebBoardKey,
                                             SettingKey::WebBoardSessionHours};
    for (const SettingKey key : kServed) {
        if (keys.contains(key)) {
            // One match is enough: a restart reads the whole set of keys again, so an address and
            // a port changed together restart the board once.
            restart();
            return;
        }
    }
}

void WebBoardService::restart()
{
    // Raised before the early returns, so switching the board off also outdates a job still
    // running: one started as generation 4 then finds 5 and does nothing.
    const quint64 generation = ++m_generation;
    const bool wasServing = m_board != nullptr;
    // Dropped before anything else is decided, so that a failure further on leaves no board
    // running under the old settings.
    m_board.reset();
    if (!m_station.settings().flag(SettingKey::WebBoardEnabled)) {
        if (wasServing)
            modAudit::LogActivity(m_station.Connection().get(), QStringLiteral("Web board stopped"));
        setState(QStringLiteral("The web board is off."));
        return;
    }
    const DbConnectionPtr conn = m_station.Connection();
    if (!conn) {
        setState(QStringLiteral("The web board is not served: the station's database is not connected."));
        return;
    }
    setState(QStringLiteral("The web board is starting..."));
    AsyncTask::runThenCallback(
        this,
        [conn = conn->makeSibling(DbTimeouts::kStatementMs)]() mutable {
            Result<QString> hash =
                conn->open() ? BoardPassword::readHash(*conn) : Result<QString>::failure(conn->lastError());
            // Closed and dropped here: a Qt SQL connection ends on the thread that used it.
            conn->close();
            conn.reset();
            return hash;
        },
        [this, generation](Result<QString> hash) {
            if (generation != m_generation)
                return;
            if (!hash) {
                setState(QStringLiteral("The web board is not served: its password could not be read: ") +
                         hash.error);
                return;
            }
            serve(hash.value());
        });
}

void WebBoardService::serve(const QString &passwordHash)
{
    const Settings &s = m_station.settings();
    WebBoard::Options options;
    const QString address = s.text(SettingKey::WebBoardAddress).trimmed();
    if (!options.address.setAddress(address)) {
        setState(QStringLiteral("The web board is not served: \"%1\" is not an IP address.").arg(address));
        return;
    }
    options.port = quint16(s.number(SettingKey::WebBoardPort));
    options.certificateFile = s.text(SettingKey::WebBoardCertificate).trimmed();
    options.keyFile = s.text(SettingKey::WebBoardKey).trimmed();
    options.insecure = s.flag(SettingKey::WebBoardInsecure);
    options.sessionHours = s.number(SettingKey::WebBoardSessionHours);

    m_board.reset();
    auto board = std::make_unique<WebBoard>(m_station, m_clock);
    // The board is kept only once it has started. On failure the local pointer destroys it and
    // board() stays null.
    if (const Status served = board->start(options, passwordHash); !served) {
        const QString line = QStringLiteral("The web board is not served: ") + served.error;
        modAudit::LogActivity(m_station.Connection().get(), line);
        setState(line);
        return;
    }
    m_board = std::move(board);
    QString line = QStringLiteral("Serving the web board on ") + m_board->url();
    if (!m_board->tls() && !options.address.isLoopback())
        line += QStringLiteral(" (unencrypted: passwords and the board travel in the clear)");
    modAudit::LogActivity(m_station.Connection().get(), line);
    setState(line);
}

void WebBoardService::setState(const QString &state)
{
    // An unchanged line emits nothing. The text is set before the signal, so a slot that calls
    // state() reads the new line.
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}
