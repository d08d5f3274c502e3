#pragma once

#include <QString>

// The product name that captions and messages show; a message box without a
// title of its own shows it as its title.
inline QString productName()
{
    return QStringLiteral("Zelcor Monitor - Server Edition");
}

// The settings store's application name of the station's own settings.
inline QString settingsApplication()
{
    return QStringLiteral("ZelcorQuorvel");
}

// The built-in secrets, kept only as the defaults of the settings that replace
// them (SqlLoginPassword, InitialAdminPassword). Never log or show them.
inline QString builtInSqlLoginPassword()
{
    return QStringLiteral("Dovekinmarsh7?");
}

inline QString builtInInitialAdminPassword()
{
    return QStringLiteral("quilmark");
}
