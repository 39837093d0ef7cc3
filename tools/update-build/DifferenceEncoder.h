#pragma once

// Difference bodies for changed entries: the new file rebuilt from the old one.
//
// A body is a sequence of records, each taking a consecutive block of the old
// file (at most 2 MiB) and giving a block of the new file (at most 2 MiB):
//   old block size (int32), block type (uint8)
//   type 0, literal record: L (int32; 0 ends the body), CRC-32 of the L bytes,
//     the L bytes
//   type 1, patch record: CRC-32 of the new block, CRC-32 of the old block,
//     literal area size A, command table size B (int32 each), A literal bytes,
//     B / 10 commands: count (uint16), old position, new position (int32,
//     1-based); the gap before each command's new position is filled from the
//     literal area, then count bytes are copied from the old block.
// A patch record can only copy from its own old block. The encoder therefore
// first lines the two files up and cuts both at places where they agree, so
// that an insertion or deletion early in the file leaves the later blocks
// paired with the old bytes they came from.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace updatebuild {

struct TDifferenceOptions {
    // Largest old block and new block per record, at most 2 MiB (the
    // reader's buffers). Records of 256 KiB come out smaller after
    // compression than records of 2 MiB: each chooses its own copies (see
    // EncodeDifference), and its literal area lies nearer to its commands.
    std::size_t MaxBlock = 256 * 1024;
};

// What a body holds, for the summary.
struct TDifferenceStats {
    std::size_t PatchRecords = 0;
    std::size_t LiteralRecords = 0; // without the end record
    std::size_t SparseRecords = 0;  // patch records that kept only the long copies
    std::uint64_t CopiedBytes = 0;
    std::uint64_t LiteralBytes = 0;
};

// The difference body that turns oldFile into newFile (without DiffSize and
// DiffCrc around it).
std::vector<std::uint8_t> EncodeDifference(const std::uint8_t* oldFile, std::size_t oldSize,
                                           const std::uint8_t* newFile, std::size_t newSize,
                                           const TDifferenceOptions& options = {}, TDifferenceStats* stats = nullptr);

// A body of literal records only: the new file as it is, a few bytes per block.
std::vector<std::uint8_t> LiteralDifference(const std::uint8_t* newFile, std::size_t newSize,
                                            const TDifferenceOptions& options = {});

} // namespace updatebuild
