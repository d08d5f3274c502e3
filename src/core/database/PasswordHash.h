#pragma once

#include <QString>

// The administrator password is kept as a salted PBKDF2-SHA256 hash of its
// lower-cased text, so the comparison stays case-insensitive while the text
// itself is stored nowhere. Form: "pbkdf2-sha256$<iterations>$<salt>$<hash>"
// with salt and hash in Base64.
namespace PasswordHash {

QString make(const QString &password);
bool verify(const QString &password, const QString &stored);

} // namespace PasswordHash
