#pragma once

// Writes an update file: the 25-byte header (signature, FileCrc, the two
// option bytes, PayloadSize), then the payload compressed with -lh5-.
//
// The payload (one group of entries) is collected uncompressed in an unnamed
// temporary file first, because the group header at its start carries the
// group's size. Commit compresses it into a temporary file beside the output
// and renames that into place, so a failed run leaves no partial output.

#include "UpdateFileFormat.h"

#include <cstdint>
#include <string>

namespace updatebuild {

class TUpdateFileWriter {
public:
    // Raises std::runtime_error (German text) when the temporary file cannot be made.
    TUpdateFileWriter(std::string outputPath, patch::TUpdateOptions options, std::string text1, std::string text2);
    ~TUpdateFileWriter();
    TUpdateFileWriter(const TUpdateFileWriter&) = delete;
    TUpdateFileWriter& operator=(const TUpdateFileWriter&) = delete;

    // One entry: its 285-byte header, then its data (may be empty).
    void Entry(const patch::TUpdateEntryHeader& header, const std::uint8_t* data, std::size_t size);
    // A changed entry's data: DiffSize, the body, DiffCrc.
    void ChangedEntry(const patch::TUpdateEntryHeader& header, const std::uint8_t* body, std::size_t size);

    std::uint64_t PayloadSize() const { return m_payloadSize; }

    // Compresses the payload, writes the file and renames it into place.
    // Returns the size of the update file. Raises std::runtime_error.
    std::uint64_t Commit();

private:
    void Append(const std::uint8_t* data, std::size_t size);

    std::string m_outputPath;
    patch::TUpdateOptions m_options;
    int m_payload = -1;
    std::uint64_t m_payloadSize = 0;
};

} // namespace updatebuild
