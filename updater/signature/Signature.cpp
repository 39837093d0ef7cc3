#include "Signature.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace signature {

namespace {

struct TKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TContext = std::unique_ptr<EVP_MD_CTX, TContextFree>;

TKey PrivateKey(const TSeed& seed) {
    TKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    if (!key)
        throw std::runtime_error("Ed25519-Schlüssel nicht verwendbar");
    return key;
}

bool IsBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

std::string Base64Encode(const std::uint8_t* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text) {
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    else if (text.ends_with('\n'))
        text.remove_suffix(1);
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && text.size() > padding && text[text.size() - 1 - padding] == '=')
        ++padding;
    if (!std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding), IsBase64Character))
        return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    if (text.empty())
        return out;
    const int decoded =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (decoded < 0)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(decoded) - padding);
    // Only the canonical spelling: the bits after the last byte must be zero,
    // so that one value has one text.
    if (Base64Encode(out.data(), out.size()) != text)
        return std::nullopt;
    return out;
}

TSeed GenerateSeed() {
    TSeed seed{};
    if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1)
        throw std::runtime_error("keine Zufallszahlen verfügbar");
    return seed;
}

TPublicKey PublicKeyOf(const TSeed& seed) {
    const TKey key = PrivateKey(seed);
    TPublicKey out{};
    std::size_t size = out.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), out.data(), &size) != 1 || size != out.size())
        throw std::runtime_error("öffentlicher Schlüssel nicht ableitbar");
    return out;
}

TSignature Sign(const TSeed& seed, const std::uint8_t* data, std::size_t size) {
    const TKey key = PrivateKey(seed);
    const TContext context(EVP_MD_CTX_new());
    TSignature out{};
    std::size_t length = out.size();
    // A null digest selects pure Ed25519: the message is hashed inside the
    // signature scheme, not before it.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), out.data(), &length, data, size) != 1 || length != out.size())
        throw std::runtime_error("Signieren fehlgeschlagen");
    return out;
}

bool Verify(const TPublicKey& key, const std::uint8_t* data, std::size_t size, const TSignature& signature) {
    const TKey publicKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    const TContext context(EVP_MD_CTX_new());
    if (!publicKey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), data, size) == 1;
}

} // namespace signature
