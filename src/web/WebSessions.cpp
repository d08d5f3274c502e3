/*
 * Hands out random login tokens and checks them against a table of expiry times, where creating a
 * token first drops the expired ones, so that live sessions give way only while the table is still
 * full, and checking a token removes it once its time has come.
 */
#include "WebSessions.h"

#include "platform/Clock.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>

WebSessions::WebSessions(const Clock &clock) : m_clock{clock} {}

QByteArray WebSessions::create()
{
    dropExpired();
    while (m_expiry.size() >= kMaxSessions) {
        // Hash iterators compare by value here, so the session with the earliest expiry goes.
        const auto oldest = std::min_element(m_expiry.cbegin(), m_expiry.cend());
        m_expiry.erase(oldest);
    }
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray raw(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof(words)));
    const QByteArray token = raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // A later change of the lifetime leaves this expiry alone.
    m_expiry.insert(token, m_clock.monotonicMs() + m_lifetimeMs);
    return token;
}

bool WebSessions::isValid(const QByteArray &token)
{
    const auto it = m_expiry.find(token);
    if (it == m_expiry.end())
        return false;
    if (m_clock.monotonicMs() >= it.value()) {
        m_expiry.erase(it);
        return false;
    }
    return true;
}

bool WebSessions::end(const QByteArray &token)
{
    return m_expiry.remove(token) > 0;
}

void WebSessions::dropExpired()
{
    const qint64 now = m_clock.monotonicMs();
    m_expiry.removeIf([now](const auto &entry) { return now >= entry.value(); });
}
