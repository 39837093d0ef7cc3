// Fuzzes TUpdate's walk over a decoded payload: groups, entries, names, sizes,
// difference bodies and the host's abort and skip requests. Whatever the
// payload holds, nothing outside the target directory may change, and the run
// may fail only with the engine's own exceptions.
//
// Input: 1 byte flags, then the decoded payload. Flags bit 0 enables undo,
// bit 1 the "New_" prefix, bit 2 makes the host raise EDifferenceError on
// every code from 6 on, bit 3 raise EHarmlessDifferenceError instead. The
// payload is wrapped into an update file with a literal-only -lh5- stream.

#include "Lh5Writer.h"
#include "Update.h"

#include "Crc32.h"
#include "LittleEndian.h"
#include "TestFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fsys = std::filesystem;

namespace {

// The fuzzer's working folder, removed when the process exits. Kept in a
// plain array: the exit handler runs after static strings are gone.
char gRoot[64] = "/tmp/apply-update-fuzz-XXXXXX";

std::string Root() {
    static const bool made = [] {
        if (mkdtemp(gRoot) == nullptr) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ec;
            fsys::remove_all(gRoot, ec);
        });
        return true;
    }();
    (void)made;
    return std::string(gRoot) + "/";
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> UpdateFile(std::uint8_t flags, const std::uint8_t* payload, std::size_t size) {
    lh5test::Lh5Writer w;
    lh5test::StandardCodes codes;
    for (std::size_t start = 0; start < size; start += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, size - start);
        codes.WriteHeader(w, static_cast<std::uint32_t>(n));
        for (std::size_t i = 0; i < n; ++i) {
            codes.Literal(w, payload[start + i]);
        }
    }
    const std::vector<std::uint8_t> stream = w.Bytes();
    const std::string signature = "Update-32  1.04";
    std::vector<std::uint8_t> file(signature.begin(), signature.end());
    file.resize(file.size() + 4);
    file.push_back(flags & 1);
    file.push_back((flags >> 1) & 1);
    std::uint8_t sizeField[4];
    common::le::writeU32(sizeField, static_cast<std::uint32_t>(size));
    file.insert(file.end(), sizeField, sizeField + 4);
    file.insert(file.end(), stream.begin(), stream.end());
    common::le::writeU32(file.data() + 15, patch::Crc32(file.data() + 19, file.size() - 19));
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 256 * 1024) {
        return 0;
    }
    const std::string root = Root();
    const std::string target = root + "target/";
    const std::string outside = root + "outside/";
    std::error_code ec;
    fsys::remove_all(target, ec);
    fsys::remove_all(outside, ec);
    fsys::create_directories(target + "sub");
    fsys::create_directories(outside);
    WriteFile(outside + "victim.txt", {'v'});
    WriteFile(target + "a.txt", {'a'});
    WriteFile(target + "sub/b.txt", {'b'});
    fsys::create_directory_symlink(outside, target + "out");
    fsys::create_directory_symlink("sub", target + "in");
    WriteFile(root + "update.upd", UpdateFile(data[0], data + 1, size - 1));

    const std::uint8_t flags = data[0];
    patch::TUpdate update;
    update.TargetDir = target;
    update.StartDir = root;
    update.OnError = [flags](patch::TUpdate&, std::int32_t code, const std::string&) {
        if (code >= 6 && (flags & 4)) {
            throw patch::EDifferenceError("abort");
        }
        if (code >= 6 && (flags & 8)) {
            throw patch::EHarmlessDifferenceError("skip");
        }
    };
    try {
        update.ApplyUpdateFile(root + "update.upd");
    } catch (const patch::Exception&) {
        // Stream read errors of a cut payload are part of the contract.
    }

    // Nothing outside the target changed.
    std::size_t entries = 0;
    for (const auto& e : fsys::directory_iterator(outside)) {
        (void)e;
        ++entries;
    }
    if (entries != 1 || ReadText(outside + "victim.txt") != "v" || !fsys::exists(root + "update.upd")) {
        std::fprintf(stderr, "the run changed something outside its target directory\n");
        std::abort();
    }
    return 0;
}
