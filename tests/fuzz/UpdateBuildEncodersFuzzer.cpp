// Fuzzes update-build's encoders in a round trip: whatever the input, the
// patch engine must decode the -lh5- stream, and apply the difference body,
// to exactly the bytes that went in.
//
// Input: 1 byte mode. Mode bit 0 set: the rest is compressed and decoded.
// Otherwise 1 byte block size b, 2 bytes old file size n (little-endian), n
// old bytes, the rest is the new file; the difference is made with blocks of
// at most 16 * (b + 1) bytes, so that inputs of a few hundred bytes already
// span several blocks.

#include "Difference.h"
#include "DifferenceEncoder.h"
#include "Lh5Encoder.h"
#include "Lzh5Decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void RoundTripLh5(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> stream = updatebuild::EncodeLh5(data, size);
    std::vector<std::uint8_t> source(4);
    for (int k = 0; k < 4; ++k)
        source[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(size >> (8 * k));
    source.insert(source.end(), stream.begin(), stream.end());
    patch::TMemoryStream src(std::move(source));
    patch::TMemoryStream dst;
    patch::DecodeLzh5(src, dst);
    if (dst.Bytes() != std::vector<std::uint8_t>(data, data + size))
        std::abort();
}

void RoundTripDifference(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return;
    updatebuild::TDifferenceOptions options;
    options.MaxBlock = 16 * (std::size_t{data[0]} + 1);
    const std::size_t n = std::min<std::size_t>(data[1] | (data[2] << 8), size - 3);
    const std::vector<std::uint8_t> oldFile(data + 3, data + 3 + n);
    const std::vector<std::uint8_t> newFile(data + 3 + n, data + size);
    patch::TMemoryStream diff(
        updatebuild::EncodeDifference(oldFile.data(), oldFile.size(), newFile.data(), newFile.size(), options));
    patch::TMemoryStream oldStream(oldFile);
    patch::TMemoryStream newStream;
    patch::ApplyDifference(diff, oldStream, newStream);
    if (newStream.Bytes() != newFile)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    if (data[0] & 1)
        RoundTripLh5(data + 1, size - 1);
    else
        RoundTripDifference(data + 1, size - 1);
    return 0;
}
