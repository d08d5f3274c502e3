#include "AutoStart.h"

#include "basRegistry.h"

#include <QDir>
#include <QFileInfo>

namespace AutoStart {

QString valueName(const QString &programPath)
{
    return QFileInfo(programPath).completeBaseName().toLower();
}

QString quoteExecArgument(const QString &argument)
{
    // The characters that a desktop entry's Exec key reserves.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString out;
    for (const QChar c : argument) {
        // "%" starts a field code wherever it stands.
        if (c == u'%') {
            out += QStringLiteral("%%");
            continue;
        }
        if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out += u'\\';
        out += c;
    }
    return needsQuotes ? u'"' + out + u'"' : out;
}

QString command(const QString &programPath)
{
    return quoteExecArgument(QDir::cleanPath(QFileInfo(programPath).absoluteFilePath())) + QStringLiteral(" /w 45");
}

bool isEnabled(const QString &programPath)
{
    using namespace basRegistry;
    if (!RegistryKeyExists(Root::CurrentUser, runKey()))
        return false;
    // Linux paths tell case apart, so the command is compared as written.
    return RegistryGetValue(Root::CurrentUser, runKey(), valueName(programPath)).toString() == command(programPath);
}

bool setEnabled(const QString &programPath, bool on)
{
    using namespace basRegistry;
    // The autostart folder is the standard place: make it when it is missing.
    if (!QDir().mkpath(autostartFolder()) || !RegistryKeyExists(Root::CurrentUser, runKey()))
        return false;
    if (on)
        RegistrySetValue(Root::CurrentUser, runKey(), valueName(programPath), command(programPath));
    else
        RegistryDeleteValue(Root::CurrentUser, runKey(), valueName(programPath));
    return true;
}

} // namespace AutoStart
