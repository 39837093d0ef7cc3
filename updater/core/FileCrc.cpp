/*
 * Computes a file's CRC-32 by table lookup, byte by byte, passing the running register through
 * Crc32Update once per chunk. Crc32Update neither presets nor complements the register, so a
 * direct caller must start with all ones and invert the final value, as FileCrc32 does.
 */
#include "FileCrc.h"

#include <QFile>

#include <array>
#include <vector>

namespace updater {

namespace {

std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        // For n = 128 seven shifts bring c down to 1, and the eighth step turns it into
        // 0xEDB88320.
        table[n] = c;
    }
    return table;
}

} // namespace

uint32_t Crc32Update(uint32_t crc, const unsigned char* data, std::size_t size) {
    static const std::array<uint32_t, 256> table = MakeTable();
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}

std::optional<uint32_t> FileCrc32(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Streamed in chunks: same result as reading the file whole, without holding it.
    std::vector<unsigned char> buffer(64 * 1024);
    uint32_t crc = 0xFFFFFFFFu;
    for (;;) {
        const qint64 n = file.read(reinterpret_cast<char*>(buffer.data()), qint64(buffer.size()));
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        crc = Crc32Update(crc, buffer.data(), std::size_t(n));
    }
    // A read of 0 bytes ends the loop, so a stop before the end with an error set is sorted out
    // here.
    if (!file.atEnd() && file.error() != QFileDevice::NoError)
        return std::nullopt;
    return ~crc;
}

} // namespace updater
