#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class Prompts;

// The data link file: a UTF-16LE text file with two header lines and one OLE DB
// init string ("Provider=...;Data Source=..."). This class reads and writes the
// file and splits the init string into properties; what the properties mean is
// the callers' business. Failures are shown as one message (title "UDL Error",
// "Split Error" or "New UDL Error") and never thrown.
class cls_UDL
{
public:
    // Without prompts, messages go to qWarning instead of a message box.
    explicit cls_UDL(Prompts *prompts = nullptr);

    // The named properties, filled by parsing when an element of exactly that
    // name (case and blanks included) is found. Setting one changes only this object.
    QString Provider() const { return m_provider; }
    void setProvider(const QString &value) { m_provider = value; }
    QString IntegratedSecurity() const { return m_integratedSecurity; }
    void setIntegratedSecurity(const QString &value) { m_integratedSecurity = value; }
    QString PersistSecurityInfo() const { return m_persistSecurityInfo; }
    void setPersistSecurityInfo(const QString &value) { m_persistSecurityInfo = value; }
    QString userID() const { return m_userId; }
    void setUserID(const QString &value) { m_userId = value; }
    QString InitialCatalog() const { return m_initialCatalog; }
    void setInitialCatalog(const QString &value) { m_initialCatalog = value; }
    QString DataSource() const { return m_dataSource; }
    void setDataSource(const QString &value) { m_dataSource = value; }
    QString InitialFileName() const { return m_initialFileName; }
    void setInitialFileName(const QString &value) { m_initialFileName = value; }
    QString Mode() const { return m_mode; }
    void setMode(const QString &value) { m_mode = value; }
    QString ConnectTimeout() const { return m_connectTimeout; }
    void setConnectTimeout(const QString &value) { m_connectTimeout = value; }
    QString ExtendedProperties() const { return m_extendedProperties; }
    void setExtendedProperties(const QString &value) { m_extendedProperties = value; }
    QString CurrentLanguage() const { return m_currentLanguage; }
    void setCurrentLanguage(const QString &value) { m_currentLanguage = value; }
    QString NetworkAddress() const { return m_networkAddress; }
    void setNetworkAddress(const QString &value) { m_networkAddress = value; }
    QString NetworkLibrary() const { return m_networkLibrary; }
    void setNetworkLibrary(const QString &value) { m_networkLibrary = value; }
    QString ApplicationName() const { return m_applicationName; }
    void setApplicationName(const QString &value) { m_applicationName = value; }

    // The file last read or written, and its init string. Setting them does not parse.
    QString UDLFilePath() const { return m_udlFilePath; }
    void setUDLFilePath(const QString &value) { m_udlFilePath = value; }
    QString ConnectionString() const { return m_connectionString; }
    void setConnectionString(const QString &value) { m_connectionString = value; }

    // The value or stored name of a property list entry, by 1-based position (a
    // number) or by name (a text, any case). No match gives an empty text.
    // Entry 1 is ("ConnectionString", the whole init string) after a parse.
    QString PropertyValue(const QVariant &var_Index) const;
    QString PropertyName(const QVariant &var_Index) const;
    qint16 PropertyCount() const;

    // Reads the init string from the file's first 3000 bytes (from the word
    // "Provider" on), parses it and returns it. A missing file gives an empty text
    // and changes nothing; a file without "Provider" gives an empty init string.
    QString OpenUDLFile(const QString &str_UDLFileName, bool bln_PromptDialogBox = false, qint32 Form_hWnd = 0);

    // Reads the file as OpenUDLFile does and returns the value of the entry whose
    // name matches str_PropertyName without regard to case, or an empty variant.
    QVariant GetProperty(const QString &str_UDLFileName, const QString &str_PropertyName);

    // Writes a new file holding str_ConnectionString (replacing any existing one),
    // parses it and returns it; an empty text when the file could not be written.
    QString NewUDLFile(const QString &str_UDLFileName, bool bln_PromptDialogBox, const QString &str_ConnectionString,
                       qint32 Form_hWnd = 0);

    bool UDLExist(const QString &str_UDLFileName) const;
    // Deletes the file if it exists, even when it is read-only.
    void UDLDelete(const QString &str_UDLFileName);

private:
    struct Entry
    {
        QString name;
        QString value;
    };

    void ParseConnectionString();
    qsizetype indexOfName(const QString &name) const;
    qsizetype indexOf(const QVariant &index) const;
    QString *namedProperty(const QString &elementName);
    void showError(int number, const QString &description, const QString &title) const;

    Prompts *m_prompts{nullptr};

    QString m_provider;
    QString m_integratedSecurity;
    QString m_persistSecurityInfo;
    QString m_userId;
    QString m_initialCatalog;
    QString m_dataSource;
    QString m_initialFileName;
    QString m_mode;
    QString m_connectTimeout;
    QString m_extendedProperties;
    QString m_currentLanguage;
    QString m_networkAddress;
    QString m_networkLibrary;
    QString m_applicationName;

    QString m_udlFilePath;
    QString m_connectionString;
    QList<Entry> m_properties;
};
