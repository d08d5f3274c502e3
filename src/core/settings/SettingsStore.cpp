/*
 * Reads and writes single text values in INI files, one file per application name. An object holds
 * only its folder: a read or a write opens its own QSettings on the file, so no state is carried
 * from one call to the next. Writes are synced before they return, so their result tells whether
 * the file took them.
 */
#include "SettingsStore.h"

#include "platform/PrivateFiles.h"
#include "settings/StationPaths.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QSettings>

namespace {
Q_LOGGING_CATEGORY(lcSettings, "quorvel.settings")

QString groupKey(const QString &section, const QString &key)
{
    return section + u'/' + key;
}
} // namespace

SettingsStore::SettingsStore(QString folder) : m_folder{folder.isEmpty() ? defaultFolder() : std::move(folder)} {}

QString SettingsStore::defaultFolder()
{
    return StationPaths::user().settingsFolder;
}

QString SettingsStore::filePath(const QString &application) const
{
    return m_folder + u'/' + application + QStringLiteral(".ini");
}

QString SettingsStore::value(const QString &application, const QString &section, const QString &key,
                             const QString &defaultValue) const
{
    QSettings ini(filePath(application), QSettings::IniFormat);
    if (ini.status() == QSettings::FormatError) {
        // Shared by all stores of the process, so a damaged file that is read key by key is logged
        // once, not per key.
        static QSet<QString> reported;
        if (!reported.contains(ini.fileName())) {
            reported.insert(ini.fileName());
            qCWarning(lcSettings).noquote()
                << "The settings file" << ini.fileName() << "is damaged; its values are ignored and defaults used.";
        }
        return defaultValue;
    }
    const QVariant v = ini.value(groupKey(section, key));
    if (!v.isValid())
        return defaultValue;
    // A hand-written value with a comma reads as a list; it was meant as one text.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

bool SettingsStore::remove(const QString &application, const QString &section, const QString &key)
{
    // Without a file the key is already absent, so this counts as success and no file is made.
    if (!QFileInfo::exists(filePath(application)))
        return true;
    QSettings ini(filePath(application), QSettings::IniFormat);
    ini.remove(groupKey(section, key));
    ini.sync();
    return ini.status() == QSettings::NoError;
}

bool SettingsStore::setValue(const QString &application, const QString &section, const QString &key,
                             const QString &value)
{
    // The files hold the SQL login password: owner only. QSettings keeps the rights of
    // the file it replaces, so a new one is made empty with them first.
    if (!PrivateFiles::makeFile(filePath(application)))
        return false;
    QSettings ini(filePath(application), QSettings::IniFormat);
    ini.setValue(groupKey(section, key), value);
    // QSettings may otherwise write later, even at destruction; sync() writes now, so the status
    // includes a failed write.
    ini.sync();
    return ini.status() == QSettings::NoError;
}
