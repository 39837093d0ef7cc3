#pragma once

// Generated inputs for the encoder and round-trip tests, the helpers that run
// the peer LHA tools and the project's command-line tools.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace updatebuild::test {

using Bytes = std::vector<std::uint8_t>;

// Words of German and English text with line breaks.
Bytes Text(std::size_t size, unsigned seed);
// Uniformly random bytes.
Bytes Random(std::size_t size, unsigned seed);
// Something like an executable: little-endian tables, random stretches, runs
// of one byte, copies of earlier data from near and far.
Bytes Binary(std::size_t size, unsigned seed);
// The parts one after the other.
Bytes Concat(std::initializer_list<Bytes> parts);
// Edits in the style of a new release: bytes changed in place, stretches
// inserted, deleted and moved, throughout the data.
Bytes Mutate(const Bytes& data, unsigned seed, int edits);

// The CRC-16 of LHA archives (polynomial 0xA001 reflected, preset 0).
std::uint16_t Crc16(const Bytes& data);

struct TLhaMember {
    std::string Name; // plain ASCII
    Bytes Original;
    Bytes Compressed; // raw -lh5- stream
};
// An LHA archive of level-0 headers, method -lh5-, closed by a 0 byte.
Bytes LhaArchive(const std::vector<TLhaMember>& members);

// Runs a program (no shell) with its standard output sent to outputFile and
// its standard error to errorFile when those are not empty; returns its exit
// status, or -1 when it did not exit.
int RunProgram(const std::vector<std::string>& args, const std::string& outputFile = "",
               const std::string& errorFile = "");

} // namespace updatebuild::test
