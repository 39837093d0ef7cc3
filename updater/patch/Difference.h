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
#include <vector>

namespace patch {

inline constexpr std::size_t DifferenceBufferSize = 2 * 1024 * 1024;

// The four fixed buffers of one ApplyDifference call.
struct TDifferenceBuffers {
    TDifferenceBuffers();
    std::vector<std::uint8_t> OldBlock; // the old block of the current record
    std::vector<std::uint8_t> Literal;  // literal bytes or literal area
    std::vector<std::uint8_t> Commands; // command table
    std::vector<std::uint8_t> NewBlock; // the block being rebuilt
};

// Rebuilds New from Old and the difference body in Diff (each positioned where
// reading or writing starts, normally 0). Invalid or damaged data, and an old
// file that does not match, raise Exception("CRC Error"); nothing of the
// failing record is written. A failing write to New raises EWriteError.
void ApplyDifference(TStream& Diff, TStream& Old, TStream& New);

// The inner step of a patch record: reads A, B, the literal area and the
// command table from Diff and assembles the new block in Buffers.NewBlock from
// the first OldBlockSize bytes of Buffers.OldBlock. Returns the rebuilt
// block's length. Raises Exception("CRC Error") for any size, gap or position
// outside its buffer, before the buffer is touched.
std::size_t RebuildBlock(TStream& Diff, TDifferenceBuffers& Buffers, std::size_t OldBlockSize);

} // namespace patch
