#pragma once

#include <QString>

// The per-user settings store: one INI file per application name in the
// settings folder (<config>/quorvel unless another folder is given); sections
// are INI groups. A missing key gives the reader's default.
class SettingsStore
{
public:
    explicit SettingsStore(QString folder = {});

    // <config>/quorvel, where <config> follows XDG_CONFIG_HOME.
    static QString defaultFolder();

    QString folder() const { return m_folder; }
    QString filePath(const QString &application) const;

    QString value(const QString &application, const QString &section, const QString &key,
                  const QString &defaultValue = {}) const;
    // Returns false when the file cannot be written.
    // A new file (and a new folder) is readable by its owner only.
    bool setValue(const QString &application, const QString &section, const QString &key, const QString &value);
    // Takes a key out, so its reader's default applies again; false when the file cannot be written.
    bool remove(const QString &application, const QString &section, const QString &key);

private:
    QString m_folder;
};
