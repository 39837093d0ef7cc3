/*
 * Builds an update file in two passes. The constructor opens a temporary file and puts a group
 * header at its start, each entry call appends to it, and Commit compresses the result into a
 * second temporary file that finally takes the output's name. Sizes and checksums that are known
 * only at the end are written as zeros first and filled in later at their fixed offsets. Entries
 * must therefore all be added before Commit, and their order in the file is the order of the
 * calls.
 */
#include "UpdateFileWriter.h"

#include "Crc32.h"
#include "Lh5Encoder.h"
#include "LittleEndian.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace updatebuild {

namespace {

constexpr std::uint64_t kMaxPayload = 0x7FFFFFFF; // PayloadSize is a signed 32-bit field

// Reads errno, so it belongs directly after the failed call.
std::runtime_error Failure(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// write may take only part of the data or be interrupted by a signal; the loop goes on with the
// rest until nothing is left.
void WriteAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& name) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Failure("Schreiben fehlgeschlagen (" + name + ")");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// pwrite leaves the file position alone, so a field can be filled in without disturbing sequential
// writes. A short write counts as failure, which suits the four-byte fields it is used for.
void WriteAt(int fd, std::int64_t offset, const std::uint8_t* data, std::size_t size, const std::string& name) {
    if (::pwrite(fd, data, size, offset) != static_cast<ssize_t>(size))
        throw Failure("Schreiben fehlgeschlagen (" + name + ")");
}

// A bare name such as "out.upd" has an empty parent path; "." keeps the temporary name from
// starting at the file system root.
std::string Directory(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

std::vector<std::uint8_t> EntryHeaderBytes(const patch::TUpdateEntryHeader& header) {
    patch::TMemoryStream stream;
    patch::WriteEntryHeader(stream, header);
    return stream.Bytes();
}

} // namespace

TUpdateFileWriter::TUpdateFileWriter(std::string outputPath, patch::TUpdateOptions options, std::string text1,
                                     std::string text2)
    : m_outputPath(std::move(outputPath)), m_options(options) {
    // mkstemp replaces the X's in place, so pattern holds the real name afterwards, which unlink
    // needs.
    std::string pattern = Directory(m_outputPath) + "/.update-build-payload-XXXXXX";
    m_payload = ::mkstemp(pattern.data());
    if (m_payload < 0)
        throw Failure("Keine temporäre Datei in " + Directory(m_outputPath));
    // Unnamed from here on: nothing is left behind, however the run ends.
    ::unlink(pattern.c_str());
    // The group size is 0 for now; Commit overwrites these first four bytes of the payload.
    patch::TMemoryStream group;
    patch::WriteGroupHeader(group, patch::TGroupHeader{0, std::move(text1), std::move(text2)});
    Append(group.Bytes().data(), group.Bytes().size());
}

TUpdateFileWriter::~TUpdateFileWriter() {
    if (m_payload >= 0)
        ::close(m_payload);
}

// The limit is tested before anything is written, so m_payloadSize always fits the signed field. A
// total of 2147483647 bytes passes, one more throws.
void TUpdateFileWriter::Append(const std::uint8_t* data, std::size_t size) {
    if (m_payloadSize + size > kMaxPayload)
        throw std::runtime_error("Die Nutzdaten überschreiten 2 GiB (PayloadSize hat 31 Bit)");
    WriteAll(m_payload, data, size, "temporäre Datei");
    m_payloadSize += size;
}

// A deleted entry comes with null data and size 0, and an empty file also has size 0; then the
// header stands alone.
void TUpdateFileWriter::Entry(const patch::TUpdateEntryHeader& header, const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes = EntryHeaderBytes(header);
    Append(bytes.data(), bytes.size());
    if (size > 0)
        Append(data, size);
}

void TUpdateFileWriter::ChangedEntry(const patch::TUpdateEntryHeader& header, const std::uint8_t* body,
                                     std::size_t size) {
    // Tested before the cast below, which would otherwise cut a large size down to 32 bits without
    // notice. A body of 100 bytes gives DiffSize 104 and adds 108 bytes after the entry header.
    if (size + 4 > kMaxPayload)
        throw std::runtime_error("Die Nutzdaten überschreiten 2 GiB (PayloadSize hat 31 Bit)");
    std::vector<std::uint8_t> bytes = EntryHeaderBytes(header);
    std::uint8_t field[4];
    le::writeU32(field, static_cast<std::uint32_t>(size + 4)); // DiffSize counts the body and DiffCrc
    bytes.insert(bytes.end(), field, field + 4);
    Append(bytes.data(), bytes.size());
    Append(body, size);
    le::writeU32(field, patch::Crc32(body, size));
    Append(field, 4);
}

std::uint64_t TUpdateFileWriter::Commit() {
    std::uint8_t field[4];
    le::writeU32(field, static_cast<std::uint32_t>(m_payloadSize)); // GroupSize: the one group is the payload
    WriteAt(m_payload, 0, field, 4, "temporäre Datei");

    // Made beside the output because rename works only within one file system.
    std::string temporary = m_outputPath + ".XXXXXX";
    int out = ::mkstemp(temporary.data());
    if (out < 0)
        throw Failure("Kann " + m_outputPath + " nicht anlegen");
    // From here on a failure ends in the catch block, which closes and removes the temporary file;
    // an existing output stays as it was until the rename.
    try {
        // Permissions of any new file (mkstemp makes it private).
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(out, 0666 & ~mask);

        std::uint8_t header[patch::UpdateFileHeaderSize] = {};
        std::memcpy(header, patch::UpdateSignature.data(), patch::UpdateSignatureSize);
        header[patch::OptionsOffset] = m_options.UndoEnabled ? 1 : 0;
        header[patch::OptionsOffset + 1] = m_options.NewPrefixAllowed ? 1 : 0;
        le::writeU32(header + patch::PayloadSizeOffset, static_cast<std::uint32_t>(m_payloadSize));
        WriteAll(out, header, sizeof header, m_outputPath);
        // FileCrc covers everything from the option bytes to the end.
        std::uint32_t crc = patch::UpdateCrc32(0xFFFFFFFF, header + patch::OptionsOffset,
                                               sizeof header - static_cast<std::size_t>(patch::OptionsOffset));
        // The callback sees the compressed bytes in order and keeps the file, the checksum and the
        // byte count in step.
        std::uint64_t written = sizeof header;
        TLh5Encoder encoder([&](const std::uint8_t* data, std::size_t size) {
            WriteAll(out, data, size, m_outputPath);
            crc = patch::UpdateCrc32(crc, data, size);
            written += size;
        });
        // The appends left the position at the end of the payload; without the rewind the first
        // read would return 0 and nothing would be compressed.
        if (::lseek(m_payload, 0, SEEK_SET) != 0)
            throw Failure("temporäre Datei");
        std::vector<std::uint8_t> chunk(1 << 20);
        for (;;) {
            const ssize_t n = ::read(m_payload, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw Failure("Lesen fehlgeschlagen (temporäre Datei)");
            if (n == 0)
                break;
            encoder.Write(chunk.data(), static_cast<std::size_t>(n));
        }
        encoder.Finish();
        // The checksum is complete only after Finish, since output produced there also passes
        // through the callback. The running value began at 0xFFFFFFFF and is inverted once here.
        le::writeU32(field, ~crc);
        WriteAt(out, patch::FileCrcOffset, field, 4, m_outputPath);
        // The data must reach the disk before the rename, or a crash could leave the final name on
        // an incomplete file.
        if (::fsync(out) != 0)
            throw Failure("Schreiben fehlgeschlagen (" + m_outputPath + ")");
        // out is cleared first so that the catch block does not close the descriptor again when
        // close reports an error.
        const int closing = out;
        out = -1;
        if (::close(closing) != 0)
            throw Failure("Schreiben fehlgeschlagen (" + m_outputPath + ")");
        if (::rename(temporary.c_str(), m_outputPath.c_str()) != 0)
            throw Failure("Kann " + m_outputPath + " nicht anlegen");
        return written;
    } catch (...) {
        if (out >= 0)
            ::close(out);
        ::unlink(temporary.c_str());
        throw;
    }
}

} // namespace updatebuild
