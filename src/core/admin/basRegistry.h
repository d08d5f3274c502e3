#pragma once

#include <QString>
#include <QVariant>

// The per-user registry operations of the logon entry. Where the platform has
// no registry, the one key the station uses, the Run key, is the freedesktop
// autostart folder (<config>/autostart): a value is the file <name>.desktop and
// its data the entry's command (the Exec key). Other keys do not exist there.
// As with the registry, a failure leaves things unchanged and is not reported.
namespace basRegistry {

enum class Root { CurrentUser };

// The per-user list of programs started at logon.
inline QString runKey()
{
    return QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

// The autostart folder that stands for the Run key.
QString autostartFolder();

// True if the key can be opened.
bool RegistryKeyExists(Root root, const QString &key);
// A string value's text (an autostart entry's command); an empty text when the
// key, the value or a readable text is missing.
QVariant RegistryGetValue(Root root, const QString &key, const QString &valueName);
// Creates the key when it does not exist, then writes the value's text, trimmed.
void RegistrySetValue(Root root, const QString &key, const QString &valueName, const QVariant &value);
// If the key exists, deletes the value from it.
void RegistryDeleteValue(Root root, const QString &key, const QString &valueName);

} // namespace basRegistry
