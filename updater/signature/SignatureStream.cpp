/*
 * Checks an Ed25519 signature over a message that arrives in pieces. The constructor starts a
 * SHA-512 hash with the first half of the signature and the public key, Add() appends the message
 * in order, and Finish() closes the hash and does the curve arithmetic once. The hash state lives
 * in the object's raw byte storage, so Finish() ends its use.
 */
#include "SignatureStream.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace signature {

namespace {

static_assert(sizeof(crypto_hash_sha512_state) <= 256, "room for libsodium's SHA-512 state");

// The cast relies on the size checked above and on the 8-byte alignment that the header gives
// m_hash.
crypto_hash_sha512_state* HashState(std::array<std::uint8_t, 256>& storage) {
    return reinterpret_cast<crypto_hash_sha512_state*>(storage.data());
}

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                     0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// True when the little-endian number s is below L.
bool BelowOrder(const std::uint8_t* s) {
    // Starts at the most significant byte; the first differing byte decides. With s[31] = 0x0f the
    // answer is true at once. A number equal to L falls through to false.
    for (int i = 31; i >= 0; --i) {
        if (s[i] != kOrder[i])
            return s[i] < kOrder[i];
    }
    return false;
}

} // namespace

TSignatureStream::TSignatureStream(const TPublicKey& key, const TSignature& signature)
    : m_key(key), m_signature(signature) {
    // sodium_init returns 1 when it has run before, so only a negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium nicht verfügbar");
    crypto_hash_sha512_init(HashState(m_hash));
    crypto_hash_sha512_update(HashState(m_hash), m_signature.data(), 32); // R
    crypto_hash_sha512_update(HashState(m_hash), m_key.data(), m_key.size());
}

void TSignatureStream::Add(const std::uint8_t* data, std::size_t size) {
    if (size > 0)
        crypto_hash_sha512_update(HashState(m_hash), data, size);
}

bool TSignatureStream::Finish() {
    std::uint8_t digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512_final(HashState(m_hash), digest);
    const std::uint8_t* r = m_signature.data();
    const std::uint8_t* s = m_signature.data() + 32;
    // Adding L to S would not change [S]B, so without the bound a second signature would pass for
    // the same message.
    if (!BelowOrder(s) || crypto_core_ed25519_is_valid_point(m_key.data()) != 1)
        return false;
    std::uint8_t k[crypto_core_ed25519_SCALARBYTES];
    // Brings the 64-byte hash below L, as the 32-byte scalar k. The multiplications below are the
    // "noclamp" ones because clamping would alter bits of S and k and break the equation.
    crypto_core_ed25519_scalar_reduce(k, digest);
    std::uint8_t sb[crypto_core_ed25519_BYTES];
    std::uint8_t ka[crypto_core_ed25519_BYTES];
    std::uint8_t rCheck[crypto_core_ed25519_BYTES];
    // Both refuse a zero scalar or a result at infinity: no genuine signature has them.
    if (crypto_scalarmult_ed25519_base_noclamp(sb, s) != 0 ||
        crypto_scalarmult_ed25519_noclamp(ka, k, m_key.data()) != 0 || crypto_core_ed25519_sub(rCheck, sb, ka) != 0)
        return false;
    return std::memcmp(rCheck, r, sizeof rCheck) == 0;
}

} // namespace signature
