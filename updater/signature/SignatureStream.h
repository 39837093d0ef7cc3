// Checking an Ed25519 signature over bytes that arrive in pieces, so that a
// file of any size is checked with a few hundred bytes of state: while it is
// downloaded, or while it is copied.
//
// Pure Ed25519 (RFC 8032, 5.1.7) hashes R || A || message with SHA-512 and
// then checks [S]B = R + [k]A. Only the hash depends on the message, so it is
// taken block by block; the curve arithmetic runs once at the end, on
// libsodium's Ed25519 group operations (OpenSSL 3.0 checks pure Ed25519 over
// one buffer only). The equation is checked as OpenSSL does, by encoding
// [S]B - [k]A and comparing it with R byte for byte; S must be below the group
// order, and a public key outside the main subgroup is refused.
#pragma once

#include "Signature.h"

#include <array>
#include <cstdint>

namespace signature {

class TSignatureStream {
public:
    TSignatureStream(const TPublicKey& key, const TSignature& signature);
    TSignatureStream(const TSignatureStream&) = delete;
    TSignatureStream& operator=(const TSignatureStream&) = delete;
    void Add(const std::uint8_t* data, std::size_t size);
    // True when the signature holds for everything added; once.
    bool Finish();

private:
    TPublicKey m_key;
    TSignature m_signature;
    // libsodium's crypto_hash_sha512_state: 64-bit state words, counters and
    // a 128-byte block (208 bytes), kept opaque here.
    alignas(8) std::array<std::uint8_t, 256> m_hash{};
};

} // namespace signature
