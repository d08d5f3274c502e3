/*
 * Converts between Windows-1252 bytes and UTF-16 with one table for both directions: decode
 * indexes it by byte, byteFor searches it for encode. Its 32 entries are distinct, so no two bytes
 * decode to the same character.
 */
#include "Windows1252.h"

namespace {

// 0x80-0x9F; the unassigned bytes map to themselves.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};

std::optional<char> byteFor(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    // U+0081 finds itself at index 1 and gives byte 0x81, but U+0080 has no byte, because slot 0
    // holds the euro sign.
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == c)
            return char(0x80 + i);
    }
    return std::nullopt;
}

} // namespace

namespace Windows1252 {

QString decode(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char b : bytes) {
        // Where char is signed, byte 0x80 reads as -128 and would miss the table.
        const auto u = static_cast<unsigned char>(b);
        text += QChar(u >= 0x80 && u < 0xA0 ? kHigh[u - 0x80] : char16_t(u));
    }
    return text;
}

std::optional<QByteArray> encode(QStringView text, QString *unencodable)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto byte = byteFor(text.at(i).unicode());
        if (!byte) {
            if (unencodable) {
                const bool pair =
                    text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
                *unencodable = text.mid(i, pair ? 2 : 1).toString();
            }
            return std::nullopt;
        }
        bytes += *byte;
    }
    return bytes;
}

} // namespace Windows1252
