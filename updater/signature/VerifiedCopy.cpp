/*
 * Loads a signed file into memory, checks the signature on those bytes and writes the same bytes
 * into a new folder that lasts as long as the returned object. Make touches the disk only after
 * the signature matches, so earlier failures leave nothing to remove. From then on the object owns
 * folder and file, and its destructor cleans up after success and failure alike.
 */
#include "VerifiedCopy.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace signature {

namespace {

// An empty file gives an empty vector, while nullopt means a failed open or read. The size from
// fstat only reserves memory; reading to the end decides the length.
std::optional<std::vector<std::uint8_t>> ReadAll(const std::string& name) {
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    close(fd);
    return bytes;
}

std::string BaseName(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

// The file goes first, because rmdir removes only an empty folder.
TVerifiedCopy::~TVerifiedCopy() {
    unlink(m_fileName.c_str());
    rmdir(m_folder.c_str());
}

std::unique_ptr<TVerifiedCopy> TVerifiedCopy::Make(const std::string& file, const std::string& signatureText,
                                                   const TPublicKey& key, const std::string& tempDir,
                                                   std::string& problem) {
    const std::optional<TSignature> sig = ParseSignature(signatureText);
    if (!sig) {
        problem = file + ".sig is not 64 bytes in base64 on one line";
        return nullptr;
    }
    const std::optional<std::vector<std::uint8_t>> bytes = ReadAll(file);
    if (!bytes) {
        problem = "cannot read " + file;
        return nullptr;
    }
    if (!Verify(key, bytes->data(), bytes->size(), *sig)) {
        problem = "the signature does not match " + file + " and the public key";
        return nullptr;
    }
    std::string folder = (tempDir.empty() ? std::string("/tmp") : tempDir) + "/update-XXXXXX";
    // Replaces the six X in place, so folder holds the real name afterwards.
    if (mkdtemp(folder.data()) == nullptr) { // mode 0700
        problem = "cannot create a private folder in " + tempDir + ": " + std::strerror(errno);
        return nullptr;
    }
    // Created before the file is opened, so that each return below also removes the folder.
    std::unique_ptr<TVerifiedCopy> copy(new TVerifiedCopy);
    copy->m_folder = folder;
    copy->m_fileName = folder + "/" + BaseName(file);
    const int fd = open(copy->m_fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0;
    // write may take only part of the data, so the loop continues at done. An empty file skips it
    // and yields an empty copy.
    for (std::size_t done = 0; ok && done < bytes->size();) {
        const ssize_t n = write(fd, bytes->data() + done, bytes->size() - done);
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    // close can report a write error that was held back until then, so its result counts as well.
    if (fd >= 0 && close(fd) != 0)
        ok = false;
    if (!ok) {
        problem = "cannot write the private copy " + copy->m_fileName;
        return nullptr;
    }
    return copy;
}

} // namespace signature
