/*
 * Turns byte vectors into -lh5- streams with an external script. Each input becomes a file in a
 * fresh temporary directory, one child process handles all the in/out pairs, and the results are
 * read back in input order. A step that fails throws, and the directory is removed on both paths.
 */
#include "JlhaEncoder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#ifndef LH5_ENCODE_SCRIPT
#error "LH5_ENCODE_SCRIPT must name lh5-encode.sh"
#endif

namespace lh5test {

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Runs the script with its arguments directly (no shell in between).
void Run(const std::vector<std::string>& args) {
    // The pointers refer to the strings in args, so args must stay unchanged until execv has run.
    // The null at the end marks where the argument list stops.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // execv returns only when it fails. _exit then ends the child without running the parent's
    // exit handlers or flushing its copied stream buffers, and 127 reaches the parent as a
    // failure.
    if (pid == 0) {
        ::execv("/bin/sh", argv.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so the call is repeated.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("lh5-encode.sh failed");
}

} // namespace

std::vector<std::vector<std::uint8_t>> EncodeLh5(const std::vector<std::vector<std::uint8_t>>& inputs) {
    std::string pattern = (fs::temp_directory_path() / "lh5enc-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real directory name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary directory");
    const fs::path dir = pattern;
    std::vector<std::vector<std::uint8_t>> out;
    try {
        std::vector<std::string> args{"/bin/sh", LH5_ENCODE_SCRIPT};
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const fs::path in = dir / ("in" + std::to_string(i));
            WriteFile(in, inputs[i]);
            args.push_back(in.string());
            args.push_back((dir / ("out" + std::to_string(i))).string());
        }
        if (!inputs.empty())
            Run(args);
        for (std::size_t i = 0; i < inputs.size(); ++i)
            out.push_back(ReadFile(dir / ("out" + std::to_string(i))));
    } catch (...) {
        fs::remove_all(dir);
        throw;
    }
    fs::remove_all(dir);
    return out;
}

std::vector<std::uint8_t> EncodeLh5(const std::vector<std::uint8_t>& input) {
    return EncodeLh5(std::vector<std::vector<std::uint8_t>>{input}).front();
}

} // namespace lh5test
