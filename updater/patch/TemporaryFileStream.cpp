#include "TemporaryFileStream.h"

#include "PatchFileSystem.h"

#include <climits>
#include <unistd.h>

namespace patch {

std::string ProgramFileName() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return "tmp";
    }
    const std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

TTemporaryFileStream::TTemporaryFileStream(const std::string& Dir) : THandleStream(-1) {
    std::string dir = Dir.empty() ? std::string("./") : Dir;
    if (dir.back() != '/') {
        dir += '/';
    }
    FHandle = fs::CreateTempFile(dir, ProgramFileName(), FFileName);
}

TTemporaryFileStream::~TTemporaryFileStream() {
    if (FHandle >= 0) {
        close(FHandle);
    }
    if (!FFileName.empty()) {
        unlink(FFileName.c_str());
    }
}

} // namespace patch
