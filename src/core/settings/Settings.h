#pragma once

#include "AppSettings.h"
#include "SettingKeys.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QVariant>

class SettingsStore;

// The settings layer: typed reads and writes of the keys of SettingKeys over
// the per-user store. Setters check the value against the table and change
// nothing when it is the same; apply() saves what changed and then emits
// changed(), which the running station and its windows follow. The record()
// is kept up to date for the code that reads settings as one record.
class Settings : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    // After apply() saved these keys.
    void changed(const QList<SettingKey> &keys);

public:
    explicit Settings(SettingsStore &store, QObject *parent = nullptr);
    ~Settings() override;
    Q_DISABLE_COPY_MOVE(Settings)

    SettingsStore &store() { return m_store; }
    const SettingsStore &store() const { return m_store; }

    // Reads every key again (a bad stored value gives its default and is logged
    // once) and emits changed() for the keys whose value differs.
    void reload();

    // The value of a key (arg: the port number of SerialDevice); a missing or bad
    // stored value gives the default. A key without a default (a window column)
    // gives an invalid QVariant.
    QVariant value(SettingKey key, int arg = 0) const;
    qint32 number(SettingKey key) const { return value(key).toInt(); }
    bool flag(SettingKey key) const { return value(key).toBool(); }
    QString text(SettingKey key, int arg = 0) const { return value(key, arg).toString(); }

    // Sets a value to be saved by apply(). False (and nothing changed) when the
    // table does not accept it.
    bool setValue(SettingKey key, const QVariant &value, int arg = 0);
    bool setNumber(SettingKey key, qint32 value) { return setValue(key, value); }
    bool setFlag(SettingKey key, bool value) { return setValue(key, value); }
    bool setText(SettingKey key, const QString &value, int arg = 0) { return setValue(key, value, arg); }
    // Has the next apply() write the key's value even when it is unchanged, without
    // counting it as changed: for a window that saves every value it shows.
    void keep(SettingKey key, int arg = 0);
    bool hasPendingChanges() const { return !m_pending.isEmpty(); }
    // Saves the values set since the last apply() and emits changed(). False when
    // the store cannot be written (the values stay pending).
    bool apply();

    // The station's settings as one record, kept current by reload() and apply().
    const AppSettings &record() const { return m_record; }
    // The database-wide values of the record (not kept in the store).
    void setDatabaseValues(const QString &adminPasswordHash, const QString &backupPath);

    // The pattern of the board's start times.
    QString timeFormat() const;
    // The serial line of the configured port.
    SerialSettings serial() const;
    WindowSettings window() const;

private:
    struct Slot
    {
        SettingKey key;
        int arg{0};
        bool changed{true}; // false: written by apply() but not reported as changed
    };
    static QString slotName(SettingKey key, int arg);
    void refreshRecord();

    SettingsStore &m_store;
    mutable QHash<QString, QVariant> m_values;
    QHash<QString, Slot> m_pending;
    AppSettings m_record;
};
