// Command-line front ends of the codecs, so that compare.sh can time whole
// processes side by side with the peer tools:
//
//   codecs_tool lzh5 SOURCE DEST          DecodeLzh5 (SOURCE: 4-byte size + -lh5- stream)
//   codecs_tool inflate SOURCE DEST       zlib inflate, for comparison
//   codecs_tool apply DIFF OLD NEW        ApplyDifference
//   codecs_tool diff OLD NEW DIFF [B]     writes a difference body (test builder, block size B)
//   codecs_tool crc FILE                  CRC-32 of a file, printed in hex

#include "Crc32.h"
#include "Difference.h"
#include "DifferenceBuilder.h"
#include "Lzh5Decoder.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

std::vector<std::uint8_t> ReadAll(const char* name) {
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

int Inflate(const char* source, const char* dest) {
    FILE* in = std::fopen(source, "rb");
    FILE* out = std::fopen(dest, "wb");
    if (!in || !out)
        return 2;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return 2;
    std::vector<unsigned char> inBuf(1 << 16), outBuf(1 << 16);
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.avail_in = static_cast<uInt>(std::fread(inBuf.data(), 1, inBuf.size(), in));
        if (z.avail_in == 0)
            break;
        z.next_in = inBuf.data();
        do {
            z.avail_out = static_cast<uInt>(outBuf.size());
            z.next_out = outBuf.data();
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END)
                return 1;
            std::fwrite(outBuf.data(), 1, outBuf.size() - z.avail_out, out);
        } while (z.avail_out == 0);
    }
    inflateEnd(&z);
    std::fclose(in);
    std::fclose(out);
    return rc == Z_STREAM_END ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    try {
        if (cmd == "lzh5" && argc == 4) {
            patch::TFileStream source(argv[2], patch::TFileMode::fmOpenRead);
            patch::TFileStream dest(argv[3], patch::TFileMode::fmCreate);
            patch::DecodeLzh5(source, dest);
            return 0;
        }
        if (cmd == "inflate" && argc == 4)
            return Inflate(argv[2], argv[3]);
        if (cmd == "apply" && argc == 5) {
            patch::TFileStream diff(argv[2], patch::TFileMode::fmOpenRead);
            patch::TFileStream oldFile(argv[3], patch::TFileMode::fmOpenRead);
            patch::TFileStream newFile(argv[4], patch::TFileMode::fmCreate);
            patch::ApplyDifference(diff, oldFile, newFile);
            return 0;
        }
        if (cmd == "diff" && (argc == 5 || argc == 6)) {
            const std::size_t block = argc == 6 ? std::stoul(argv[5]) : 1024 * 1024;
            const auto body = lh5test::MakeDifference(ReadAll(argv[2]), ReadAll(argv[3]), block);
            patch::TFileStream out(argv[4], patch::TFileMode::fmCreate);
            out.WriteBuffer(body.data(), static_cast<std::int64_t>(body.size()));
            return 0;
        }
        if (cmd == "crc" && argc == 3) {
            patch::TFileStream f(argv[2], patch::TFileMode::fmOpenRead);
            std::printf("%08x\n", patch::StreamCrc(f));
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", cmd.c_str(), e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: codecs_tool lzh5|inflate|apply|diff|crc ...\n");
    return 2;
}
