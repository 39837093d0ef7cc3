#pragma once
// Little-endian field access for the binary files (tariff files, connection log, update files).
// Every record is read and written field by field at its offset through these
// helpers, never by copying a struct, so the files look the same on every host.

#include <bit>
#include <cstdint>

namespace common {

namespace le {

inline std::uint16_t readU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t readU64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(readU32(p)) | (static_cast<std::uint64_t>(readU32(p + 4)) << 32);
}

inline std::int32_t readI32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(readU32(p));
}

// IEEE 754 binary64, stored little-endian (Delphi's Double and TDateTime).
inline double readF64(const std::uint8_t* p) {
    return std::bit_cast<double>(readU64(p));
}

inline void writeU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void writeU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void writeU64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void writeI32(std::uint8_t* p, std::int32_t v) {
    writeU32(p, static_cast<std::uint32_t>(v));
}

inline void writeF64(std::uint8_t* p, double v) {
    writeU64(p, std::bit_cast<std::uint64_t>(v));
}

} // namespace le

} // namespace common
