#pragma once

#include <QString>

#include <memory>

// Plays the system's event sounds by the aliases the station uses
// ("SystemAsterisk", "SystemExclamation") or by their freedesktop names, without waiting for them to end. A
// missing sound system is silent: playing never fails towards the caller. A
// machine without a sound device is reported once (a warning in the log) and
// not tried again; a sound missing from the theme likewise, per sound.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    // True when the sound system took the sound; false (quietly) otherwise.
    virtual bool play(const QString &alias) = 0;

    // The freedesktop event sound that stands for an alias (a name of the theme stands
    // for itself), or an empty text.
    static QString eventIdFor(const QString &alias);
    // The desktop's sound service (libcanberra).
    static std::unique_ptr<SoundPlayer> createSystem();
};
