// The texts of key files, public keys and .sig files: one line of standard
// base64. Every value has exactly one spelling, so whatever a reader accepts,
// written again, is the very text it read (less one trailing line break); and
// every value written is read back as itself. Signatures and keys made of
// arbitrary bytes are checked without a crash, and a signature made from the
// input verifies only for the bytes it was made for.
//
// Input: the text to read. For the signature checks, the input's first 32
// bytes also serve as a seed and as a public key, the next 64 as a signature,
// the rest as the signed data.
#include "Signature.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace signature;

namespace {

// The text a reader sees without its one permitted trailing line break.
std::string_view WithoutLineBreak(std::string_view text) {
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    else if (text.ends_with('\n'))
        text.remove_suffix(1);
    return text;
}

template <std::size_t N>
void CheckFixed(std::string_view text, const std::optional<std::array<std::uint8_t, N>>& value) {
    const std::optional<std::vector<std::uint8_t>> bytes = Base64Decode(text);
    // A fixed-size reader accepts exactly the texts of N bytes.
    if (value.has_value() != (bytes && bytes->size() == N))
        std::abort();
    if (value && Base64Encode(*value) != WithoutLineBreak(text))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Read, then written again: the same text.
    if (const std::optional<std::vector<std::uint8_t>> bytes = Base64Decode(text)) {
        if (Base64Encode(bytes->data(), bytes->size()) != WithoutLineBreak(text))
            std::abort();
    }
    CheckFixed(text, ParseSeed(text));
    CheckFixed(text, ParsePublicKey(text));
    CheckFixed(text, ParseSignature(text));

    // Written, then read: the same bytes, with each line ending a file may have.
    const std::string written = Base64Encode(data, size);
    for (const char* ending : {"", "\n", "\r\n"}) {
        const std::optional<std::vector<std::uint8_t>> back = Base64Decode(written + ending);
        if (!back || *back != std::vector<std::uint8_t>(data, data + size))
            std::abort();
    }
    // A second line break, or a blank, is no longer one line of base64.
    if (Base64Decode(written + "\n\n") || Base64Decode(written + " "))
        std::abort();

    if (size >= 96) {
        TPublicKey key{};
        TSignature sig{};
        std::copy_n(data, key.size(), key.begin());
        std::copy_n(data + 32, sig.size(), sig.begin());
        const std::uint8_t* message = data + 96;
        const std::size_t messageSize = size - 96;
        // Arbitrary bytes as key and signature: an answer, never a crash.
        (void)Verify(key, message, messageSize, sig);

        // The same bytes as a seed: its signature holds for the message, and
        // for no message with one bit changed.
        const TSeed seed = key;
        const TPublicKey own = PublicKeyOf(seed);
        const TSignature made = Sign(seed, message, messageSize);
        if (!Verify(own, message, messageSize, made))
            std::abort();
        if (messageSize > 0) {
            std::vector<std::uint8_t> changed(message, message + messageSize);
            changed[data[0] % messageSize] ^= static_cast<std::uint8_t>(1u << (data[1] % 8));
            if (Verify(own, changed.data(), changed.size(), made))
                std::abort();
        }
    }
    return 0;
}
