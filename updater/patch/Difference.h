#pragma once

// Binary difference data of changed files. A difference body is a sequence of
// records, one per consecutive block of the old file:
//
//   old block size  int32   bytes this record takes from the old file
//   block type      uint8   0 = literal record, 1 = patch record
//
// literal record: L (int32; 0 ends the body), literal CRC (uint32, when L != 0),
//                 L bytes written to the new file as they are
// patch record:   new block CRC (uint32), old block CRC (uint32), literal area
//                 size A (int32), command table size B (int32), A literal bytes,
//                 B div 10 copy commands of 10 bytes:
//                 count (uint16), old position (int32, 1-based),
//                 new position (int32, 1-based)
//
// All integers are little-endian. Every block, literal area and command table
// is at most 2 MiB.

#include "Stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace patch {

inline constexpr std::size_t DifferenceBufferSize = 2 * 1024 * 1024;

// A fixed buffer of DifferenceBufferSize bytes. Its bytes start undefined:
// only what was read or built into it is ever used.
class TDifferenceBuffer {
public:
    TDifferenceBuffer() : FData(new std::uint8_t[DifferenceBufferSize]) {}
    std::uint8_t* data() { return FData.get(); }
    const std::uint8_t* data() const { return FData.get(); }
    static constexpr std::size_t size() { return DifferenceBufferSize; }
    std::uint8_t* begin() { return data(); }
    std::uint8_t* end() { return data() + size(); }
    std::uint8_t& operator[](std::size_t i) { return FData[i]; }

private:
    std::unique_ptr<std::uint8_t[]> FData;
};

// The four fixed buffers of one ApplyDifference call.
struct TDifferenceBuffers {
    TDifferenceBuffer OldBlock; // the old block of the current record
    TDifferenceBuffer Literal;  // literal bytes or literal area
    TDifferenceBuffer Commands; // command table
    TDifferenceBuffer NewBlock; // the block being rebuilt
};

// Rebuilds New from Old and the difference body in Diff (each positioned where
// reading or writing starts, normally 0). Every failure raises
// Exception("CRC Error"): invalid or damaged data, an old file that does not
// match, a body or old file that cannot be read, a new file that does not take
// a block. Nothing of a failing record is written.
//
// OldSum and NewSum, when given, receive every byte read from Old and written
// to New, in order: the CRC-32 each record checks anyway is appended instead of
// a second pass over its bytes, and the old block of a literal record is read
// and summed instead of skipped. A caller gets both files' CRC-32 from them.
// Bytes of a record that fails are in OldSum as far as they were read.
// Buffers, when given, are used instead of four allocated for this call, so
// that a caller applying many bodies keeps one set.
struct TCrcSum;
void ApplyDifference(TStream& Diff, TStream& Old, TStream& New, TCrcSum* OldSum = nullptr, TCrcSum* NewSum = nullptr,
                     TDifferenceBuffers* Buffers = nullptr);

// The inner step of a patch record: reads A, B, the literal area and the
// command table from Diff and assembles the new block in Buffers.NewBlock from
// the first OldBlockSize bytes of Buffers.OldBlock. Returns the rebuilt
// block's length. Raises Exception("CRC Error") for any size, gap or position
// outside its buffer, before the buffer is touched.
std::size_t RebuildBlock(TStream& Diff, TDifferenceBuffers& Buffers, std::size_t OldBlockSize);

} // namespace patch
