/*
 * Generates two directory trees of reproducible pseudo-random files, plus the update file that
 * turns the first into the second. Each file's bytes come from a seeded generator. They go to disk
 * through Put and, where the update touches the file, also to the UpdateFileBuilder under a
 * backslash name. The disk trees and the builder's entries have to be kept in step by hand: a file
 * added to one side only makes the new tree differ from what the update yields.
 */
#include "ReleasePair.h"

#include "UpdateFileBuilder.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace patch::test {

namespace {

namespace fsys = std::filesystem;

// Program-like bytes: runs of a small alphabet mixed with noise.
Bytes Content(std::size_t size, std::uint32_t seed) {
    // A xorshift generator drives each byte: when the low two bits are 0 (about one time in four)
    // a noise byte is stored, otherwise one of the six literal bytes. The same size and seed
    // always give the same content.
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

// Works on its own copy and keeps the length, so the caller still has the old content to diff
// against.
Bytes Patched(Bytes content, std::uint32_t seed) {
    for (std::size_t i = 1000 + seed; i < content.size(); i += 65536) {
        content[i] ^= 0x21;
        // If the hit falls on the last byte, both XORs land on it; 0x21 ^ 0x42 is 0x63, so it
        // still changes.
        content[i + 1 < content.size() ? i + 1 : i] ^= 0x42;
    }
    const std::size_t run = content.size() / 3;
    for (std::size_t i = run; i < run + 4096 && i < content.size(); ++i) {
        content[i] = static_cast<std::uint8_t>(i * 31 + seed);
    }
    return content;
}

void Put(const fsys::path& root, const std::string& rel, const Bytes& content, mode_t mode = 0644) {
    const fsys::path path = root / rel;
    WriteFile(path, content);
    // Mode and times follow the write: a 0444 file could not be opened for writing by an ordinary
    // user, and writing would reset the modification time.
    chmod(path.c_str(), mode);
    const struct timespec times[2] = {{1577880000, 0}, {1577880000 + static_cast<time_t>(content.size() % 86400), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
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

TReleasePair MakeReleasePair(const fsys::path& dir, double megabytes) {
    const auto total = static_cast<std::size_t>(megabytes * 1024 * 1024);
    // Leftovers of an earlier run would otherwise mix with the new trees, and its read-only files
    // would block rewriting.
    fsys::remove_all(dir / "old");
    fsys::remove_all(dir / "new");
    fsys::create_directories(dir);
    const fsys::path oldRoot = dir / "old", newRoot = dir / "new";

    UpdateFileBuilder builder;
    builder.UndoEnabled = true;
    builder.Group("Benchmark", "scattered changes");

    // With 100 megabytes, each large file has 8388608 bytes, each medium one 1048576, and there
    // are 80 small ones.
    const std::size_t large = total * 8 / 100;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "bin/module" + std::to_string(i) + ".so";
        const Bytes before = Content(large, static_cast<std::uint32_t>(i + 1));
        const Bytes after = Patched(before, static_cast<std::uint32_t>(i));
        Put(oldRoot, name, before, 0755);
        Put(newRoot, name, after, 0755);
        builder.Changed(Windows(name), before, after);
    }
    const std::size_t medium = total / 100;
    // The seed ranges (100, 200, 300, 400 and up) keep the contents apart, so a replaced file
    // really differs between old and new.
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
    // These files are not given to the builder, so the update has no entry for them and they must
    // survive an apply unchanged.
    for (std::size_t i = 0; i < smallCount; ++i) {
        const std::string name = "doc/page" + std::to_string(i) + ".html";
        const Bytes content = Content(small, static_cast<std::uint32_t>(500 + i));
        Put(oldRoot, name, content, 0444);
        Put(newRoot, name, content, 0444);
    }

    builder.Write((dir / "update.upd").string());
    return TReleasePair{builder.Payload().size()};
}

} // namespace patch::test
