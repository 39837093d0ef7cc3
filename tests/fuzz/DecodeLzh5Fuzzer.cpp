// Fuzzes DecodeLzh5 and holds it against the plain reference decoder: for any
// input both must write the same bytes and fail on the same inputs.

#include "Lh5ReferenceDecoder.h"
#include "Lzh5Decoder.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Outcome {
    std::vector<std::uint8_t> written;
    bool failed = false;
};

template <typename F> Outcome Run(F decode, const std::vector<std::uint8_t>& input) {
    patch::TMemoryStream source(input);
    patch::TMemoryStream dest;
    Outcome o;
    try {
        decode(source, dest);
    } catch (const patch::ELzh5Error&) {
        o.failed = true;
    }
    o.written = dest.Bytes();
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> input(data, data + size);
    // The first four bytes are the payload size; positive sizes are kept
    // below 256 KiB (four spans of the fast decoder, 32 chunks) so that one
    // input decodes in milliseconds.
    if (input.size() >= 4 && input[3] < 0x80) {
        input[2] &= 0x03;
        input[3] = 0;
    }
    const Outcome fast = Run(patch::DecodeLzh5, input);
    const Outcome reference = Run(lh5test::ReferenceDecodeLzh5, input);
    if (fast.failed != reference.failed || fast.written != reference.written)
        std::abort();
    return 0;
}
