/*
 * Builds update files in memory for the tests, including deliberately odd ones. Entries collect in
 * groups, Payload serializes the groups, and Build compresses that payload and puts a header with
 * a checksum in front. Every entry method ends in Raw, which appends to the group opened last.
 * Sizes and checksums are computed by default, but GroupSize and PayloadSize can override them,
 * and Raw takes header and data as given, so inconsistent files can be made as well.
 */
#include "UpdateFileBuilder.h"

#include "Crc32.h"
#include "DifferenceBuilder.h"
#include "Lh5Encoder.h"
#include "LittleEndian.h"

#include <fstream>
#include <stdexcept>

namespace patch::test {

namespace {

void Put32(Bytes& out, std::uint32_t v) {
    std::uint8_t b[4];
    le::writeU32(b, v);
    out.insert(out.end(), b, b + 4);
}

// Writes a length byte, the text and zero padding, so the field always takes maxLength + 1 bytes:
// "abc" with a maximum of 31 becomes 3, the letters and 28 zeros. Longer text is cut. maxLength
// must not exceed 255, or the length byte would overflow.
void PutShortString(Bytes& out, const std::string& text, std::size_t maxLength) {
    const std::size_t n = std::min(text.size(), maxLength);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    out.insert(out.end(), maxLength - n, 0);
}

void PutFingerprint(Bytes& out, const TFileFingerprint& fp) {
    Put32(out, fp.Crc);
    Put32(out, fp.SizeHigh);
    Put32(out, fp.SizeLow);
}

// The fixed part of an entry is 285 bytes: 256 for the name, 12 for each fingerprint, 4 for the
// date and 1 for the kind. The order of the calls is the file format.
Bytes EntryHeaderBytes(const TUpdateEntryHeader& h) {
    Bytes out;
    PutShortString(out, h.FileName, 255);
    PutFingerprint(out, h.OldFingerprint);
    PutFingerprint(out, h.NewFingerprint);
    Put32(out, static_cast<std::uint32_t>(h.FileDate));
    out.push_back(h.Kind);
    return out;
}

} // namespace

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TFileFingerprint FingerprintOf(const Bytes& content) {
    TFileFingerprint fp;
    fp.Crc = Crc32(content.data(), content.size());
    // Widened to 64 bits first, since shifting a 32-bit size_t by 32 would be undefined. A size of
    // 4 GiB + 5 gives SizeHigh 1 and SizeLow 5.
    fp.SizeHigh = static_cast<std::uint32_t>(static_cast<std::uint64_t>(content.size()) >> 32);
    fp.SizeLow = static_cast<std::uint32_t>(content.size());
    return fp;
}

void WriteFile(const std::string& path, const Bytes& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    // A failed open is caught here too, because writing to an unopened stream sets its error
    // state.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

BuiltGroup& UpdateFileBuilder::Group(const std::string& text1, const std::string& text2) {
    // GroupSize stays unset, so Payload computes it unless a test assigns one to the returned
    // group.
    Groups.push_back(BuiltGroup{text1, text2, {}, std::nullopt});
    return Groups.back();
}

BuiltEntry& UpdateFileBuilder::Raw(const TUpdateEntryHeader& header, const Bytes& data) {
    // Lets a test add entries without calling Group first.
    if (Groups.empty()) {
        Group();
    }
    Groups.back().Entries.push_back(BuiltEntry{header, data});
    return Groups.back().Entries.back();
}

// The data is the bare content with no length in front; its size is found only in the new
// fingerprint. The old fingerprint keeps its default.
BuiltEntry& UpdateFileBuilder::Added(const std::string& name, const Bytes& content, std::int32_t fileDate) {
    TUpdateEntryHeader h;
    h.FileName = name;
    h.NewFingerprint = FingerprintOf(content);
    h.FileDate = fileDate;
    h.Kind = ekAdded;
    return Raw(h, content);
}

BuiltEntry& UpdateFileBuilder::Replaced(const std::string& name, const Bytes& content, std::int32_t fileDate) {
    // Same layout as an added file, so only the kind is changed, in place, on the stored entry.
    BuiltEntry& e = Added(name, content, fileDate);
    e.Header.Kind = ekReplaced;
    return e;
}

BuiltEntry& UpdateFileBuilder::Deleted(const std::string& name) {
    TUpdateEntryHeader h;
    h.FileName = name;
    h.Kind = ekDeleted;
    // A deleted file has no data, and both fingerprints keep their defaults.
    return Raw(h, {});
}

BuiltEntry& UpdateFileBuilder::Changed(const std::string& name, const Bytes& oldContent, const Bytes& newContent,
                                       std::int32_t fileDate) {
    return ChangedWithBody(name, oldContent, newContent, lh5test::MakeDifference(oldContent, newContent, 65536),
                           fileDate);
}

// Takes the difference data as given, so a test can pass a body that does not lead from the old
// content to the new. Length and CRC are computed from that body and still match it.
BuiltEntry& UpdateFileBuilder::ChangedWithBody(const std::string& name, const Bytes& oldContent,
                                               const Bytes& newContent, const Bytes& body, std::int32_t fileDate) {
    TUpdateEntryHeader h;
    h.FileName = name;
    h.OldFingerprint = FingerprintOf(oldContent);
    h.NewFingerprint = FingerprintOf(newContent);
    h.FileDate = fileDate;
    h.Kind = ekChanged;
    Bytes data;
    // The length counts the body and the CRC after it, but not itself: a 10-byte body gives 14,
    // and 18 bytes of entry data in all. The CRC covers the body alone.
    Put32(data, static_cast<std::uint32_t>(body.size() + 4));
    data.insert(data.end(), body.begin(), body.end());
    Put32(data, Crc32(body.data(), body.size()));
    return Raw(h, data);
}

BuiltEntry& UpdateFileBuilder::Unknown(std::uint8_t kind, const Bytes& skipped) {
    TUpdateEntryHeader h;
    h.FileName = "unknown";
    h.Kind = kind;
    Bytes data;
    // Here the length counts just the skipped bytes, as no CRC follows them.
    Put32(data, static_cast<std::uint32_t>(skipped.size()));
    data.insert(data.end(), skipped.begin(), skipped.end());
    return Raw(h, data);
}

Bytes UpdateFileBuilder::Payload() const {
    Bytes out;
    for (const BuiltGroup& g : Groups) {
        Bytes body;
        for (const BuiltEntry& e : g.Entries) {
            const Bytes header = EntryHeaderBytes(e.Header);
            body.insert(body.end(), header.begin(), header.end());
            body.insert(body.end(), e.Data.begin(), e.Data.end());
        }
        // The group size includes its own 4 bytes and the two 32-byte texts, which makes 68. A
        // group with a single deleted entry has 68 + 285 = 353.
        Put32(out, static_cast<std::uint32_t>(g.GroupSize.value_or(static_cast<std::int32_t>(68 + body.size()))));
        PutShortString(out, g.Text1, 31);
        PutShortString(out, g.Text2, 31);
        out.insert(out.end(), body.begin(), body.end());
    }
    // Trailer bytes come after the last group and are counted in no group size.
    out.insert(out.end(), Trailer.begin(), Trailer.end());
    return out;
}

Bytes AssembleUpdateFile(const std::string& signature, bool undoEnabled, bool newPrefixAllowed,
                         std::int32_t payloadSize, const Bytes& compressed) {
    Bytes out(signature.begin(), signature.end());
    Put32(out, 0); // FileCrc, filled in below
    out.push_back(undoEnabled ? 1 : 0);
    out.push_back(newPrefixAllowed ? 1 : 0);
    Put32(out, static_cast<std::uint32_t>(payloadSize));
    out.insert(out.end(), compressed.begin(), compressed.end());
    const std::size_t crcAt = signature.size();
    if (out.size() >= crcAt + 4) {
        // The CRC covers everything behind its own field: both flags, the payload size and the
        // compressed data, but not the signature. It must be computed last, as any later change to
        // those bytes would invalidate it.
        le::writeU32(out.data() + crcAt, Crc32(out.data() + crcAt + 4, out.size() - crcAt - 4));
    }
    return out;
}

Bytes UpdateFileBuilder::Build() const {
    const Bytes payload = Payload();
    // The stored payload size is that of the uncompressed payload, unless PayloadSize overrides it
    // to make the header disagree with the data.
    return AssembleUpdateFile(Signature, UndoEnabled, NewPrefixAllowed,
                              PayloadSize.value_or(static_cast<std::int32_t>(payload.size())),
                              updatebuild::EncodeLh5(payload));
}

void UpdateFileBuilder::Write(const std::string& path) const {
    WriteFile(path, Build());
}

} // namespace patch::test
