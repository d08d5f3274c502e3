#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// The 8-bit code page of files that stations on other sites write and read
// (Windows-1252). Qt's converters do not offer it: it is Latin-1 except for
// 0x80-0x9F, where it holds the euro sign, typographic quotes, dashes and a
// few letters (Š, Œ, Ž, Ÿ ...).
namespace Windows1252 {

// Every byte decodes. The five bytes the code page leaves unassigned (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same value,
// as Windows itself decodes them, so they survive a decode and encode.
QString decode(QByteArrayView bytes);

// The bytes of the text, or nothing when a character has no byte in the code
// page; `unencodable` then receives the first such character (a whole
// surrogate pair for a character beyond the 16-bit range).
std::optional<QByteArray> encode(QStringView text, QString *unencodable = nullptr);

} // namespace Windows1252
