/*
 * Converts text to and from length-prefixed Windows-1252 fields; StoredForm repeats the encode,
 * cut and decode of a write and read without needing a buffer.
 */
#include "ShortString.h"

#include "Windows1252.h"

#include <algorithm>
#include <cstring>

namespace shortstring {

QString read(const std::uint8_t* p, int maxLen) {
    const int len = std::min<int>(p[0], maxLen);
    return cp1252::decode(QByteArrayView(reinterpret_cast<const char*>(p + 1), len));
}

void write(std::uint8_t* p, int maxLen, const QString& text) {
    // The cut counts encoded bytes, so a surrogate pair, encoded as one '?', takes one place.
    const QByteArray bytes = cp1252::encode(text).left(maxLen);
    std::memset(p, 0, static_cast<std::size_t>(maxLen) + 1);
    p[0] = static_cast<std::uint8_t>(bytes.size());
    std::memcpy(p + 1, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString StoredForm(const QString& text, int maxLen) {
    return cp1252::decode(cp1252::encode(text).left(maxLen));
}

} // namespace shortstring
