#include "SoundPlayer.h"

#include <QLoggingCategory>

#include <canberra.h>

namespace {
Q_LOGGING_CATEGORY(lcSound, "quorvel.sound", QtInfoMsg)

// libcanberra plays the desktop theme's event sounds asynchronously.
class CanberraSoundPlayer : public SoundPlayer
{
public:
    CanberraSoundPlayer()
    {
        if (ca_context_create(&m_context) != CA_SUCCESS)
            m_context = nullptr;
    }
    ~CanberraSoundPlayer() override
    {
        if (m_context)
            ca_context_destroy(m_context);
    }
    Q_DISABLE_COPY_MOVE(CanberraSoundPlayer)

    bool play(const QString &alias) override
    {
        const QString id = eventIdFor(alias);
        if (!m_context || id.isEmpty())
            return false;
        const int rc = ca_context_play(m_context, 0, CA_PROP_EVENT_ID, id.toUtf8().constData(), nullptr);
        if (rc != CA_SUCCESS)
            qCDebug(lcSound) << "Sound" << id << "not played:" << ca_strerror(rc);
        return rc == CA_SUCCESS;
    }

private:
    ca_context *m_context{nullptr};
};
} // namespace

QString SoundPlayer::eventIdFor(const QString &alias)
{
    if (alias == u"SystemAsterisk")
        return QStringLiteral("dialog-information");
    if (alias == u"SystemExclamation")
        return QStringLiteral("dialog-warning");
    return {};
}

std::unique_ptr<SoundPlayer> SoundPlayer::createSystem()
{
    return std::make_unique<CanberraSoundPlayer>();
}
