// Makes the input of the update benchmark: an old installation tree, the new
// tree it should become, and the update file between them.
//
//   update-bench-make DIR [MEGABYTES]
//
// writes DIR/old/, DIR/new/ and DIR/update.upd. The tree holds about
// MEGABYTES (default 50) of files:
//   - 80 % in ten large files patched by difference data (scattered changes:
//     a few bytes every 64 KiB and one changed 4 KiB run per file),
//   - 5 % replaced, 5 % added in a new nested directory, 5 % deleted,
//   - the rest in small files the update leaves alone.
// Content is reproducible and compresses roughly like program files.

#include "UpdateFileBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fsys = std::filesystem;
using namespace patch::test;

namespace {

// Program-like bytes: runs of a small alphabet mixed with noise.
Bytes Content(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    std::uint32_t x = seed * 747796405u + 2891336453u;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = (x & 3) == 0 ? static_cast<std::uint8_t>(x >> 8)
                              : static_cast<std::uint8_t>("\x00\x8B\x45\xFF\x48\x89"[(x >> 4) % 6]);
    }
    return out;
}

Bytes Patched(Bytes content, std::uint32_t seed) {
    for (std::size_t i = 1000 + seed; i < content.size(); i += 65536) {
        content[i] ^= 0x21;
        content[i + 1 < content.size() ? i + 1 : i] ^= 0x42;
    }
    const std::size_t run = content.size() / 3;
    for (std::size_t i = run; i < run + 4096 && i < content.size(); ++i) {
        content[i] = static_cast<std::uint8_t>(i * 31 + seed);
    }
    return content;
}

void Put(const fsys::path& root, const std::string& rel, const Bytes& content) {
    const fsys::path path = root / rel;
    fsys::create_directories(path.parent_path());
    WriteFile(path.string(), content);
}

std::string Windows(std::string rel) {
    for (char& c : rel) {
        if (c == '/') {
            c = '\\';
        }
    }
    return rel;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: update-bench-make DIR [MEGABYTES]\n");
        return 64;
    }
    const fsys::path dir = argv[1];
    const double megabytes = argc == 3 ? std::atof(argv[2]) : 50.0;
    const auto total = static_cast<std::size_t>(megabytes * 1024 * 1024);
    fsys::remove_all(dir / "old");
    fsys::remove_all(dir / "new");
    fsys::create_directories(dir);
    const fsys::path oldRoot = dir / "old", newRoot = dir / "new";

    UpdateFileBuilder builder;
    builder.UndoEnabled = true;
    builder.Group("Benchmark", "scattered changes");

    const std::size_t large = total * 8 / 100;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "bin/module" + std::to_string(i) + ".so";
        const Bytes before = Content(large, static_cast<std::uint32_t>(i + 1));
        const Bytes after = Patched(before, static_cast<std::uint32_t>(i));
        Put(oldRoot, name, before);
        Put(newRoot, name, after);
        builder.Changed(Windows(name), before, after);
    }
    const std::size_t medium = total / 100;
    for (int i = 0; i < 5; ++i) {
        const std::string replaced = "lib/replaced" + std::to_string(i) + ".dat";
        const Bytes fresh = Content(medium, static_cast<std::uint32_t>(100 + i));
        Put(oldRoot, replaced, Content(medium, static_cast<std::uint32_t>(200 + i)));
        Put(newRoot, replaced, fresh);
        builder.Replaced(Windows(replaced), fresh);

        const std::string added = "share/new/data/added" + std::to_string(i) + ".dat";
        const Bytes content = Content(medium, static_cast<std::uint32_t>(300 + i));
        Put(newRoot, added, content);
        builder.Added(Windows(added), content);

        const std::string deleted = "lib/obsolete" + std::to_string(i) + ".dat";
        Put(oldRoot, deleted, Content(medium, static_cast<std::uint32_t>(400 + i)));
        builder.Deleted(Windows(deleted));
    }
    const std::size_t small = 64 * 1024;
    const std::size_t smallCount = total * 5 / 100 / small;
    for (std::size_t i = 0; i < smallCount; ++i) {
        const std::string name = "doc/page" + std::to_string(i) + ".html";
        const Bytes content = Content(small, static_cast<std::uint32_t>(500 + i));
        Put(oldRoot, name, content);
        Put(newRoot, name, content);
    }

    builder.Write((dir / "update.upd").string());
    std::printf("%s: payload %zu bytes, update file %ju bytes\n", dir.c_str(), builder.Payload().size(),
                static_cast<std::uintmax_t>(fsys::file_size(dir / "update.upd")));
    return 0;
}
