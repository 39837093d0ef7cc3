#pragma once

// Builds update files for tests, tools and benchmarks: the 25-byte header,
// groups, entries, difference bodies for changed files (support/
// DifferenceBuilder.h), and the payload compressed with update-build's -lh5-
// encoder, the one publishers use.
//
// Every field can be set by hand after an entry has been added, so damaged
// files are made the same way as good ones.

#include "UpdateFileFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace patch::test {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const std::string& text);
TFileFingerprint FingerprintOf(const Bytes& content);

// MS-DOS date and time 2024-03-05 14:07:08 (local time), the default FileDate.
inline constexpr std::int32_t kDefaultFileDate = (((2024 - 1980) << 9 | 3 << 5 | 5) << 16) | (14 << 11 | 7 << 5 | 4);

struct BuiltEntry {
    TUpdateEntryHeader Header;
    Bytes Data; // everything after the 285-byte header
};

struct BuiltGroup {
    std::string Text1;
    std::string Text2;
    std::vector<BuiltEntry> Entries;
    std::optional<std::int32_t> GroupSize; // instead of the real size
};

class UpdateFileBuilder {
public:
    bool UndoEnabled = false;
    bool NewPrefixAllowed = false;
    std::string Signature{UpdateSignature};
    std::optional<std::int32_t> PayloadSize; // instead of the real size
    Bytes Trailer;                           // bytes appended to the payload before compressing

    // Starts a new group; entries go to the newest group (one is made when needed).
    BuiltGroup& Group(const std::string& text1 = "", const std::string& text2 = "");

    BuiltEntry& Added(const std::string& name, const Bytes& content, std::int32_t fileDate = kDefaultFileDate);
    BuiltEntry& Replaced(const std::string& name, const Bytes& content, std::int32_t fileDate = kDefaultFileDate);
    BuiltEntry& Deleted(const std::string& name);
    // DiffSize, the body, and DiffCrc for the body.
    BuiltEntry& Changed(const std::string& name, const Bytes& oldContent, const Bytes& newContent,
                        std::int32_t fileDate = kDefaultFileDate);
    BuiltEntry& ChangedWithBody(const std::string& name, const Bytes& oldContent, const Bytes& newContent,
                                const Bytes& body, std::int32_t fileDate = kDefaultFileDate);
    // A kind this engine does not know: skip length and that many bytes.
    BuiltEntry& Unknown(std::uint8_t kind, const Bytes& skipped);
    BuiltEntry& Raw(const TUpdateEntryHeader& header, const Bytes& data);

    Bytes Payload() const;
    // The whole file; the payload -lh5- encoded, FileCrc computed.
    Bytes Build() const;
    void Write(const std::string& path) const;

    std::vector<BuiltGroup> Groups;
};

// Wraps a payload (already compressed) into an update file.
Bytes AssembleUpdateFile(const std::string& signature, bool undoEnabled, bool newPrefixAllowed,
                         std::int32_t payloadSize, const Bytes& compressed);

void WriteFile(const std::string& path, const Bytes& content);
Bytes ReadFile(const std::string& path);

} // namespace patch::test
