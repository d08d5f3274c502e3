/*
 * Keeps the converted settings in a cache over the store and notes in m_pending which of them
 * apply() has to write. A new value lands in the cache at once, so value() returns it before it is
 * saved, while the record and changed() wait until apply() succeeds. reload() goes the other way:
 * it drops cached and pending values and reads the store again.
 */
#include "Settings.h"

#include "SettingsStore.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcSettingsLayer, "quorvel.settings")
}

Settings::Settings(SettingsStore &store, QObject *parent) : QObject(parent), m_store{store}
{
    refreshRecord();
}

Settings::~Settings() = default;

QString Settings::slotName(SettingKey key, int arg)
{
    // Key and argument together identify a value: Port with argument 0 is slot "3/0". reload()
    // splits this text again, so both must change together.
    return QString::number(int(key)) + u'/' + QString::number(arg);
}

void Settings::reload()
{
    QList<SettingKey> differ;
    // value() refills m_values inside the loop, so the loop walks a copy. Only keys read or set
    // before are in it; others have no old value to differ from.
    const auto before = m_values;
    m_values.clear();
    // Values set but not applied are lost here; where the store holds something else, their key is
    // reported as changed.
    m_pending.clear();
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const SettingKey key = SettingKey(it.key().section(u'/', 0, 0).toInt());
        const int arg = it.key().section(u'/', 1, 1).toInt();
        if (value(key, arg) != it.value() && !differ.contains(key))
            differ << key;
    }
    refreshRecord();
    if (!differ.isEmpty())
        Q_EMIT changed(differ);
}

QVariant Settings::value(SettingKey key, int arg) const
{
    const QString slot = slotName(key, arg);
    auto it = m_values.constFind(slot);
    if (it == m_values.cend())
        it = m_values.insert(slot, readSetting(m_store, key, arg));
    return it.value();
}

bool Settings::setValue(SettingKey key, const QVariant &newValue, int arg)
{
    // The value goes through its stored text, so the cache holds what convert() makes of that
    // text, for instance a choice in the table's case.
    const QString stored = SettingKeys::toStored(key, newValue);
    const auto converted = SettingKeys::convert(key, stored);
    if (!converted) {
        // Never the value of a secret: only text keys hold secrets, and text always converts.
        qCWarning(lcSettingsLayer).noquote() << "Refused" << stored << "for the setting"
                                             << SettingKeys::section(key) + u'/' + SettingKeys::name(key, arg);
        return false;
    }
    if (value(key, arg) == *converted)
        return true;
    const QString slot = slotName(key, arg);
    m_values.insert(slot, *converted);
    m_pending.insert(slot, {key, arg, true});
    return true;
}

void Settings::keep(SettingKey key, int arg)
{
    const QString slot = slotName(key, arg);
    // A slot already set must keep its changed mark, or apply() would save it without reporting
    // it.
    if (m_pending.contains(slot))
        return;
    value(key, arg); // the value to write, read into the cache
    m_pending.insert(slot, {key, arg, false});
}

bool Settings::apply()
{
    QList<SettingKey> keys;
    bool ok = true;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        const Slot &slot = it.value();
        // A failure does not end the loop: the remaining values are still tried, and all of them
        // stay pending for the next apply().
        if (!writeSetting(m_store, slot.key, m_values.value(it.key()), slot.arg))
            ok = false;
        if (slot.changed && !keys.contains(slot.key))
            keys << slot.key;
    }
    if (!ok) {
        qCWarning(lcSettingsLayer).noquote() << "The settings could not be saved in" << m_store.folder();
        return false;
    }
    // Done before the signal, so a directly connected receiver finds the new record and no pending
    // changes.
    m_pending.clear();
    refreshRecord();
    if (!keys.isEmpty())
        Q_EMIT changed(keys);
    return true;
}

void Settings::setDatabaseValues(const QString &adminPasswordHash, const QString &backupPath)
{
    // refreshRecord() leaves these two alone, so they outlast reload() and apply(); no changed()
    // is emitted for them.
    m_record.AdminPasswordHash = adminPasswordHash;
    m_record.BackupPath = backupPath;
}

void Settings::refreshRecord()
{
    m_record.AutoRemoveCall = number(SettingKey::AutoRemoveCall);
    m_record.StatusRefreshTime = number(SettingKey::StatusRefreshTime);
    m_record.CalculateCallLength = number(SettingKey::CalculateCallLength);
    m_record.Port = qint16(number(SettingKey::Port));
    m_record.AlertSound = flag(SettingKey::AlertSound);
    m_record.NormalSound = flag(SettingKey::NormalSound);
    m_record.CommPortGlimra = qint16(number(SettingKey::CommPortGlimra));
    m_record.FunctionalityMode = number(SettingKey::FunctionalityMode);
    m_record.DisplayFontSize = text(SettingKey::DisplayFontSize);
    m_record.ShowColumnInitiated = flag(SettingKey::ShowColumnInitiated);
    m_record.ShowColumnDuration = flag(SettingKey::ShowColumnDuration);
    m_record.ColumnLocationText = text(SettingKey::ColumnLocationText);
    m_record.ColumnInitiatedText = text(SettingKey::ColumnInitiatedText);
    m_record.ColumnDurationText = text(SettingKey::ColumnDurationText);
    m_record.Use24HourClock = flag(SettingKey::Use24HourClock);
    m_record.HideHeaderBar = flag(SettingKey::HideHeaderBar);
    m_record.Reminders = readReminderSettings([this](SettingKey key) { return value(key); });
}

QString Settings::timeFormat() const
{
    return boardTimeFormat(m_record.Use24HourClock);
}

SerialSettings Settings::serial() const
{
    // Read through the store so that a pending device change of another port cannot leak in.
    return ReadSerialSettings(m_store, m_record.Port);
}

WindowSettings Settings::window() const
{
    return ReadWindowSettings(m_store);
}
