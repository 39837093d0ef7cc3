#include "Crc32.h"

#include "Stream.h"

#include <array>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PATCH_CRC32_X86 1
#endif

namespace patch {

namespace {

constexpr std::uint32_t Polynomial = 0xEDB88320u;

// Slicing-by-8 tables: Tables[0] is the classic byte table (entry 1 is
// 0x77073096); Tables[k][b] is the register after b followed by k zero bytes.
using SliceTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr SliceTables MakeTables() {
    SliceTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ Polynomial : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr SliceTables Tables = MakeTables();
static_assert(Tables[0][1] == 0x77073096u);

std::uint32_t Load32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t UpdateBytewise(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    while (n--)
        crc = (crc >> 8) ^ Tables[0][(crc ^ *p++) & 0xFF];
    return crc;
}

#ifdef PATCH_CRC32_X86

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load128(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x * k folded 128 bits forward and added to data.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold128(__m128i x, __m128i k, __m128i data) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), data);
}

// Constants for folding a 128-bit lane forward by D bits: x^(D+32) and
// x^(D-32) modulo the polynomial, reflected and shifted left by one; D = 512
// for four lanes of 128 bits, 2048 for four registers of 512 bits.
// The 512-bit forms hold the pair once for each of their four lanes.
alignas(64) const std::uint64_t Fold512[] = {0x0154442bd4, 0x01c6e41596, 0x0154442bd4, 0x01c6e41596,
                                             0x0154442bd4, 0x01c6e41596, 0x0154442bd4, 0x01c6e41596};
alignas(64) const std::uint64_t Fold2048[] = {0x011542778a, 0x01322d1430, 0x011542778a, 0x01322d1430,
                                              0x011542778a, 0x01322d1430, 0x011542778a, 0x01322d1430};

__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldLanes(__m128i x1, __m128i x2, __m128i x3, __m128i x4,
                                                                 const std::uint8_t* buf, std::size_t len);

// Carry-less multiply folding (Gopal et al., "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ Instruction", Intel 2009), in the bit-reflected
// domain. Four 128-bit lanes are folded 64 bytes at a time, then into one lane,
// then 16 bytes at a time, and the last 128 bits are reduced to 32 with a
// Barrett step. Constants are x^n mod P for the fold distances, reflected and
// shifted left by one, as the paper gives them for the CRC-32 polynomial.
// Needs at least 64 bytes; the caller passes a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldClmul(std::uint32_t crc, const std::uint8_t* buf,
                                                                 std::size_t len) {
    __m128i x1 = Load128(buf);
    __m128i x2 = Load128(buf + 16);
    __m128i x3 = Load128(buf + 32);
    __m128i x4 = Load128(buf + 48);
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(Fold512));
    buf += 64;
    len -= 64;

    while (len >= 64) {
        x1 = Fold128(x1, k, Load128(buf));
        x2 = Fold128(x2, k, Load128(buf + 16));
        x3 = Fold128(x3, k, Load128(buf + 32));
        x4 = Fold128(x4, k, Load128(buf + 48));
        buf += 64;
        len -= 64;
    }

    return FoldLanes(x1, x2, x3, x4, buf, len);
}

// The four 128-bit lanes of the 64-byte fold, folded into one, then the rest
// 16 bytes at a time (len is a multiple of 16), and the last 128 bits reduced
// to 32.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldLanes(__m128i x1, __m128i x2, __m128i x3, __m128i x4,
                                                                 const std::uint8_t* buf, std::size_t len) {
    alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const std::uint64_t poly[] = {0x01db710641, 0x01f7011641};

    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = Fold128(x1, k, x2);
    x1 = Fold128(x1, k, x3);
    x1 = Fold128(x1, k, x4);

    while (len >= 16) {
        x1 = Fold128(x1, k, Load128(buf));
        buf += 16;
        len -= 16;
    }

    // 128 -> 64 bits.
    __m128i x2b = _mm_clmulepi64_si128(x1, k, 0x10);
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_srli_si128(x1, 8);
    x1 = _mm_xor_si128(x1, x2b);

    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2b = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, mask32);
    x1 = _mm_clmulepi64_si128(x1, k, 0x00);
    x1 = _mm_xor_si128(x1, x2b);

    // Barrett reduction 64 -> 32 bits.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2b = _mm_and_si128(x1, mask32);
    x2b = _mm_clmulepi64_si128(x2b, k, 0x10);
    x2b = _mm_and_si128(x2b, mask32);
    x2b = _mm_clmulepi64_si128(x2b, k, 0x00);
    x1 = _mm_xor_si128(x1, x2b);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// The same folding four 512-bit registers wide (VPCLMULQDQ): 256 bytes per
// step in four registers of four lanes each, folded 2048 bits forward. The
// registers are then folded into one, whose four lanes are exactly the state
// of the 128-bit folding after as many 64-byte steps, and FoldLanes finishes.
// Needs at least 256 bytes; the caller passes a multiple of 16.
__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1"))) inline __m512i Fold512Wide(__m512i x, __m512i k,
                                                                                                __m512i data) {
    const __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
    const __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, data, 0x96); // lo ^ hi ^ data
}

__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1"))) inline __m512i Load512(const std::uint8_t* p) {
    return _mm512_loadu_si512(p);
}

__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1"))) std::uint32_t
FoldVpclmul(std::uint32_t crc, const std::uint8_t* buf, std::size_t len) {
    __m512i z0 = Load512(buf), z1 = Load512(buf + 64), z2 = Load512(buf + 128), z3 = Load512(buf + 192);
    z0 = _mm512_xor_si512(z0, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    buf += 256;
    len -= 256;

    const __m512i k2048 = _mm512_load_si512(Fold2048);
    while (len >= 256) {
        z0 = Fold512Wide(z0, k2048, Load512(buf));
        z1 = Fold512Wide(z1, k2048, Load512(buf + 64));
        z2 = Fold512Wide(z2, k2048, Load512(buf + 128));
        z3 = Fold512Wide(z3, k2048, Load512(buf + 192));
        buf += 256;
        len -= 256;
    }
    const __m512i k512 = _mm512_load_si512(Fold512);
    z0 = Fold512Wide(z0, k512, z1);
    z0 = Fold512Wide(z0, k512, z2);
    z0 = Fold512Wide(z0, k512, z3);
    while (len >= 64) {
        z0 = Fold512Wide(z0, k512, Load512(buf));
        buf += 64;
        len -= 64;
    }
    alignas(64) std::uint8_t lanes[64];
    _mm512_store_si512(lanes, z0);
    return FoldLanes(Load128(lanes), Load128(lanes + 16), Load128(lanes + 32), Load128(lanes + 48), buf, len);
}

#endif

using UpdateFn = std::uint32_t (*)(std::uint32_t, const void*, std::size_t);

UpdateFn Choose() {
#ifdef PATCH_CRC32_X86
    if (crc32_impl::HasVpclmul())
        return &crc32_impl::UpdateVpclmul;
    if (crc32_impl::HasClmul())
        return &crc32_impl::UpdateClmul;
#endif
    return &crc32_impl::UpdatePortable;
}

} // namespace

namespace crc32_impl {

std::uint32_t UpdatePortable(std::uint32_t Crc, const void* Buffer, std::size_t Count) {
    const auto* p = static_cast<const std::uint8_t*>(Buffer);
    // Eight bytes per step: the register is folded into the first four, and
    // each byte is looked up in the table that accounts for its distance from
    // the end of the step.
    while (Count >= 8) {
        const std::uint32_t a = Load32(p) ^ Crc;
        const std::uint32_t b = Load32(p + 4);
        Crc = Tables[7][a & 0xFF] ^ Tables[6][(a >> 8) & 0xFF] ^ Tables[5][(a >> 16) & 0xFF] ^ Tables[4][a >> 24] ^
              Tables[3][b & 0xFF] ^ Tables[2][(b >> 8) & 0xFF] ^ Tables[1][(b >> 16) & 0xFF] ^ Tables[0][b >> 24];
        p += 8;
        Count -= 8;
    }
    return UpdateBytewise(Crc, p, Count);
}

bool HasClmul() {
#ifdef PATCH_CRC32_X86
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
#else
    return false;
#endif
}

std::uint32_t UpdateClmul(std::uint32_t Crc, const void* Buffer, std::size_t Count) {
#ifdef PATCH_CRC32_X86
    const auto* p = static_cast<const std::uint8_t*>(Buffer);
    if (Count >= 64) {
        const std::size_t folded = Count & ~static_cast<std::size_t>(15);
        Crc = FoldClmul(Crc, p, folded);
        p += folded;
        Count -= folded;
    }
    return UpdatePortable(Crc, p, Count);
#else
    return UpdatePortable(Crc, Buffer, Count);
#endif
}

bool HasVpclmul() {
#ifdef PATCH_CRC32_X86
    static const bool has = HasClmul() && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512vl");
    return has;
#else
    return false;
#endif
}

std::uint32_t UpdateVpclmul(std::uint32_t Crc, const void* Buffer, std::size_t Count) {
#ifdef PATCH_CRC32_X86
    const auto* p = static_cast<const std::uint8_t*>(Buffer);
    if (Count >= 256) {
        const std::size_t folded = Count & ~static_cast<std::size_t>(15);
        Crc = FoldVpclmul(Crc, p, folded);
        p += folded;
        Count -= folded;
    }
    return UpdateClmul(Crc, p, Count);
#else
    return UpdatePortable(Crc, Buffer, Count);
#endif
}

} // namespace crc32_impl

std::uint32_t UpdateCrc32(std::uint32_t Crc, const void* Buffer, std::size_t Count) {
    static const UpdateFn update = Choose();
    if (Count == 0)
        return Crc;
    return update(Crc, Buffer, Count);
}

std::uint32_t Crc32(const void* Buffer, std::size_t Count) {
    return ~UpdateCrc32(0xFFFFFFFFu, Buffer, Count);
}

namespace {

// Polynomials over GF(2) modulo the CRC polynomial, in the CRC's reflected
// order: bit 31 is the coefficient of x^0, bit 0 that of x^31.
constexpr std::uint32_t XPower0 = 0x80000000u;

constexpr std::uint32_t MultiplyModP(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t bit = XPower0; bit != 0; bit >>= 1) {
        if (a & bit)
            product ^= b;
        b = (b & 1) ? (b >> 1) ^ Polynomial : b >> 1; // b * x
    }
    return product;
}

// XPowers[k] = x^(2^k) mod P, enough for any 64-bit count of bits.
using PowerTable = std::array<std::uint32_t, 67>;
constexpr PowerTable MakePowers() {
    PowerTable t{};
    t[0] = XPower0 >> 1; // x^1
    for (std::size_t k = 1; k < t.size(); ++k)
        t[k] = MultiplyModP(t[k - 1], t[k - 1]);
    return t;
}
constexpr PowerTable XPowers = MakePowers();

} // namespace

// Appending n bytes to A multiplies A's register contribution by x^(8n); the
// preset and final complement of B cancel against those of the joined CRC.
std::uint32_t Crc32Combine(std::uint32_t CrcA, std::uint32_t CrcB, std::uint64_t LengthB) {
    std::uint32_t shift = XPower0;
    for (std::size_t k = 3; LengthB != 0; LengthB >>= 1, ++k)
        if (LengthB & 1)
            shift = MultiplyModP(XPowers[k], shift);
    return MultiplyModP(shift, CrcA) ^ CrcB;
}

std::uint32_t StreamCrc(TStream& Stream) {
    constexpr std::int64_t ChunkSize = 65520;
    const std::int64_t start = Stream.Position();
    std::vector<std::uint8_t> buffer(ChunkSize);
    std::uint32_t crc = 0xFFFFFFFFu;
    try {
        for (;;) {
            const std::int64_t n = Stream.Read(buffer.data(), ChunkSize);
            if (n <= 0)
                break;
            crc = UpdateCrc32(crc, buffer.data(), static_cast<std::size_t>(n));
            if (n < ChunkSize)
                break;
        }
    } catch (...) {
        Stream.SetPosition(start);
        throw;
    }
    Stream.SetPosition(start);
    return ~crc;
}

} // namespace patch
