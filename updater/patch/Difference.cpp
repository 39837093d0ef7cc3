#include "Difference.h"

#include "Crc32.h"
#include "LittleEndian.h"

#include <cstring>

namespace patch {

namespace {

constexpr std::int64_t Limit = static_cast<std::int64_t>(DifferenceBufferSize);

// Every failure of a difference body is reported alike: the caller only needs
// to know that the file cannot be rebuilt.
[[noreturn]] void Fail() {
    throw Exception("CRC Error");
}

void ReadExactly(TStream& diff, void* buffer, std::int64_t count) {
    if (count > 0 && diff.Read(buffer, count) != count)
        Fail();
}

std::int32_t ReadInt(TStream& diff) {
    std::uint8_t b[4];
    ReadExactly(diff, b, 4);
    return common::le::readI32(b);
}

std::uint32_t ReadCrc(TStream& diff) {
    std::uint8_t b[4];
    ReadExactly(diff, b, 4);
    return common::le::readU32(b);
}

// A size field of a body: 0 to 2 MiB.
std::int64_t ReadSize(TStream& diff) {
    const std::int64_t n = ReadInt(diff);
    if (n < 0 || n > Limit)
        Fail();
    return n;
}

// Reads the old block of a record; with a sum, its CRC-32 is taken (and
// returned) as it is added, so that the record's check costs nothing more.
struct TOldReader {
    TStream& File;
    TCrcSum* Sum;

    std::int64_t Read(std::uint8_t* buffer, std::int64_t count, std::uint32_t& crc) {
        const std::int64_t n = File.Read(buffer, count);
        crc = Crc32(buffer, static_cast<std::size_t>(n));
        if (Sum)
            Sum->Append(crc, static_cast<std::uint64_t>(n));
        return n;
    }
};

void Apply(TStream& diff, TStream& oldFile, TStream& newFile, TDifferenceBuffers& buffers, TCrcSum* oldSum,
           TCrcSum* newSum) {
    TOldReader old{oldFile, oldSum};
    const auto write = [&](const std::uint8_t* data, std::int64_t size, std::uint32_t crc) {
        newFile.WriteBuffer(data, size);
        if (newSum)
            newSum->Append(crc, static_cast<std::uint64_t>(size));
    };
    for (;;) {
        const std::int64_t oldSize = ReadSize(diff);
        std::uint8_t type = 0;
        ReadExactly(diff, &type, 1);
        if (type == 0) {
            // The old block of a literal record is not used; it only advances
            // the old file (and is summed when the caller wants the old CRC).
            if (oldSum) {
                std::uint32_t ignored = 0;
                old.Read(buffers.OldBlock.data(), oldSize, ignored);
            } else {
                oldFile.Seek(oldSize, TSeekOrigin::soCurrent);
            }
            const std::int64_t literalSize = ReadSize(diff);
            if (literalSize == 0)
                return;
            const std::uint32_t literalCrc = ReadCrc(diff);
            ReadExactly(diff, buffers.Literal.data(), literalSize);
            if (Crc32(buffers.Literal.data(), static_cast<std::size_t>(literalSize)) != literalCrc)
                Fail();
            write(buffers.Literal.data(), literalSize, literalCrc);
        } else if (type == 1) {
            // An old file that ends inside the block cannot match the block's CRC.
            std::uint32_t oldBlockCrc = 0;
            if (old.Read(buffers.OldBlock.data(), oldSize, oldBlockCrc) != oldSize)
                Fail();
            const std::uint32_t newCrc = ReadCrc(diff);
            const std::uint32_t oldCrc = ReadCrc(diff);
            if (oldBlockCrc != oldCrc)
                Fail();
            const std::size_t newSize = RebuildBlock(diff, buffers, static_cast<std::size_t>(oldSize));
            if (Crc32(buffers.NewBlock.data(), newSize) != newCrc)
                Fail();
            write(buffers.NewBlock.data(), static_cast<std::int64_t>(newSize), newCrc);
        } else {
            Fail();
        }
    }
}

} // namespace

void ApplyDifference(TStream& Diff, TStream& Old, TStream& New, TCrcSum* OldSum, TCrcSum* NewSum,
                     TDifferenceBuffers* Buffers) {
    std::unique_ptr<TDifferenceBuffers> own;
    if (!Buffers) {
        own = std::make_unique<TDifferenceBuffers>();
        Buffers = own.get();
    }
    try {
        Apply(Diff, Old, New, *Buffers, OldSum, NewSum);
    } catch (const EStreamError&) {
        // A body or old file that cannot be read, or a new file that does not take the block.
        Fail();
    }
}

std::size_t RebuildBlock(TStream& Diff, TDifferenceBuffers& Buffers, std::size_t OldBlockSize) {
    if (OldBlockSize > DifferenceBufferSize)
        Fail();
    const std::int64_t literalSize = ReadSize(Diff);
    const std::int64_t tableSize = ReadSize(Diff);
    ReadExactly(Diff, Buffers.Literal.data(), literalSize);
    ReadExactly(Diff, Buffers.Commands.data(), tableSize);

    const auto oldSize = static_cast<std::int64_t>(OldBlockSize);
    const std::uint8_t* command = Buffers.Commands.data();
    const std::uint8_t* const tableEnd = command + (tableSize / 10) * 10;
    // 0-based output and literal positions; the commands count from 1.
    std::int64_t out = 0;
    std::int64_t literal = 0;
    for (; command < tableEnd; command += 10) {
        const std::int64_t count = common::le::readU16(command);
        const std::int64_t oldPos = static_cast<std::int64_t>(common::le::readI32(command + 2)) - 1;
        const std::int64_t newPos = static_cast<std::int64_t>(common::le::readI32(command + 6)) - 1;

        // Literal bytes fill the gap up to the command's new position.
        const std::int64_t gap = newPos - out;
        if (gap < 0 || gap > literalSize - literal || gap > Limit - out)
            Fail();
        if (gap > 0) {
            std::memcpy(Buffers.NewBlock.data() + out, Buffers.Literal.data() + literal, static_cast<std::size_t>(gap));
            literal += gap;
            out += gap;
        }

        if (count > 0) {
            if (oldPos < 0 || oldPos > oldSize - count || count > Limit - out)
                Fail();
            std::memcpy(Buffers.NewBlock.data() + out, Buffers.OldBlock.data() + oldPos,
                        static_cast<std::size_t>(count));
            out += count;
        }
    }
    return static_cast<std::size_t>(out);
}

} // namespace patch
