// Fuzzes ApplyDifference and RebuildBlock on bodies from outside. Any failure
// must be the "CRC Error" exception; nothing may read or write out of bounds.
//
// Input: 1 byte mode, 2 bytes old file size n (little-endian), n old bytes,
// then the body. Mode bit 0 runs RebuildBlock directly on the old bytes as the
// old block, which reaches the command checks without the old block's CRC.

#include "Difference.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const std::uint8_t mode = data[0];
    const std::size_t n = std::min<std::size_t>(data[1] | (data[2] << 8), size - 3);
    const std::vector<std::uint8_t> old(data + 3, data + 3 + n);
    const std::vector<std::uint8_t> body(data + 3 + n, data + size);

    patch::TMemoryStream diff(body);
    try {
        if (mode & 1) {
            // One set of buffers for all inputs: fresh 8 MiB per input is
            // what makes the other mode slow under the sanitizers.
            static patch::TDifferenceBuffers buffers;
            std::copy(old.begin(), old.end(), buffers.OldBlock.begin());
            const std::size_t rebuilt = patch::RebuildBlock(diff, buffers, old.size());
            if (rebuilt > patch::DifferenceBufferSize)
                std::abort();
        } else {
            patch::TMemoryStream oldFile(old);
            patch::TMemoryStream newFile;
            patch::ApplyDifference(diff, oldFile, newFile);
        }
    } catch (const patch::Exception& e) {
        if (e.Message() != "CRC Error")
            std::abort();
    }
    return 0;
}
