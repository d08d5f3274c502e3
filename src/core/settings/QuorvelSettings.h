#pragma once

#include <QString>

#include <optional>

class SettingsStore;

// Reading and writing the station's own settings: application
// settingsApplication(), section "Settings".

// The stored text of key, or defaultValue when the key is missing.
QString GetQuorvelSetting(const SettingsStore &store, const QString &key, const QString &defaultValue = {});
// The stored yes/no of key; the default is read as "True" or "False". A stored
// text that does not convert gives defaultValue and is logged once.
bool GetQuorvelSettingBool(const SettingsStore &store, const QString &key, bool defaultValue);
// Returns false when the settings file cannot be written.
bool SetQuorvelSetting(SettingsStore &store, const QString &key, const QString &value);

// Conversions of stored text, as the settings have always been read. Numbers:
// blanks around them are allowed, a decimal value is rounded half to even, and
// a value outside the target's range does not convert.
std::optional<qint32> settingToInt32(const QString &text);
// A plain decimal number (sign, digits, fraction, exponent; blanks around it), any size.
std::optional<double> settingToNumber(const QString &text);
std::optional<qint16> settingToInt16(const QString &text);
// Yes when a number other than 0, or the word "True"/"False" in any case.
std::optional<bool> settingToBool(const QString &text);

// Logs (category "quorvel.settings") that the stored value of section/key did
// not convert and defaultUsed is used instead; once per key and value for the
// life of the process, so reading the settings again stays quiet. Never pass a
// secret's value here.
void reportBadSetting(const QString &section, const QString &key, const QString &value, const QString &defaultUsed);
