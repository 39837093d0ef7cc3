/*
 * Writes binary differences between two byte strings, giving tests input for the patch code.
 * DifferenceWriter appends little-endian fields and whole records to Bytes, and MakeDifference
 * drives it. Old and new content are cut at the same offsets, and each pair of blocks becomes a
 * literal or a patch record, followed by one end record. Bytes are compared only at equal
 * positions, so shifted content is stored as literals unless it happens to match there.
 */
#include "DifferenceBuilder.h"

#include "Crc32.h"

#include <algorithm>

namespace lh5test {

void DifferenceWriter::UInt32(std::uint32_t v) {
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        Bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void DifferenceWriter::Int32(std::int32_t v) {
    UInt32(static_cast<std::uint32_t>(v));
}

void DifferenceWriter::UInt16(std::uint16_t v) {
    Bytes.push_back(static_cast<std::uint8_t>(v));
    Bytes.push_back(static_cast<std::uint8_t>(v >> 8));
}

void DifferenceWriter::Byte(std::uint8_t v) {
    Bytes.push_back(v);
}

void DifferenceWriter::Append(const std::vector<std::uint8_t>& bytes) {
    Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
}

void DifferenceWriter::LiteralRecord(std::int32_t oldBlockSize, const std::vector<std::uint8_t>& literal) {
    Int32(oldBlockSize);
    Byte(0);
    Int32(static_cast<std::int32_t>(literal.size()));
    // An empty literal ends after nine bytes, without a checksum. EndRecord relies on this form.
    if (literal.empty())
        return;
    UInt32(patch::Crc32(literal.data(), literal.size()));
    Append(literal);
}

void DifferenceWriter::EndRecord(std::int32_t oldBlockSize) {
    LiteralRecord(oldBlockSize, {});
}

void DifferenceWriter::PatchRecord(const std::vector<std::uint8_t>& oldBlock, const std::vector<std::uint8_t>& newBlock,
                                   const std::vector<std::uint8_t>& literalArea, const std::vector<Command>& commands) {
    Int32(static_cast<std::int32_t>(oldBlock.size()));
    Byte(1);
    UInt32(patch::Crc32(newBlock.data(), newBlock.size()));
    UInt32(patch::Crc32(oldBlock.data(), oldBlock.size()));
    Int32(static_cast<std::int32_t>(literalArea.size()));
    // A length in bytes, not a count: three commands give 30. The 10 must match the 2 + 4 + 4
    // bytes written per command below.
    Int32(static_cast<std::int32_t>(commands.size() * 10));
    Append(literalArea);
    for (const auto& c : commands) {
        UInt16(c.Count);
        Int32(c.OldPos);
        Int32(c.NewPos);
    }
}

std::vector<std::uint8_t> MakeDifference(const std::vector<std::uint8_t>& oldFile,
                                         const std::vector<std::uint8_t>& newFile, std::size_t blockSize,
                                         std::size_t literalEvery) {
    constexpr std::size_t MinRun = 8;
    DifferenceWriter w;
    // Rounds up, so sizes 10 and 14 with blockSize 4 give four blocks. blockSize must not be zero.
    const std::size_t blocks = (std::max(oldFile.size(), newFile.size()) + blockSize - 1) / blockSize;
    for (std::size_t k = 0; k < blocks; ++k) {
        const auto slice = [&](const std::vector<std::uint8_t>& f) {
            // Clamping gives an empty slice once the shorter file has ended.
            const std::size_t from = std::min(f.size(), k * blockSize);
            const std::size_t to = std::min(f.size(), from + blockSize);
            return std::vector<std::uint8_t>(f.begin() + static_cast<std::ptrdiff_t>(from),
                                             f.begin() + static_cast<std::ptrdiff_t>(to));
        };
        const std::vector<std::uint8_t> oldBlock = slice(oldFile);
        const std::vector<std::uint8_t> newBlock = slice(newFile);
        // With literalEvery 3, blocks 2, 5 and 8 are literal; 0 turns this off. An empty new block
        // must take the patch path, as an empty literal would look like an end record.
        if (literalEvery != 0 && k % literalEvery == literalEvery - 1 && !newBlock.empty()) {
            w.LiteralRecord(static_cast<std::int32_t>(oldBlock.size()), newBlock);
            continue;
        }
        std::vector<std::uint8_t> literal;
        std::vector<DifferenceWriter::Command> commands;
        std::size_t i = 0;
        std::size_t pendingLiteral = 0; // literal bytes since the last command
        while (i < newBlock.size()) {
            std::size_t run = 0;
            // A run stops at 0xFFFF because Count has 16 bits; the next pass picks up the rest.
            while (i + run < newBlock.size() && i + run < oldBlock.size() && newBlock[i + run] == oldBlock[i + run] &&
                   run < 0xFFFF)
                ++run;
            if (run >= MinRun) {
                // Positions count from 1 within the block. With five equal bytes, one different
                // and twenty equal, the first six become literals and the command is {20, 7, 7}.
                commands.push_back({static_cast<std::uint16_t>(run), static_cast<std::int32_t>(i + 1),
                                    static_cast<std::int32_t>(i + 1)});
                i += run;
                pendingLiteral = 0;
            } else {
                // Takes a short run whole, or the single differing byte when run is 0, so the loop
                // always advances.
                const std::size_t n = std::max<std::size_t>(run, 1);
                literal.insert(literal.end(), newBlock.begin() + static_cast<std::ptrdiff_t>(i),
                               newBlock.begin() + static_cast<std::ptrdiff_t>(i + n));
                i += n;
                pendingLiteral += n;
            }
        }
        // Literals after the last run have no command behind them, so a zero-length one marks the
        // block's end: for 29 new bytes its NewPos is 30.
        if (pendingLiteral > 0)
            commands.push_back({0, 1, static_cast<std::int32_t>(newBlock.size() + 1)});
        w.PatchRecord(oldBlock, newBlock, literal, commands);
    }
    w.EndRecord();
    return w.Bytes;
}

} // namespace lh5test
