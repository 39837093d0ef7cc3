// update-build as the publisher runs it (its main, with the tree walk, the
// plan and the writer) on two small release trees made from the input. It must
// either refuse, leaving no file behind, or write an update that the patch
// engine applies to a copy of the old tree without an error, giving exactly
// the files of the new tree (names and contents). Empty folders, removed
// folders and permissions are not carried by the format; the tool warns about
// them, so they are not compared.
//
// Input: 1 byte options, then entries of
//   flags, name length, name, old length, old content[, new length, new content]
// flags: bit 0 in the old tree, bit 1 in the new tree, bit 2 a folder, bit 3 a
// symbolic link, bit 4 the new tree keeps the old content (no new content
// follows). Names use "/" between folders; names the file system cannot take
// ("", ".", "..", NUL) are skipped.
// Options: bit 0 --undo, bit 1 --new-prefix, bit 2 --replace "*", bit 3
// --allow-empty, bit 4 --exclude "*~".
#include "Update.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// tools/update-build/main.cpp, compiled into this target under this name.
int UpdateBuildMain(int argc, char** argv);

namespace fs = std::filesystem;

namespace {

// Kept in a plain array: the exit handler runs after static strings are gone.
char gRoot[64];

const fs::path& Root() {
    static const fs::path root = [] {
        std::snprintf(gRoot, sizeof gRoot, "%s/update-build-fuzz-XXXXXX",
                      fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
        if (mkdtemp(gRoot) == nullptr)
            std::abort();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(gRoot, ignored);
        });
        return fs::path(gRoot);
    }();
    return root;
}

struct TReader {
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t At = 0;
    bool Take(std::size_t n, std::string& out) {
        if (Size - At < n)
            return false;
        out.assign(reinterpret_cast<const char*>(Data + At), n);
        At += n;
        return true;
    }
    bool Byte(std::uint8_t& out) {
        if (At >= Size)
            return false;
        out = Data[At++];
        return true;
    }
    bool Counted(std::string& out) {
        std::uint8_t n = 0;
        return Byte(n) && Take(n, out);
    }
};

bool UsableName(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos)
        return false;
    std::istringstream parts(name);
    for (std::string part; std::getline(parts, part, '/');) {
        if (part.empty() || part == "." || part == "..")
            return false;
    }
    return name.back() != '/';
}

void Place(const fs::path& root, const std::string& name, std::uint8_t flags, const std::string& content) {
    const fs::path path = root / name;
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    if (flags & 4) {
        fs::create_directories(path, ignored);
    } else if (flags & 8) {
        fs::create_symlink("elsewhere", path, ignored);
    } else if (!fs::exists(fs::symlink_status(path, ignored))) {
        std::ofstream(path, std::ios::binary) << content;
    }
}

// Every regular file below root with its content; left out are the engine's
// .updater folder and, with excludeBackups, what --exclude "*~" leaves out.
std::map<std::string, std::string> Files(const fs::path& root, bool excludeBackups) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), root).string();
        if (name == ".updater" || (excludeBackups && it->path().filename().string().ends_with('~'))) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            files[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return files;
}

void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TReader in{data, size};
    std::uint8_t options = 0;
    if (!in.Byte(options))
        return 0;
    const fs::path oldDir = Root() / "old", newDir = Root() / "new", outDir = Root() / "out",
                   target = Root() / "target";
    std::error_code ignored;
    for (const fs::path& dir : {oldDir, newDir, outDir, target}) {
        fs::remove_all(dir, ignored);
        fs::create_directories(dir);
    }
    for (int entries = 0; entries < 24; ++entries) {
        std::uint8_t flags = 0;
        std::string name, oldContent, newContent;
        if (!in.Byte(flags) || !in.Counted(name) || !in.Counted(oldContent))
            break;
        if (flags & 16)
            newContent = oldContent;
        else if (!in.Counted(newContent))
            break;
        if (!UsableName(name))
            continue;
        if (flags & 1)
            Place(oldDir, name, flags, oldContent);
        if (flags & 2)
            Place(newDir, name, flags, newContent);
    }

    const fs::path outFile = outDir / "update.upd";
    std::vector<std::string> args = {"update-build", "build"};
    if (options & 1)
        args.push_back("--undo");
    if (options & 2)
        args.push_back("--new-prefix");
    if (options & 4)
        args.insert(args.end(), {"--replace", "*"});
    if (options & 8)
        args.push_back("--allow-empty");
    if (options & 16)
        args.insert(args.end(), {"--exclude", "*~"});
    args.insert(args.end(), {"--", oldDir.string(), newDir.string(), outFile.string()});
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::ostringstream out, err;
    std::streambuf* const coutBuffer = std::cout.rdbuf(out.rdbuf());
    std::streambuf* const cerrBuffer = std::cerr.rdbuf(err.rdbuf());
    const int status = UpdateBuildMain(int(args.size()), argv.data());
    std::cout.rdbuf(coutBuffer);
    std::cerr.rdbuf(cerrBuffer);

    if (status == 1) {
        // A refusal says why and leaves nothing in the output folder.
        if (err.str().empty() || !fs::is_empty(outDir))
            Fail("a refusal without a reason, or with a file left behind");
        return 0;
    }
    if (status != 0)
        Fail("update-build ended with a usage error");

    fs::copy(oldDir, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    patch::TUpdate update;
    update.TargetDir = target.string();
    update.StartDir = Root().string() + "/";
    std::string errors;
    update.OnError = [&](patch::TUpdate&, std::int32_t code, const std::string& text) {
        errors += std::to_string(code) + " " + text + "\n";
    };
    try {
        update.ApplyUpdateFile(outFile.string());
    } catch (const std::exception& error) {
        errors += std::string("exception: ") + error.what() + "\n";
    }
    if (!errors.empty()) {
        std::fprintf(stderr, "%s", errors.c_str());
        Fail("the engine did not apply what update-build wrote");
    }
    if (Files(target, options & 16) != Files(newDir, options & 16))
        Fail("the applied tree differs from the new tree");
    return 0;
}
