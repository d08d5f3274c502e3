#include "cls_UDL.h"

#include "platform/PrivateFiles.h"
#include "platform/Prompts.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Files written by other stations keep working only if the header and the
// encoding stay byte for byte as they always were.
const QString kHeader = u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"_s;

// The reader looks at the start of the file only; a longer init string is cut.
constexpr qint64 kReadLimit = 3000;

// "Provider" in UTF-16LE without its last zero byte, compared byte for byte.
const QByteArray kSearchPattern = QByteArrayLiteral("P\0r\0o\0v\0i\0d\0e\0r");

const QString kOpenTitle = u"UDL Error"_s;
const QString kSplitTitle = u"Split Error"_s;
const QString kNewTitle = u"New UDL Error"_s;

// Error numbers as the station has always shown them.
constexpr int kInvalidArgument = 5;
constexpr int kDuplicateKey = 457;
constexpr int kFileAccessError = 75;
constexpr int kDeviceIoError = 57;

QByteArray utf16le(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace

cls_UDL::cls_UDL(Prompts *prompts) : m_prompts(prompts) {}

QString cls_UDL::PropertyValue(const QVariant &var_Index) const
{
    const qsizetype i = indexOf(var_Index);
    return i < 0 ? QString() : m_properties.at(i).value;
}

QString cls_UDL::PropertyName(const QVariant &var_Index) const
{
    const qsizetype i = indexOf(var_Index);
    return i < 0 ? QString() : m_properties.at(i).name;
}

qint16 cls_UDL::PropertyCount() const
{
    // A written init string has no length limit, so the 16-bit count saturates rather than wraps.
    return qint16(std::min<qsizetype>(m_properties.size(), std::numeric_limits<qint16>::max()));
}

QString cls_UDL::OpenUDLFile(const QString &str_UDLFileName, bool, qint32)
{
    // The interactive editor that bln_PromptDialogBox and Form_hWnd serve is not built; they are ignored.
    if (!UDLExist(str_UDLFileName))
        return {};

    // A directory, pipe or device by that name is refused before open(), which could block on a pipe.
    if (!QFileInfo(str_UDLFileName).isFile()) {
        showError(kFileAccessError, u"Not a regular file: %1"_s.arg(str_UDLFileName), kOpenTitle);
        return {};
    }
    QFile file(str_UDLFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        showError(kFileAccessError, file.errorString(), kOpenTitle);
        return {};
    }
    QByteArray bytes = file.read(kReadLimit);
    if (file.error() != QFileDevice::NoError) {
        showError(kDeviceIoError, file.errorString(), kOpenTitle);
        return {};
    }

    QString initString;
    const qsizetype at = bytes.indexOf(kSearchPattern);
    if (at >= 0) {
        // Read as UTF-16LE from the word on, so a path outside Latin-1 ("/srv/中文.db")
        // comes back as it was written.
        bytes.remove(0, at);
        QString text;
        text.reserve(bytes.size() / 2 + 1);
        qsizetype i = 0;
        for (; i + 1 < bytes.size(); i += 2) {
            const auto unit = char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8));
            if (unit != 0) // zero characters were always dropped
                text += QChar(unit);
        }
        // A pair cut by the read limit leaves half a character; a lone last byte reads as one.
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
        if (i < bytes.size() && bytes[i] != '\0')
            text += QChar(char16_t(quint8(bytes[i])));
        initString = text;
    }

    m_connectionString = initString;
    m_udlFilePath = str_UDLFileName;
    ParseConnectionString();
    return initString;
}

QVariant cls_UDL::GetProperty(const QString &str_UDLFileName, const QString &str_PropertyName)
{
    // Reading reports its own failures; a name not in the list is no error.
    OpenUDLFile(str_UDLFileName);
    const QString wanted = str_PropertyName.toUpper();
    for (const Entry &entry : std::as_const(m_properties)) {
        if (entry.name.toUpper() == wanted)
            return entry.value;
    }
    return {};
}

QString cls_UDL::NewUDLFile(const QString &str_UDLFileName, bool, const QString &str_ConnectionString, qint32)
{
    // The interactive editor that bln_PromptDialogBox and Form_hWnd serve is not built; they are ignored.
    const QByteArray content = QByteArrayLiteral("\xFF\xFE") + utf16le(kHeader) + utf16le(str_ConnectionString);

    // Written beside the old file and renamed over it, so a failed write never
    // leaves the station with half a data link file. A folder that allows no new
    // file still gets the direct write.
    QSaveFile file(str_UDLFileName);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        showError(kFileAccessError, file.errorString(), kNewTitle);
        return {};
    }
    // A new file holds the way to the site's database: owner only, whatever the umask.
    // An existing one keeps its rights (QSaveFile carries them over).
    if (!QFileInfo::exists(str_UDLFileName))
        file.setPermissions(PrivateFiles::kFile);
    file.write(content);
    if (QString why; !PrivateFiles::commitSaveFile(file, &why)) {
        showError(kDeviceIoError, why, kNewTitle);
        return {};
    }

    m_connectionString = str_ConnectionString;
    m_udlFilePath = str_UDLFileName;
    ParseConnectionString();
    return str_ConnectionString;
}

bool cls_UDL::UDLExist(const QString &str_UDLFileName) const
{
    return !str_UDLFileName.isEmpty() && QFileInfo::exists(str_UDLFileName);
}

void cls_UDL::UDLDelete(const QString &str_UDLFileName)
{
    if (!UDLExist(str_UDLFileName))
        return;
    const QFileInfo info(str_UDLFileName);
    // Windows refuses to delete a read-only file, so it is made writable first.
    if (info.isFile() && !info.isWritable())
        QFile::setPermissions(str_UDLFileName, info.permissions() | QFileDevice::WriteOwner | QFileDevice::WriteUser);
    QFile file(str_UDLFileName);
    if (!file.remove())
        qWarning().noquote() << "Cannot delete" << str_UDLFileName << ':' << file.errorString();
}

void cls_UDL::ParseConnectionString()
{
    // An empty init string (a file without "Provider") keeps what the last parse found.
    if (m_connectionString.isEmpty())
        return;
    m_properties.clear();

    // No quoting: a ";" inside quotes still ends the element.
    const QStringList elements = m_connectionString.split(u';');
    m_properties.append({u"ConnectionString"_s, m_connectionString});
    for (const QString &element : elements) {
        const qsizetype eq = element.indexOf(u'=');
        if (eq < 0) {
            showError(kInvalidArgument, u"Invalid procedure call or argument"_s, kSplitTitle);
            return;
        }
        const QString name = element.left(eq);
        if (name.isEmpty())
            continue;
        if (indexOfName(name) >= 0) {
            showError(kDuplicateKey, u"This key is already associated with an element of this collection"_s,
                      kSplitTitle);
            return;
        }
        const QString value = element.mid(eq + 1);
        m_properties.append({name, value});
        if (QString *property = namedProperty(name))
            *property = value;
    }
}

qsizetype cls_UDL::indexOfName(const QString &name) const
{
    for (qsizetype i = 0; i < m_properties.size(); ++i) {
        if (m_properties.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

qsizetype cls_UDL::indexOf(const QVariant &index) const
{
    switch (index.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
        return indexOfName(index.toString());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float: {
        // Through double so that a huge or fractional number is range-checked
        // before any integer conversion; fractions round half to even.
        const double position = std::nearbyint(index.toDouble());
        if (position >= 1 && position <= double(m_properties.size()))
            return qsizetype(position) - 1;
        return -1;
    }
    default:
        return -1;
    }
}

QString *cls_UDL::namedProperty(const QString &elementName)
{
    struct Named
    {
        QLatin1String element;
        QString cls_UDL::*property;
    };
    static const std::array<Named, 14> table{{
        {"Provider"_L1, &cls_UDL::m_provider},
        {"Persist Security Info"_L1, &cls_UDL::m_persistSecurityInfo},
        {"User ID"_L1, &cls_UDL::m_userId},
        {"Data Source"_L1, &cls_UDL::m_dataSource},
        {"Mode"_L1, &cls_UDL::m_mode},
        {"Connect Timeout"_L1, &cls_UDL::m_connectTimeout},
        {"Initial Catalog"_L1, &cls_UDL::m_initialCatalog},
        {"Integrated Security"_L1, &cls_UDL::m_integratedSecurity},
        {"Initial File Name"_L1, &cls_UDL::m_initialFileName},
        {"Extended Properties"_L1, &cls_UDL::m_extendedProperties},
        {"Current Language"_L1, &cls_UDL::m_currentLanguage},
        {"Network Library"_L1, &cls_UDL::m_networkLibrary},
        {"Network Address"_L1, &cls_UDL::m_networkAddress},
        {"Application Name"_L1, &cls_UDL::m_applicationName},
    }};
    // Case and blanks must match exactly; other spellings stay reachable through the list.
    for (const Named &named : table) {
        if (elementName == named.element)
            return &(this->*named.property);
    }
    return nullptr;
}

void cls_UDL::showError(int number, const QString &description, const QString &title) const
{
    const QString text = QString::number(number) + u" :"_s + description;
    if (m_prompts)
        m_prompts->message(text, title, Prompts::Icon::None, Prompts::Buttons::Ok, Prompts::Answer::Ok);
    else
        qWarning().noquote() << title << text;
}
