// Publisher signatures for update info and update files: pure Ed25519
// (RFC 8032, no prehash) over the exact bytes of a file.
//
// Text formats, all standard base64 with padding on one line (a trailing
// line break is accepted when reading):
//   key file   the 32-byte private seed
//   public key the 32-byte public key (updater.ini PublicKey, --public-key)
//   .sig file  the 64-byte signature
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct evp_md_ctx_st; // OpenSSL's EVP_MD_CTX

namespace signature {

// A .sig file is one line of 88 characters; more than this is no signature,
// and is not fetched or read further.
inline constexpr std::size_t kMaxSignatureTextBytes = 100;

using TSeed = std::array<std::uint8_t, 32>;
using TPublicKey = std::array<std::uint8_t, 32>;
using TSignature = std::array<std::uint8_t, 64>;

std::string Base64Encode(const std::uint8_t* data, std::size_t size);

template <std::size_t N> std::string Base64Encode(const std::array<std::uint8_t, N>& bytes) {
    return Base64Encode(bytes.data(), bytes.size());
}

// Strict: the base64 alphabet with padding, nothing else. One trailing "\n"
// or "\r\n" is allowed, since key and .sig files are one line of text.
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);

// Decodes base64 text of exactly N bytes; anything else is nullopt.
template <std::size_t N> std::optional<std::array<std::uint8_t, N>> Base64DecodeFixed(std::string_view text) {
    const std::optional<std::vector<std::uint8_t>> bytes = Base64Decode(text);
    if (!bytes || bytes->size() != N)
        return std::nullopt;
    std::array<std::uint8_t, N> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

inline std::optional<TSeed> ParseSeed(std::string_view text) {
    return Base64DecodeFixed<32>(text);
}
inline std::optional<TPublicKey> ParsePublicKey(std::string_view text) {
    return Base64DecodeFixed<32>(text);
}
inline std::optional<TSignature> ParseSignature(std::string_view text) {
    return Base64DecodeFixed<64>(text);
}

// A fresh seed from the system's random source; throws std::runtime_error
// when none is available.
TSeed GenerateSeed();

TPublicKey PublicKeyOf(const TSeed& seed);

TSignature Sign(const TSeed& seed, const std::uint8_t* data, std::size_t size);

// False for a wrong signature and for a public key that is not a valid point.
bool Verify(const TPublicKey& key, const std::uint8_t* data, std::size_t size, const TSignature& signature);

// SHA-256 of a stream of bytes, fed in pieces as they arrive.
using TDigest = std::array<std::uint8_t, 32>;

class TSha256 {
public:
    TSha256(); // throws std::runtime_error when libcrypto is missing
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;
    void Add(const std::uint8_t* data, std::size_t size);
    TDigest Finish(); // once

private:
    ::evp_md_ctx_st* m_context = nullptr;
};

// 64 lower-case hex digits, and back (only that spelling is read).
std::string HexText(const TDigest& digest);
std::optional<TDigest> ParseHexDigest(std::string_view text);

} // namespace signature
