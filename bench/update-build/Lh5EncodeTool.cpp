// update-build-lh5: compresses a file into a raw -lh5- stream (no header)
// with update-build's encoder, for the side-by-side benchmark with jlha.
//
//   update-build-lh5 IN OUT

#include "Lh5Encoder.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: update-build-lh5 IN OUT\n");
        return 64;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (in == nullptr || out == nullptr) {
        std::perror("update-build-lh5");
        return 1;
    }
    bool ok = true;
    updatebuild::TLh5Encoder encoder([&](const std::uint8_t* data, std::size_t size) {
        ok = ok && std::fwrite(data, 1, size, out) == size;
    });
    std::vector<std::uint8_t> chunk(1 << 20);
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0;)
        encoder.Write(chunk.data(), n);
    encoder.Finish();
    ok = ok && !std::ferror(in) && std::fclose(out) == 0;
    std::fclose(in);
    return ok ? 0 : 1;
}
