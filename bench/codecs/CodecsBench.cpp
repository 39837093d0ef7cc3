// In-process throughput of the codecs beside zlib. CRC-32 runs on a 100 MB
// buffer. The decoding benchmarks read the inputs compare.sh prepares from
// $CODECS_BENCH_DIR (NAME.lzs, NAME.z, NAME.bin for text, binary,
// incompressible, repetitive) and are skipped without it.

#include "Crc32.h"
#include "Difference.h"
#include "DifferenceBuilder.h"
#include "Lzh5Decoder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Filled on the first call and shared by the CRC benchmarks after that. The fixed seed gives the
// same bytes in every run, and Crc fetches the buffer before its loop, so filling it is not timed.
const Bytes& CrcBuffer() {
    static const Bytes buffer = [] {
        Bytes b(100 * 1000 * 1000);
        std::mt19937_64 rng(1);
        // Eight bytes per draw: 100,000,000 / 8 = 12,500,000 draws fill the buffer exactly. With a
        // size that is no multiple of 8, the bound would leave the last few bytes zero rather than
        // write past the end.
        for (std::size_t i = 0; i + 8 <= b.size(); i += 8) {
            const std::uint64_t v = rng();
            std::memcpy(&b[i], &v, 8);
        }
        return b;
    }();
    return buffer;
}

// Taking the callable as a template parameter lets the compiler inline the lambda. Its result goes
// to DoNotOptimize, since a checksum nobody uses could be removed along with the work.
template <typename F> void Crc(benchmark::State& state, F f) {
    const Bytes& b = CrcBuffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(f(b.data(), b.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

void BM_Crc32_UpdateCrc32(benchmark::State& state) {
    Crc(state, [](const std::uint8_t* p, std::size_t n) { return patch::UpdateCrc32(0xFFFFFFFFu, p, n); });
}
void BM_Crc32_Clmul(benchmark::State& state) {
    // The check has to come before the call, because a CPU without these instructions would stop
    // the process with an illegal instruction. SkipWithError only marks the run, so the return is
    // needed too.
    if (!patch::crc32_impl::HasClmul()) {
        state.SkipWithError("no PCLMULQDQ");
        return;
    }
    Crc(state, [](const std::uint8_t* p, std::size_t n) { return patch::crc32_impl::UpdateClmul(~0u, p, n); });
}
void BM_Crc32_Vpclmul(benchmark::State& state) {
    if (!patch::crc32_impl::HasVpclmul()) {
        state.SkipWithError("no VPCLMULQDQ with AVX-512");
        return;
    }
    Crc(state, [](const std::uint8_t* p, std::size_t n) { return patch::crc32_impl::UpdateVpclmul(~0u, p, n); });
}
void BM_Crc32_SlicingBy8(benchmark::State& state) {
    Crc(state, [](const std::uint8_t* p, std::size_t n) { return patch::crc32_impl::UpdatePortable(~0u, p, n); });
}
void BM_Crc32_Zlib(benchmark::State& state) {
    // zlib starts from 0 because it inverts the register itself on entry and exit. The other
    // variants are handed the all-ones register directly.
    Crc(state, [](const std::uint8_t* p, std::size_t n) { return crc32(0, p, static_cast<uInt>(n)); });
}
BENCHMARK(BM_Crc32_UpdateCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_Clmul)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_Vpclmul)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_SlicingBy8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_Zlib)->Unit(benchmark::kMillisecond);

// Gives an empty buffer both when the variable is unset and when the file cannot be opened. The
// decoding benchmarks test for that and skip.
Bytes ReadInput(const std::string& name) {
    const char* dir = std::getenv("CODECS_BENCH_DIR");
    if (!dir)
        return {};
    std::ifstream f(std::string(dir) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Counts what it is given and keeps nothing.
class NullStream : public patch::TStream {
public:
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    // Reports the whole count as taken, so a caller that checks for short writes sees none.
    std::int64_t Write(const void*, std::int64_t count) override { return count; }
    std::int64_t Seek(std::int64_t, patch::TSeekOrigin) override { return 0; }
    void SetSize(std::int64_t) override {}
};

void BM_DecodeLzh5(benchmark::State& state, const char* name) {
    const Bytes source = ReadInput(std::string(name) + ".lzs");
    if (source.size() < 4) {
        state.SkipWithError("set CODECS_BENCH_DIR (bench/codecs/compare.sh prepares it)");
        return;
    }
    // Little-endian: bytes 00 00 10 00 give 0x100000 = 1,048,576. The top byte is widened first,
    // as a value of 0x80 or more shifted by 24 would run into the sign bit of an int. The prefix
    // stays in the stream given to DecodeLzh5.
    const std::int64_t size = source[0] | (source[1] << 8) | (source[2] << 16) | (std::int64_t{source[3]} << 24);
    for (auto _ : state) {
        patch::TMemoryStream src(source);
        NullStream dst;
        patch::DecodeLzh5(src, dst);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_Inflate(benchmark::State& state, const char* name) {
    const Bytes source = ReadInput(std::string(name) + ".z");
    // The plain file is read only for its length, so the rate counts bytes produced, not
    // compressed bytes consumed.
    const std::size_t size = ReadInput(std::string(name) + ".bin").size();
    if (source.empty()) {
        state.SkipWithError("set CODECS_BENCH_DIR (bench/codecs/compare.sh prepares it)");
        return;
    }
    // Each inflate call overwrites the same 64 KiB, so output is dropped here much as NullStream
    // drops it.
    Bytes out(1 << 16);
    for (auto _ : state) {
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<std::uint8_t*>(source.data());
        z.avail_in = static_cast<uInt>(source.size());
        int rc = Z_OK;
        // Z_OK means there is more to do. Z_STREAM_END leaves the loop, and so does an error: a
        // truncated input ends in Z_BUF_ERROR once no progress is possible, so the loop cannot
        // spin.
        while (rc == Z_OK) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
        }
        inflateEnd(&z);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK_CAPTURE(BM_DecodeLzh5, text, "text")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeLzh5, binary, "binary")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeLzh5, incompressible, "incompressible")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeLzh5, repetitive, "repetitive")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Inflate, text, "text")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Inflate, binary, "binary")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Inflate, incompressible, "incompressible")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Inflate, repetitive, "repetitive")->Unit(benchmark::kMillisecond);

// 50 MB with a few changed bytes every 64 KiB or so, in memory.
void BM_ApplyDifference(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the pair is built only once.
    static const auto pair = [] {
        std::mt19937_64 rng(3);
        Bytes oldFile(50 * 1000 * 1000);
        for (auto& b : oldFile)
            b = static_cast<std::uint8_t>(rng() % 64);
        Bytes newFile = oldFile;
        // Steps run from 30,000 to 99,999 bytes, about 65,000 on average, which makes some 770
        // changed bytes in 50 MB. XOR with a nonzero mask changes the byte whatever it held, and
        // the length stays the same.
        for (std::size_t i = 0; i < newFile.size(); i += 30000 + rng() % 70000)
            newFile[i] ^= 0x55;
        return std::pair{oldFile, lh5test::MakeDifference(oldFile, newFile, 1024 * 1024)};
    }();
    for (auto _ : state) {
        patch::TMemoryStream diff(pair.second), oldFile(pair.first);
        NullStream newFile;
        patch::ApplyDifference(diff, oldFile, newFile);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pair.first.size()));
}
BENCHMARK(BM_ApplyDifference)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
