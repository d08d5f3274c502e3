#include "SoundPlayer.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>

#include <alsa/asoundlib.h>
#include <canberra.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
Q_LOGGING_CATEGORY(lcSound, "quorvel.sound", QtInfoMsg)

// ALSA prints its errors on stderr, a screenful for every sound on a machine
// without a sound card. They go to the debug log instead; the station says once,
// as a warning, why no sound plays.
void logAlsaError(const char *file, int line, const char * /*function*/, int /*err*/, const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    qCDebug(lcSound).noquote() << "ALSA" << file << line << ":" << text;
}

// Failures that no later sound will get past: the station stops trying.
bool noDevice(int rc)
{
    return rc == CA_ERROR_NODRIVER || rc == CA_ERROR_NOTAVAILABLE || rc == CA_ERROR_ACCESS ||
           rc == CA_ERROR_DISCONNECTED;
}

enum class Device { Present, Busy, Missing };

// libcanberra says "not found" both for a sound the theme lacks and for a missing
// device; opening the default device (nothing is played) tells them apart.
Device defaultDevice(QString &error)
{
    snd_pcm_t *pcm = nullptr;
    const int rc = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc == 0) {
        snd_pcm_close(pcm);
        return Device::Present;
    }
    error = QString::fromLocal8Bit(snd_strerror(rc));
    return rc == -EBUSY ? Device::Busy : Device::Missing;
}

// libcanberra plays the desktop theme's event sounds asynchronously.
class CanberraSoundPlayer : public SoundPlayer
{
public:
    CanberraSoundPlayer()
    {
        static std::once_flag quietAlsa;
        std::call_once(quietAlsa, [] { snd_lib_error_set_handler(logAlsaError); });
        if (ca_context_create(&m_context) != CA_SUCCESS) {
            m_context = nullptr;
            qCWarning(lcSound) << "No sound system is available; call sounds are not played";
            return;
        }
        // Picks the sound driver now, so a system without one is known before the first call.
        if (const int rc = ca_context_open(m_context); rc != CA_SUCCESS)
            giveUp(QString::fromUtf8(ca_strerror(rc)));
    }
    ~CanberraSoundPlayer() override
    {
        // A context that has played stays: libcanberra unloads its driver while the
        // threads of sounds just ended may still run in it (a crash at exit). The
        // player lives as long as the program, so the system reclaims it at exit.
        if (m_context && !m_played)
            ca_context_destroy(m_context);
    }
    Q_DISABLE_COPY_MOVE(CanberraSoundPlayer)

    bool play(const QString &alias) override
    {
        const QString id = eventIdFor(alias);
        if (!m_context || id.isEmpty() || m_missing.contains(id))
            return false;
        const int rc = ca_context_play(m_context, 0, CA_PROP_EVENT_ID, id.toUtf8().constData(), nullptr);
        if (rc == CA_SUCCESS) {
            m_played = true;
            return true;
        }
        QString deviceError;
        if (noDevice(rc)) {
            giveUp(QString::fromUtf8(ca_strerror(rc)));
        } else if (rc != CA_ERROR_NOTFOUND && rc != CA_ERROR_NOTSUPPORTED) {
            qCDebug(lcSound) << "Sound" << id << "not played:" << ca_strerror(rc);
        } else if (const Device device = defaultDevice(deviceError); device == Device::Missing) {
            giveUp(deviceError);
        } else if (device == Device::Present) {
            m_missing.insert(id);
            qCWarning(lcSound).noquote() << "The sound theme has no usable sound" << id
                                         << "- it is not played:" << ca_strerror(rc);
        } else {
            qCDebug(lcSound) << "Sound" << id << "not played, the sound device is busy:" << deviceError;
        }
        return false;
    }

private:
    void giveUp(const QString &reason)
    {
        qCWarning(lcSound).noquote() << "No sound device is available; call sounds are not played until the station "
                                        "starts again:"
                                     << reason;
        if (!m_played) // see the destructor
            ca_context_destroy(m_context);
        m_context = nullptr;
    }

    ca_context *m_context{nullptr};
    bool m_played{false};
    QSet<QString> m_missing; // event sounds the theme lacks
};
} // namespace

QString SoundPlayer::eventIdFor(const QString &alias)
{
    if (alias == u"SystemAsterisk")
        return QStringLiteral("dialog-information");
    if (alias == u"SystemExclamation")
        return QStringLiteral("dialog-warning");
    // Any other name is a sound of the freedesktop theme ("bell", "alarm-clock-elapsed").
    static const QRegularExpression themeName(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
    return themeName.match(alias).hasMatch() ? alias : QString();
}

std::unique_ptr<SoundPlayer> SoundPlayer::createSystem()
{
    return std::make_unique<CanberraSoundPlayer>();
}
