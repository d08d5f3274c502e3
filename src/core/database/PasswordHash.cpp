/*
 * Derives a key from a password and a random salt and packs both, with the iteration count, into
 * one text divided by dollar signs. verify() takes that text apart and repeats the derivation with
 * the count and salt stored there, so raising kIterations leaves older hashes verifiable.
 */
#include "PasswordHash.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace PasswordHash {
namespace {

constexpr int kIterations = 60000;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toLower().toUtf8(), salt, iterations,
                                              kKeyBytes);
}

} // namespace

QString make(const QString &password)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // fillRange() counts in 32-bit words, so 16 bytes are 4 words; a kSaltBytes that is no
    // multiple of 4 would leave its last bytes uninitialised.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), kSaltBytes / 4);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(derive(password, salt, kIterations).toBase64()));
}

bool verify(const QString &password, const QString &stored)
{
    const auto parts = stored.split(u'$');
    if (parts.size() != 4 || parts[0] != u"pbkdf2-sha256")
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > 10'000'000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    // The comparison loop reads kKeyBytes bytes from both arrays, so a decoded hash of another
    // length must stop here.
    if (salt.isEmpty() || expected.size() != kKeyBytes)
        return false;
    const QByteArray actual = derive(password, salt, iterations);
    // Compare in constant time.
    unsigned char diff = 0;
    for (int i = 0; i < kKeyBytes; ++i)
        diff |= static_cast<unsigned char>(actual[i] ^ expected[i]);
    return diff == 0;
}

} // namespace PasswordHash
