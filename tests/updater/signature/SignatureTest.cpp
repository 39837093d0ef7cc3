/*
 * Checks Ed25519 signing and verifying, and the Base64 text that carries keys, seeds and
 * signatures. Fixed vectors pin the exact bytes first; the other tests use freshly generated seeds
 * and so compare results with each other instead of with constants. TSignatureStream is held to
 * the same answers as the one-buffer Verify, whatever the size of the pieces passed to Add before
 * Finish. The text tests go both ways: what Base64Encode writes must parse back to the same value,
 * and near misses must be refused.
 */
#include "Signature.h"
#include "SignatureStream.h"

#include <gtest/gtest.h>

#include <string>

using namespace signature;

namespace {

// Reads two digits per byte, so "af82" gives 0xaf, 0x82 and an empty string gives an empty vector.
// A single digit left at the end is ignored.
std::vector<std::uint8_t> FromHex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    // Written as i + 1 < size, since size() - 1 would wrap around to a huge value for an empty
    // string.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// The text must hold no more than N bytes, because std::copy does not check the room in the array.
// Missing bytes would stay 0.
template <std::size_t N> std::array<std::uint8_t, N> FixedFromHex(std::string_view hex) {
    const std::vector<std::uint8_t> bytes = FromHex(hex);
    std::array<std::uint8_t, N> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

// RFC 8032, section 7.1, TEST 1 to TEST 3.
TEST(SignatureTest, Rfc8032Vectors) {
    struct Case {
        const char* seed;
        const char* publicKey;
        const char* message;
        const char* signature;
    } cases[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bb"
         "e"
         "24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302"
         "a"
         "eeb00d291612bb0c00"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed"
         "2"
         "8dc027beceea1ec40a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.publicKey);
        const TSeed seed = FixedFromHex<32>(c.seed);
        const TPublicKey key = FixedFromHex<32>(c.publicKey);
        const TSignature expected = FixedFromHex<64>(c.signature);
        const std::vector<std::uint8_t> message = FromHex(c.message);
        // Ed25519 signatures are deterministic: the same seed and message give the same 64 bytes,
        // so Sign can be compared with the published signature directly.
        EXPECT_EQ(PublicKeyOf(seed), key);
        EXPECT_EQ(Sign(seed, message.data(), message.size()), expected);
        EXPECT_TRUE(Verify(key, message.data(), message.size(), expected));
    }
}

TEST(SignatureTest, VerifyRefusesAnyChange) {
    const TSeed seed = GenerateSeed();
    const TPublicKey key = PublicKeyOf(seed);
    const std::string text = "1234567890 update.upd\r\n";
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const TSignature good = Sign(seed, data, text.size());
    // Without a signature that holds to begin with, the refusals below would prove nothing.
    ASSERT_TRUE(Verify(key, data, text.size(), good));

    std::string flippedText = text;
    // Turns the digit '4' into '5', a change of one bit.
    flippedText[3] ^= 0x01;
    EXPECT_FALSE(Verify(key, reinterpret_cast<const std::uint8_t*>(flippedText.data()), text.size(), good));
    EXPECT_FALSE(Verify(key, data, text.size() - 1, good)) << "cut short";
    // A signature is R in bytes 0 to 31 and S in bytes 32 to 63, so these are both ends of R and
    // the last byte of S.
    for (std::size_t i : {std::size_t{0}, std::size_t{31}, std::size_t{63}}) {
        TSignature flipped = good;
        flipped[i] ^= 0x80;
        EXPECT_FALSE(Verify(key, data, text.size(), flipped)) << "signature byte " << i;
    }
    const TSeed otherSeed = GenerateSeed();
    EXPECT_NE(otherSeed, seed);
    EXPECT_FALSE(Verify(PublicKeyOf(otherSeed), data, text.size(), good)) << "another key";
    EXPECT_FALSE(Verify(key, data, text.size(), Sign(otherSeed, data, text.size()))) << "signed by another key";
}

// The check over a stream gives the answer of OpenSSL's one-buffer check, in
// whatever pieces the bytes arrive: for good signatures and for every way of
// spoiling one, including S + L (the same point, a scalar not below the group
// order, which OpenSSL refuses) and keys that are no usable point.
TEST(SignatureTest, StreamAgreesWithOneBufferCheck) {
    const TSeed seed = GenerateSeed();
    const TPublicKey key = PublicKeyOf(seed);
    // Longer than 65536 bytes, so that even pieces of that size need a second Add, with the
    // remaining 4464 bytes.
    std::vector<std::uint8_t> message(70000);
    // The multiplication alone would repeat every 256 bytes; the shifted term changes the pattern
    // every 512, so mixed-up blocks do not go unnoticed.
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = std::uint8_t(i * 7 + (i >> 9));
    const TSignature good = Sign(seed, message.data(), message.size());
    // L, little-endian: S + L encodes the same scalar modulo L.
    const TSignature sPlusL = [&] {
        static constexpr std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                    0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                                    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
        TSignature out = good;
        unsigned carry = 0;
        for (int i = 0; i < 32; ++i) {
            // Adds byte by byte from the lowest, in the S half only, leaving R as it was. For
            // example 0x20 + 0xed = 0x10d stores 0x0d and carries 1. Nothing is carried out of the
            // last byte, since S is below L and the sum stays below 2^254.
            const unsigned sum = unsigned(out[32 + i]) + kOrder[i] + carry;
            out[32 + i] = std::uint8_t(sum);
            carry = sum >> 8;
        }
        return out;
    }();
    TSignature flippedR = good;
    flippedR[5] ^= 0x10;
    TSignature flippedS = good;
    flippedS[40] ^= 0x01;
    std::vector<std::uint8_t> flippedMessage = message;
    // The first byte of the second piece when the message is fed 65536 bytes at a time, so a
    // stream that lost later pieces would wrongly accept it.
    flippedMessage[65536] ^= 0x02;
    TPublicKey identity{};
    identity[0] = 1; // the neutral point: small order
    TPublicKey notAPoint{};
    notAPoint.fill(0xFF);
    const std::vector<std::uint8_t> empty;
    const TSignature emptyGood = Sign(seed, empty.data(), 0);
    struct Case {
        const char* name;
        TPublicKey key;
        // Points to the vectors above, which have to outlive the table; this avoids a copy of the
        // 70000 bytes per case.
        const std::vector<std::uint8_t>* data;
        TSignature sig;
        bool holds;
    } cases[] = {
        {"good", key, &message, good, true},
        {"empty message", key, &empty, emptyGood, true},
        {"flipped message byte", key, &flippedMessage, good, false},
        {"flipped byte of R", key, &message, flippedR, false},
        {"flipped byte of S", key, &message, flippedS, false},
        {"S + L", key, &message, sPlusL, false},
        {"another key", PublicKeyOf(GenerateSeed()), &message, good, false},
        {"the neutral point as key", identity, &message, good, false},
        {"a key that is no point", notAPoint, &message, good, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both checks are compared with the expected answer and not just with each other, so
        // agreeing on a wrong one fails too.
        EXPECT_EQ(Verify(c.key, c.data->data(), c.data->size(), c.sig), c.holds) << "OpenSSL";
        // 127 is one less than the 128-byte block of SHA-512, so piece borders drift across block
        // borders. The last size takes the whole message in one Add; for the empty message no Add
        // happens at all and Finish must still answer.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{127}, std::size_t{65536}, c.data->size() + 1}) {
            TSignatureStream stream(c.key, c.sig);
            for (std::size_t at = 0; at < c.data->size(); at += piece)
                stream.Add(c.data->data() + at, std::min(piece, c.data->size() - at));
            EXPECT_EQ(stream.Finish(), c.holds) << "in pieces of " << piece;
        }
    }
}

TEST(SignatureTest, Base64RoundTripAndFormats) {
    const TSeed seed = GenerateSeed();
    const TSignature signature = Sign(seed, nullptr, 0);
    const std::string text = Base64Encode(signature);
    // Four characters for each group of three bytes begun: 64 bytes make 22 groups and 88
    // characters, the 32 bytes of a key 11 groups and 44.
    EXPECT_EQ(text.size(), 88u);
    EXPECT_EQ(ParseSignature(text), signature);
    // One line break at the end is accepted, as LF or CR LF; MalformedTextIsRefused shows that two
    // are not.
    EXPECT_EQ(ParseSignature(text + "\n"), signature);
    EXPECT_EQ(ParseSignature(text + "\r\n"), signature);
    EXPECT_EQ(Base64Encode(PublicKeyOf(seed)).size(), 44u);
    EXPECT_EQ(ParsePublicKey(Base64Encode(PublicKeyOf(seed))), PublicKeyOf(seed));
    EXPECT_EQ(ParseSeed(Base64Encode(seed)), seed);
    // RFC 4648, section 10: every length modulo 3, both ways.
    const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : vectors) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(plain.data());
        EXPECT_EQ(Base64Encode(bytes, plain.size()), encoded) << plain;
        EXPECT_EQ(Base64Decode(encoded), std::vector<std::uint8_t>(bytes, bytes + plain.size())) << encoded;
    }
    // All 256 byte values, at every position of a 3-byte group.
    std::vector<std::uint8_t> all(256 + 2);
    // The cast wraps, so the two extra bytes are 0 and 1 again. They replace the values that a
    // shift of 1 or 2 cuts off the front, and every part still holds all 256.
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint8_t>(i);
    for (std::size_t shift = 0; shift < 3; ++shift) {
        const std::vector<std::uint8_t> part(all.begin() + static_cast<std::ptrdiff_t>(shift), all.end());
        EXPECT_EQ(Base64Decode(Base64Encode(part.data(), part.size())), part) << shift;
    }
}

TEST(SignatureTest, MalformedTextIsRefused) {
    const std::string key = Base64Encode(PublicKeyOf(GenerateSeed()));
    const std::string signature = Base64Encode(Sign(GenerateSeed(), nullptr, 0));
    // The 31-byte and 33-byte texts also have 44 characters, like a real key, so only the decoded
    // size gives them away. In a key's text the last character before the padding carries four
    // data bits and two spare ones; 'B' has the value 1 and so sets a spare bit.
    struct Case {
        const char* name;
        std::string text;
    } keyCases[] = {
        {"empty", ""},
        {"one byte short", Base64Encode(std::array<std::uint8_t, 31>{})},
        {"one byte long", Base64Encode(std::array<std::uint8_t, 33>{})},
        {"a signature instead of a key", signature},
        {"padding missing", key.substr(0, 43)},
        {"space inside", key.substr(0, 20) + " " + key.substr(21)},
        {"leading space", " " + key.substr(1)},
        {"two line breaks", key + "\n\n"},
        {"URL alphabet", std::string(43, '-') + "="},
        {"non-zero bits after the last byte", key.substr(0, 42) + "B="},
        {"padding inside", key.substr(0, 20) + "=" + key.substr(21)},
    };
    for (const Case& c : keyCases)
        EXPECT_FALSE(ParsePublicKey(c.text)) << c.name;
    EXPECT_FALSE(ParseSignature(key)) << "a key instead of a signature";
    // Dropping four characters removes one whole group, so the rest is still well-formed Base64,
    // of 61 bytes, and is refused for its size.
    EXPECT_FALSE(ParseSignature(signature.substr(4))) << "three bytes short";
    EXPECT_FALSE(ParseSignature(signature + "AAAA")) << "three bytes long";
}

} // namespace
