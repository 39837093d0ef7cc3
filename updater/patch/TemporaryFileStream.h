#pragma once

// A file stream on a uniquely named temporary file that is deleted when the
// stream is freed. The name is the first three characters of the program's
// executable name, eight hex digits and ".tmp"; the file is created
// exclusively (never an existing file or a link put in its place) and readable
// by its owner only. When no file can be made the stream has none: every read,
// write and seek on it fails.

#include "Stream.h"

#include <string>

namespace patch {

class TTemporaryFileStream : public THandleStream {
public:
    // Dir is the directory for the file, with or without a trailing "/"; empty
    // means the current directory.
    explicit TTemporaryFileStream(const std::string& Dir);
    // Closes and deletes the file, ignoring any error of either step.
    ~TTemporaryFileStream() override;

    // Empty when no file could be made.
    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
};

// The program's executable name without its directory, the source of the
// temporary files' prefix.
std::string ProgramFileName();

} // namespace patch
