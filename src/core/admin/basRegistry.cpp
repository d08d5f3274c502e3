/*
 * Maps registry-style calls for a single key onto desktop entry files in the user's autostart
 * folder. Each read, write or delete first checks the key and the value name, and only then builds
 * a file path from the name. RegistrySetValue writes a whole entry with its texts escaped, and
 * RegistryGetValue finds the Exec line and undoes the escapes, so a trimmed command reads back as
 * it was written. Nothing is kept in memory between calls; the files are the only state.
 */
#include "basRegistry.h"

#include "settings/Product.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace basRegistry {
namespace {

bool isRunKey(Root root, const QString &key)
{
    // Registry key names ignore case, so the comparison does too.
    return root == Root::CurrentUser && key.compare(runKey(), Qt::CaseInsensitive) == 0;
}

// A value name that is a plain file name: no folder, no hidden file.
bool usableName(const QString &valueName)
{
    return !valueName.isEmpty() && !valueName.contains(u'/') && !valueName.startsWith(u'.');
}

// Joins the name as it stands, so usableName must have accepted it first.
QString entryPath(const QString &valueName)
{
    return autostartFolder() + u'/' + valueName + QStringLiteral(".desktop");
}

// The escapes of a desktop entry's string values: \s \n \t \r \\.
QString escapeString(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    // Only a leading space needs an escape: blanks right after the "=" are dropped when the line
    // is read, while spaces further in survive.
    if (out.startsWith(u' '))
        out.replace(0, 1, QStringLiteral("\\s"));
    return out;
}

// Reverses escapeString in one pass from the left, taking characters in pairs. Two backslashes
// followed by "n" thus give one backslash and an "n", where separate replacements could produce a
// line break.
QString unescapeString(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash that ends the text has no partner and is kept as an ordinary character.
        if (c != u'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(++i);
        switch (next.unicode()) {
        case u's':
            out += u' ';
            break;
        case u'n':
            out += u'\n';
            break;
        case u't':
            out += u'\t';
            break;
        case u'r':
            out += u'\r';
            break;
        case u'\\':
            out += u'\\';
            break;
        default:
            // An unknown pair keeps its backslash, so "\$" stays "\$".
            out += c;
            out += next;
        }
    }
    return out;
}

} // namespace

QString autostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

bool RegistryKeyExists(Root root, const QString &key)
{
    // The key counts as existing only while its folder does, which is why AutoStart::setEnabled
    // creates the folder before asking.
    return isRunKey(root, key) && QFileInfo(autostartFolder()).isDir();
}

QVariant RegistryGetValue(Root root, const QString &key, const QString &valueName)
{
    if (!RegistryKeyExists(root, key) || !usableName(valueName))
        return QString();
    QFile file(entryPath(valueName));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    // The Exec key of the [Desktop Entry] group.
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Any other group header switches this off again, so an Exec key in a later group is
            // passed over.
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // The name must be exactly "Exec", so "TryExec" is not taken. The line is split at its
        // first "=", which keeps a command such as "app --mode=1" whole.
        if (equals > 0 && QStringView(line).left(equals).trimmed() == u"Exec")
            return unescapeString(line.mid(equals + 1).trimmed());
    }
    return QString();
}

void RegistrySetValue(Root root, const QString &key, const QString &valueName, const QVariant &value)
{
    if (!isRunKey(root, key) || !usableName(valueName))
        return;
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(autostartFolder()))
        return;
    const QString command = value.toString().trimmed();
    // QSaveFile writes to a temporary file and replaces the entry only at commit, so a failed
    // write leaves the earlier entry intact.
    QSaveFile file(entryPath(valueName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    const QStringList lines{
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Name=") + escapeString(productName()),
        QStringLiteral("Exec=") + escapeString(command),
        QStringLiteral("Terminal=false"),
        QStringLiteral("X-GNOME-Autostart-enabled=true"),
    };
    file.write((lines.join(u'\n') + u'\n').toUtf8());
    file.commit();
}

void RegistryDeleteValue(Root root, const QString &key, const QString &valueName)
{
    if (!RegistryKeyExists(root, key) || !usableName(valueName))
        return;
    // Deleting an entry that has no file changes nothing, and the result is ignored.
    QFile::remove(entryPath(valueName));
}

} // namespace basRegistry
