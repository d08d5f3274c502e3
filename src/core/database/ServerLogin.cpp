#include "ServerLogin.h"

#include "DbConnection.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace ServerLogin {
namespace {

// PostgreSQL prepares a password with SASLprep before deriving its keys, and uses
// the raw bytes when SASLprep rejects the text. ASCII passes unchanged; for other
// text this applies the parts that matter in practice: the mapping of spaces and
// invisible characters, NFKC, and the prohibited characters.
QByteArray saslPrepared(const QString &password)
{
    bool ascii = true;
    for (const QChar c : password)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return password.toUtf8();
    auto isSpace = [](char32_t c) {
        return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F ||
               c == 0x3000;
    };
    auto isNothing = [](char32_t c) {
        return c == 0xAD || c == 0x34F || c == 0x1806 || (c >= 0x180B && c <= 0x180D) ||
               (c >= 0x200B && c <= 0x200D) || c == 0x2060 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
    };
    auto isProhibited = [](char32_t c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF) ||
               (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE || c >= 0xF0000 ||
               (c >= 0x2FF0 && c <= 0x2FFB) || (c >= 0x200E && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
               (c >= 0x206A && c <= 0x206F);
    };
    QString mapped;
    for (const char32_t c : password.toUcs4()) {
        if (isNothing(c))
            continue;
        if (isSpace(c))
            mapped += u' ';
        else
            mapped += QString::fromUcs4(&c, 1);
    }
    mapped = mapped.normalized(QString::NormalizationForm_KC);
    for (const char32_t c : mapped.toUcs4()) {
        if (isProhibited(c))
            return password.toUtf8();
    }
    return mapped.toUtf8();
}

// Asks the server to build a statement with its own quoting, then runs it.
QString runMade(DbConnection &conn, Sql::Id maker, const QVariantList &values)
{
    auto made = conn.run(maker, values);
    if (!made.ok())
        return made.error;
    if (!made.query.next())
        return QStringLiteral("The server built no statement");
    const QString statement = made.query.value(0).toString();
    made.query.finish();
    return conn.runText(statement).error;
}

} // namespace

QString CreateLogin(DbConnection &adminConn, const QString &login, const QString &password)
{
    if (adminConn.engine() == Engine::Sqlite)
        return {}; // a file has no logins
    // PostgreSQL folds the unquoted name of the connection string to lower case.
    const QString name = adminConn.engine() == Engine::PostgreSql ? login.toLower() : login;
    auto exists = adminConn.run(Sql::Id::LoginExists, {name});
    if (!exists.ok())
        return exists.error;
    const bool present = exists.query.next() && exists.query.value(0).toInt() > 0;
    exists.query.finish();
    // PostgreSQL stores a verifier it is given as it is; SQL Server gets the password as a quoted literal.
    const QString secret = adminConn.engine() == Engine::PostgreSql ? scramSha256Verifier(password) : password;
    if (QString e = runMade(adminConn, present ? Sql::Id::MakeAlterLogin : Sql::Id::MakeCreateLogin, {name, secret});
        !e.isEmpty())
        return e;
    if (adminConn.engine() == Engine::SqlServer)
        return runMade(adminConn, Sql::Id::MakeGrantCreator, {name});
    return {};
}

QString scramSha256Verifier(const QString &password, QByteArray salt, int iterations)
{
    if (salt.isEmpty()) {
        salt.resize(16);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
    }
    const QByteArray salted =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, saslPrepared(password), salt, iterations, 32);
    const QByteArray clientKey =
        QMessageAuthenticationCode::hash(QByteArrayLiteral("Client Key"), salted, QCryptographicHash::Sha256);
    const QByteArray storedKey = QCryptographicHash::hash(clientKey, QCryptographicHash::Sha256);
    const QByteArray serverKey =
        QMessageAuthenticationCode::hash(QByteArrayLiteral("Server Key"), salted, QCryptographicHash::Sha256);
    return QStringLiteral("SCRAM-SHA-256$%1:%2$%3:%4")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(storedKey.toBase64()),
             QString::fromLatin1(serverKey.toBase64()));
}

} // namespace ServerLogin
