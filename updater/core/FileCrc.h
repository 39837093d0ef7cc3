#pragma once
// Whole-file CRC-32 of the installed executable, the identity of the installed
// version: the CRC-32 of zlib and PKZIP (reflected polynomial 0xEDB88320, preset
// all ones, final complement); an empty file gives 0.
#include <QString>
#include <cstdint>
#include <optional>

namespace updater {

uint32_t Crc32Update(uint32_t crc, const unsigned char* data, std::size_t size);

// Empty when the file cannot be opened or read to its end.
std::optional<uint32_t> FileCrc32(const QString& path);

} // namespace updater
