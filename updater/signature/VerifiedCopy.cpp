/*
 * Copies a file into a fresh private folder while checking its signature over the very blocks
 * written, and hands out the copy only when the signature holds. Make() feeds each block to the
 * output file and to a TSignatureStream. The returned object owns the copy: its destructor deletes
 * file and folder, so it has to outlive each use of FileName().
 */
#include "VerifiedCopy.h"

#include "SignatureStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace signature {

namespace {

std::string BaseName(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// write may take only part of a block or be interrupted, so it is repeated until all bytes are
// out.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// Closes its descriptor on every way out of the scope; -1 means it owns none.
struct TFd {
    int Fd = -1;
    ~TFd() {
        if (Fd >= 0)
            close(Fd);
    }
};

} // namespace

TVerifiedCopy::~TVerifiedCopy() {
    // The file goes first, as rmdir removes only an empty folder. If the file was never created,
    // unlink simply fails.
    unlink(m_fileName.c_str());
    rmdir(m_folder.c_str());
}

std::unique_ptr<TVerifiedCopy> TVerifiedCopy::Make(const std::string& file, const std::string& signatureText,
                                                   const TPublicKey& key, const std::string& privateDir,
                                                   std::string& problem, bool* diskFull) {
    if (diskFull)
        *diskFull = false;
    // Parsed before anything is opened or created, so a malformed signature leaves no trace on
    // disk.
    const std::optional<TSignature> sig = ParseSignature(signatureText);
    if (!sig) {
        problem = file + ".sig is not 64 bytes in base64 on one line";
        return nullptr;
    }
    TFd in{open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.Fd < 0) {
        problem = "cannot read " + file + ": " + std::strerror(errno);
        return nullptr;
    }
    std::string folder = privateDir + (privateDir.ends_with('/') ? "" : "/") + ".copy-XXXXXX";
    // mkdtemp replaces the six X in place, so folder holds the real name afterwards. It makes only
    // the last part of the path; privateDir has to exist.
    if (mkdtemp(folder.data()) == nullptr) { // mode 0700
        problem = "cannot create a private folder in " + privateDir + ": " + std::strerror(errno);
        if (diskFull)
            *diskFull = errno == ENOSPC || errno == EDQUOT;
        return nullptr;
    }
    // From here the destructor removes what was made, on every path.
    std::unique_ptr<TVerifiedCopy> copy(new TVerifiedCopy);
    copy->m_folder = folder;
    copy->m_fileName = folder + "/" + BaseName(file);
    // O_EXCL insists on creating the file, so nothing already there is written to. Being declared
    // after copy, out is closed before copy's destructor deletes the file on an early return.
    TFd out{open(copy->m_fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
    // An exceeded quota counts as a full disk too. Failures in reading or in the signature leave
    // *diskFull at false.
    const auto writeFailed = [&]() {
        problem = "cannot write the private copy " + copy->m_fileName + ": " + std::strerror(errno);
        if (diskFull)
            *diskFull = errno == ENOSPC || errno == EDQUOT;
        return nullptr;
    };
    if (out.Fd < 0)
        return writeFailed();
    TSignatureStream check(key, *sig);
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        const ssize_t n = read(in.Fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            problem = "cannot read " + file + ": " + std::strerror(errno);
            return nullptr;
        }
        if (n == 0)
            break;
        if (!WriteAll(out.Fd, buffer.data(), std::size_t(n)))
            return writeFailed();
        check.Add(buffer.data(), std::size_t(n));
    }
    // Closed by hand because close can report a write error that came late. Fd is set to -1 first,
    // so that the destructor does not close the same number again.
    const int fd = out.Fd;
    out.Fd = -1;
    if (close(fd) != 0)
        return writeFailed();
    if (!check.Finish()) {
        problem = "the signature does not match " + file + " and the public key";
        return nullptr;
    }
    return copy;
}

} // namespace signature
