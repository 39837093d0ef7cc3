#pragma once

// CRC-32 as zlib and PKZIP compute it: reflected polynomial 0xEDB88320,
// register preset to 0xFFFFFFFF, final complement. The routines here work on
// the register itself; the CRC-32 of a buffer is
//     ~UpdateCrc32(0xFFFFFFFF, Buffer, Count)
// which equals zlib's crc32(0, Buffer, Count).

#include <cstddef>
#include <cstdint>

namespace patch {

class TStream;

// Runs the register Crc over Count bytes of Buffer and returns the register
// (not complemented). Count 0 returns Crc unchanged.
std::uint32_t UpdateCrc32(std::uint32_t Crc, const void* Buffer, std::size_t Count);

// The complete CRC-32 of a buffer (0 for no bytes).
std::uint32_t Crc32(const void* Buffer, std::size_t Count);

// The CRC-32 of A followed by B, from the CRC-32 of A, the CRC-32 of B and
// B's length; no byte is read again.
std::uint32_t Crc32Combine(std::uint32_t CrcA, std::uint32_t CrcB, std::uint64_t LengthB);

// The CRC-32 and length of bytes that arrive in pieces: as bytes, or as a
// piece whose CRC-32 is already known (a checked block), which then costs a few
// multiplications instead of a pass over its bytes.
struct TCrcSum {
    std::uint32_t Crc = 0; // of no bytes
    std::uint64_t Count = 0;

    void Add(const void* Buffer, std::size_t Size) {
        Crc = ~UpdateCrc32(~Crc, Buffer, Size);
        Count += Size;
    }
    void Append(std::uint32_t PieceCrc, std::uint64_t PieceSize) {
        Crc = Crc32Combine(Crc, PieceCrc, PieceSize);
        Count += PieceSize;
    }
};

// CRC-32 of every byte from Stream's position to its end, read in chunks of
// 65520 bytes. The position is put back afterwards, also when a read raises.
std::uint32_t StreamCrc(TStream& Stream);

// The implementations behind UpdateCrc32, exposed so that tests and
// benchmarks can hold them against each other. UpdateCrc32 picks the 512-bit
// carry-less multiply one when the CPU has VPCLMULQDQ and AVX-512, else the
// 128-bit one when it has PCLMULQDQ and SSE4.1.
namespace crc32_impl {
std::uint32_t UpdatePortable(std::uint32_t Crc, const void* Buffer, std::size_t Count);
bool HasClmul();
// Only call when HasClmul() is true.
std::uint32_t UpdateClmul(std::uint32_t Crc, const void* Buffer, std::size_t Count);
bool HasVpclmul();
// Only call when HasVpclmul() is true.
std::uint32_t UpdateVpclmul(std::uint32_t Crc, const void* Buffer, std::size_t Count);
} // namespace crc32_impl

} // namespace patch
