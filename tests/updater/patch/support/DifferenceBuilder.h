#pragma once

// Difference bodies for tests and benchmarks. Not an optimal differ: block k
// of the new file is rebuilt from block k of the old file, copying the runs of
// bytes that are equal at the same offset and sending the rest as literal
// bytes; that is enough for files with scattered changes in place, and still
// correct (if large) after insertions or deletions.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lh5test {

// Little-endian building blocks of a body.
class DifferenceWriter {
public:
    void Int32(std::int32_t v);
    void UInt32(std::uint32_t v);
    void UInt16(std::uint16_t v);
    void Byte(std::uint8_t v);
    void Append(const std::vector<std::uint8_t>& bytes);
    // A literal record; L = 0 ends the body.
    void LiteralRecord(std::int32_t oldBlockSize, const std::vector<std::uint8_t>& literal);
    void EndRecord(std::int32_t oldBlockSize = 0);
    struct Command {
        std::uint16_t Count;
        std::int32_t OldPos; // 1-based
        std::int32_t NewPos; // 1-based
    };
    // A patch record with CRCs computed from the given blocks.
    void PatchRecord(const std::vector<std::uint8_t>& oldBlock, const std::vector<std::uint8_t>& newBlock,
                     const std::vector<std::uint8_t>& literalArea, const std::vector<Command>& commands);
    std::vector<std::uint8_t> Bytes;
};

// Literal records for every literalEvery-th block (0 = never), patch records otherwise.
std::vector<std::uint8_t> MakeDifference(const std::vector<std::uint8_t>& oldFile,
                                         const std::vector<std::uint8_t>& newFile, std::size_t blockSize,
                                         std::size_t literalEvery = 0);

} // namespace lh5test
