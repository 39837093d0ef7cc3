// Makes the input of the update benchmark: an old installation tree, the new
// tree it should become, and the update file between them (see ReleasePair.h).
//
//   update-bench-make DIR [MEGABYTES]
//
// writes DIR/old/, DIR/new/ and DIR/update.upd. The trees hold about
// MEGABYTES (default 50) of files.

#include "ReleasePair.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: update-bench-make DIR [MEGABYTES]\n");
        return 64;
    }
    const std::filesystem::path dir = argv[1];
    const double megabytes = argc == 3 ? std::atof(argv[2]) : 50.0;
    const patch::test::TReleasePair pair = patch::test::MakeReleasePair(dir, megabytes);
    std::printf("%s: payload %zu bytes, update file %ju bytes\n", dir.c_str(), pair.PayloadSize,
                static_cast<std::uintmax_t>(std::filesystem::file_size(dir / "update.upd")));
    return 0;
}
