/*
 * Signs and verifies byte buffers with Ed25519, computes SHA-256 over data fed in pieces, draws
 * new seeds, and converts keys, signatures and digests to and from text. Each key, signature and
 * hash operation reaches OpenSSL through the function table that LibCrypto() fills on first use,
 * so each of them can throw std::runtime_error when the library cannot be loaded. The base64 and
 * hex conversions and GenerateSeed() need no library. Both text readers accept exactly one
 * spelling per value and answer nothing for any other.
 */
#include "Signature.h"

#include <openssl/evp.h>

#include <dlfcn.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>

namespace signature {

namespace {

// libcrypto is loaded on the first signature operation, not at program start:
// the dynamic linker's relocations of the library cost update-apply about 7 ms
// on every run, including the many that check no signature. The declarations
// of <openssl/evp.h> give each function's type, so a changed signature in a
// newer OpenSSL fails to compile instead of being called wrongly.
struct TLibCrypto {
    decltype(&EVP_PKEY_new_raw_private_key) NewRawPrivateKey = nullptr;
    decltype(&EVP_PKEY_new_raw_public_key) NewRawPublicKey = nullptr;
    decltype(&EVP_PKEY_get_raw_public_key) GetRawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) KeyFree = nullptr;
    decltype(&EVP_MD_CTX_new) ContextNew = nullptr;
    decltype(&EVP_MD_CTX_free) ContextFree = nullptr;
    decltype(&EVP_DigestSignInit) DigestSignInit = nullptr;
    decltype(&EVP_DigestSign) DigestSign = nullptr;
    decltype(&EVP_DigestVerifyInit) DigestVerifyInit = nullptr;
    decltype(&EVP_DigestVerify) DigestVerify = nullptr;
    decltype(&EVP_sha256) Sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) DigestInit = nullptr;
    decltype(&EVP_DigestUpdate) DigestUpdate = nullptr;
    decltype(&EVP_DigestFinal_ex) DigestFinal = nullptr;
};

// Looks up one symbol and stores it with the type of the target member. A missing symbol leaves a
// null pointer and gives false, which ends the && chain in LibCrypto() at that name.
template <typename F> bool Resolve(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// Loaded once, thread-safe, and never unloaded; throws when the library or one
// of its functions is missing.
const TLibCrypto& LibCrypto() {
    // The lambda reports failure as null instead of throwing, because a static whose initialiser
    // throws is initialised again on the next call. This way a failed load is remembered and each
    // later call throws at once.
    static const TLibCrypto* const loaded = []() -> const TLibCrypto* {
        // RTLD_NOW binds the library's own symbols here, so an unusable library fails at this
        // point and not in the middle of a signature. RTLD_LOCAL keeps its symbols out of the
        // lookup of other libraries.
        void* library = dlopen(ORVELTA_LIBCRYPTO_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        auto* crypto = new TLibCrypto;
        if (Resolve(library, "EVP_PKEY_new_raw_private_key", crypto->NewRawPrivateKey) &&
            Resolve(library, "EVP_PKEY_new_raw_public_key", crypto->NewRawPublicKey) &&
            Resolve(library, "EVP_PKEY_get_raw_public_key", crypto->GetRawPublicKey) &&
            Resolve(library, "EVP_PKEY_free", crypto->KeyFree) &&
            Resolve(library, "EVP_MD_CTX_new", crypto->ContextNew) &&
            Resolve(library, "EVP_MD_CTX_free", crypto->ContextFree) &&
            Resolve(library, "EVP_DigestSignInit", crypto->DigestSignInit) &&
            Resolve(library, "EVP_DigestSign", crypto->DigestSign) &&
            Resolve(library, "EVP_DigestVerifyInit", crypto->DigestVerifyInit) &&
            Resolve(library, "EVP_DigestVerify", crypto->DigestVerify) &&
            Resolve(library, "EVP_sha256", crypto->Sha256) &&
            Resolve(library, "EVP_DigestInit_ex", crypto->DigestInit) &&
            Resolve(library, "EVP_DigestUpdate", crypto->DigestUpdate) &&
            Resolve(library, "EVP_DigestFinal_ex", crypto->DigestFinal))
            return crypto;
        delete crypto;
        return nullptr;
    }();
    if (loaded == nullptr)
        throw std::runtime_error("Signaturen können nicht geprüft werden: " ORVELTA_LIBCRYPTO_SONAME
                                 " (OpenSSL) fehlt oder ist unvollständig");
    return *loaded;
}

// unique_ptr calls this only for a non-null key, and such a key exists only after LibCrypto() has
// succeeded, so the call cannot throw during destruction.
struct TKeyFree {
    void operator()(EVP_PKEY* key) const { LibCrypto().KeyFree(key); }
};
struct TContextFree {
    void operator()(EVP_MD_CTX* context) const { LibCrypto().ContextFree(context); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TContext = std::unique_ptr<EVP_MD_CTX, TContextFree>;

// The raw Ed25519 private key is the 32-byte seed itself; OpenSSL derives the signing scalar and
// the public key from it.
TKey PrivateKey(const TSeed& seed) {
    TKey key(LibCrypto().NewRawPrivateKey(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    if (!key)
        throw std::runtime_error("Ed25519-Schlüssel nicht verwendbar");
    return key;
}

// The index of a character is its 6-bit value; Base64Value() is the inverse and must stay in step
// with it.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a base64 character, or -1.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string Base64Encode(const std::uint8_t* data, std::size_t size) {
    std::string out;
    // Every started group of three bytes gives four characters: 32 bytes give 4 * (34 / 3) = 44,
    // 64 bytes give 88.
    out.reserve(4 * ((size + 2) / 3));
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t n = std::min<std::size_t>(3, size - i);
        // Up to three bytes are packed into 24 bits, absent ones as zero. The single byte 0x41
        // gives 0x410000, whose upper two sextets are 16 and 16, hence "QQ" and then "==" for the
        // absent bytes.
        const std::uint32_t group = (std::uint32_t(data[i]) << 16) | (n > 1 ? std::uint32_t(data[i + 1]) << 8 : 0) |
                                    (n > 2 ? std::uint32_t(data[i + 2]) : 0);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += n > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        out += n > 2 ? kAlphabet[group & 63] : '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text) {
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    else if (text.ends_with('\n'))
        text.remove_suffix(1);
    if (text.size() % 4 != 0)
        return std::nullopt;
    // At most two "=" at the end count as padding. A third, or one further inside, reaches
    // Base64Value() and is refused there. Empty text passes and gives an empty vector.
    std::size_t padding = 0;
    while (padding < 2 && text.size() > padding && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = Base64Value(text[i]);
        if (value < 0)
            return std::nullopt;
        // bits holds only the bitCount bits not yet written out, so it never outgrows 32 bits. For
        // "QQ==" the two values 16 and 16 make 1040 in 12 bits; 1040 >> 4 is the byte 65, and the
        // four bits left are zero. "QR==" would leave 1 and is refused below.
        bits = (bits << 6) | std::uint32_t(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            out.push_back(std::uint8_t(bits >> bitCount));
            bits &= (1u << bitCount) - 1;
        }
    }
    // Only the canonical spelling: the bits after the last byte must be zero,
    // so that one value has one text.
    if (bits != 0)
        return std::nullopt;
    return out;
}

TSeed GenerateSeed() {
    TSeed seed{};
    std::size_t filled = 0;
    while (filled < seed.size()) {
        // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop goes on from filled until the whole seed is random.
        const ssize_t got = getrandom(seed.data() + filled, seed.size() - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw std::runtime_error("keine Zufallszahlen verfügbar");
        filled += std::size_t(got);
    }
    return seed;
}

TPublicKey PublicKeyOf(const TSeed& seed) {
    const TKey key = PrivateKey(seed);
    TPublicKey out{};
    // Goes in as the room in the buffer and comes back as the bytes written; anything but 32 is an
    // error.
    std::size_t size = out.size();
    if (LibCrypto().GetRawPublicKey(key.get(), out.data(), &size) != 1 || size != out.size())
        throw std::runtime_error("öffentlicher Schlüssel nicht ableitbar");
    return out;
}

TSignature Sign(const TSeed& seed, const std::uint8_t* data, std::size_t size) {
    const TLibCrypto& crypto = LibCrypto();
    const TKey key = PrivateKey(seed);
    const TContext context(crypto.ContextNew());
    TSignature out{};
    // Also in and out: the capacity first, then the length of the signature, which has to be
    // exactly 64.
    std::size_t length = out.size();
    // A null digest selects pure Ed25519: the message is hashed inside the
    // signature scheme, not before it.
    if (!context || crypto.DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        crypto.DigestSign(context.get(), out.data(), &length, data, size) != 1 || length != out.size())
        throw std::runtime_error("Signieren fehlgeschlagen");
    return out;
}

bool Verify(const TPublicKey& key, const std::uint8_t* data, std::size_t size, const TSignature& signature) {
    const TLibCrypto& crypto = LibCrypto();
    const TKey publicKey(crypto.NewRawPublicKey(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    const TContext context(crypto.ContextNew());
    // A key or context that cannot be made counts as "not verified". Only a libcrypto that cannot
    // be loaded throws.
    if (!publicKey || !context ||
        crypto.DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return false;
    // The result has to be compared with 1: OpenSSL returns 0 for a mismatch but may return a
    // negative number for other errors, which would convert to true.
    return crypto.DigestVerify(context.get(), signature.data(), signature.size(), data, size) == 1;
}

TSha256::TSha256() {
    const TLibCrypto& crypto = LibCrypto();
    m_context = crypto.ContextNew();
    if (m_context == nullptr || crypto.DigestInit(m_context, crypto.Sha256(), nullptr) != 1) {
        // The destructor does not run for an object whose constructor throws, so the context is
        // released here. EVP_MD_CTX_free accepts null.
        crypto.ContextFree(m_context);
        throw std::runtime_error("SHA-256 nicht verfügbar");
    }
}

TSha256::~TSha256() {
    // LibCrypto() cannot throw here, since the constructor has already loaded the library.
    LibCrypto().ContextFree(m_context);
}

void TSha256::Add(const std::uint8_t* data, std::size_t size) {
    // An empty piece is skipped, so its data pointer may be null.
    if (size > 0 && LibCrypto().DigestUpdate(m_context, data, size) != 1)
        throw std::runtime_error("SHA-256 fehlgeschlagen");
}

TDigest TSha256::Finish() {
    TDigest out{};
    unsigned int length = 0;
    // Finalising ends the context and nothing initialises it again, so neither Add() nor a second
    // Finish() may follow.
    if (LibCrypto().DigestFinal(m_context, out.data(), &length) != 1 || length != out.size())
        throw std::runtime_error("SHA-256 fehlgeschlagen");
    return out;
}

std::string HexText(const TDigest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * digest.size());
    for (std::uint8_t b : digest) {
        // High half first: 0xa5 becomes "a5".
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::optional<TDigest> ParseHexDigest(std::string_view text) {
    TDigest out{};
    if (text.size() != 2 * out.size())
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        int v = -1;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        if (v < 0)
            return std::nullopt; // lower case only: one digest, one text
        // Two digits share one output byte: the first is stored as it is, the second moves it up
        // four bits. "a5" gives 10, then 10 << 4 | 5 = 165.
        out[i / 2] = std::uint8_t(out[i / 2] << 4 | v);
    }
    return out;
}

} // namespace signature
