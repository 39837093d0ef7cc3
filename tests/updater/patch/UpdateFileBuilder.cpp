#include "UpdateFileBuilder.h"

#include "Crc32.h"
#include "DifferenceBuilder.h"
#include "Lh5Encoder.h"
#include "LittleEndian.h"
#include "TestFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#ifndef ORVELTA_LH5_CACHE_DIR
#define ORVELTA_LH5_CACHE_DIR "/tmp/orvelta-lh5-cache"
#endif
#ifndef ORVELTA_LH5_CLASS_DIR
#define ORVELTA_LH5_CLASS_DIR ""
#endif

namespace patch::test {

namespace {

void Put32(Bytes& out, std::uint32_t v) {
    std::uint8_t b[4];
    common::le::writeU32(b, v);
    out.insert(out.end(), b, b + 4);
}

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

Bytes EntryHeaderBytes(const TUpdateEntryHeader& h) {
    Bytes out;
    PutShortString(out, h.FileName, 255);
    PutFingerprint(out, h.OldFingerprint);
    PutFingerprint(out, h.NewFingerprint);
    Put32(out, static_cast<std::uint32_t>(h.FileDate));
    out.push_back(h.Kind);
    return out;
}

std::uint64_t Fnv1a(const Bytes& data) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint8_t b : data) {
        h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

} // namespace

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TFileFingerprint FingerprintOf(const Bytes& content) {
    TFileFingerprint fp;
    fp.Crc = Crc32(content.data(), content.size());
    fp.SizeHigh = static_cast<std::uint32_t>(static_cast<std::uint64_t>(content.size()) >> 32);
    fp.SizeLow = static_cast<std::uint32_t>(content.size());
    return fp;
}

Bytes EncodeLh5(const Bytes& data) {
    namespace fs = std::filesystem;
    const fs::path cacheDir = ORVELTA_LH5_CACHE_DIR;
    fs::create_directories(cacheDir);
    char key[64];
    std::snprintf(key, sizeof key, "%08x-%016llx-%zu", Crc32(data.data(), data.size()),
                  static_cast<unsigned long long>(Fnv1a(data)), data.size());
    const fs::path cached = cacheDir / (std::string(key) + ".lh5");
    if (fs::exists(cached)) {
        return ReadFile(cached.string());
    }
    // Concurrent test processes may encode the same payload: each works on its
    // own names and the finished stream is renamed into the cache.
    const std::string unique = std::to_string(getpid());
    const fs::path input = cacheDir / (std::string(key) + "." + unique + ".in");
    const fs::path output = cacheDir / (std::string(key) + "." + unique + ".out");
    const std::string classDir = ORVELTA_LH5_CLASS_DIR;
    if (!classDir.empty() && fs::exists(fs::path(classDir) / "Lh5Encode.class")) {
        // The same encoder, compiled at build time: saves compiling its source
        // on every start of the Java VM.
        WriteFile(input.string(), data);
        const std::string command = "java -cp " + Quote("/usr/share/java/jlha.jar:" + classDir) + " Lh5Encode " +
                                    Quote(input.string()) + " " + Quote(output.string());
        const int status = std::system(command.c_str());
        fs::remove(input);
        if (status != 0) {
            fs::remove(output);
            throw std::runtime_error("lh5 encoder failed: " + command);
        }
    } else {
        WriteFile(output.string(), lh5test::EncodeLh5(data));
    }
    fs::rename(output, cached);
    return ReadFile(cached.string());
}

BuiltGroup& UpdateFileBuilder::Group(const std::string& text1, const std::string& text2) {
    Groups.push_back(BuiltGroup{text1, text2, {}, std::nullopt});
    return Groups.back();
}

BuiltEntry& UpdateFileBuilder::Raw(const TUpdateEntryHeader& header, const Bytes& data) {
    if (Groups.empty()) {
        Group();
    }
    Groups.back().Entries.push_back(BuiltEntry{header, data});
    return Groups.back().Entries.back();
}

BuiltEntry& UpdateFileBuilder::Added(const std::string& name, const Bytes& content, std::int32_t fileDate) {
    TUpdateEntryHeader h;
    h.FileName = name;
    h.NewFingerprint = FingerprintOf(content);
    h.FileDate = fileDate;
    h.Kind = ekAdded;
    return Raw(h, content);
}

BuiltEntry& UpdateFileBuilder::Replaced(const std::string& name, const Bytes& content, std::int32_t fileDate) {
    BuiltEntry& e = Added(name, content, fileDate);
    e.Header.Kind = ekReplaced;
    return e;
}

BuiltEntry& UpdateFileBuilder::Deleted(const std::string& name) {
    TUpdateEntryHeader h;
    h.FileName = name;
    h.Kind = ekDeleted;
    return Raw(h, {});
}

BuiltEntry& UpdateFileBuilder::Changed(const std::string& name, const Bytes& oldContent, const Bytes& newContent,
                                       std::int32_t fileDate) {
    return ChangedWithBody(name, oldContent, newContent, lh5test::MakeDifference(oldContent, newContent, 65536),
                           fileDate);
}

BuiltEntry& UpdateFileBuilder::ChangedWithBody(const std::string& name, const Bytes& oldContent,
                                               const Bytes& newContent, const Bytes& body, std::int32_t fileDate) {
    TUpdateEntryHeader h;
    h.FileName = name;
    h.OldFingerprint = FingerprintOf(oldContent);
    h.NewFingerprint = FingerprintOf(newContent);
    h.FileDate = fileDate;
    h.Kind = ekChanged;
    Bytes data;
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
        Put32(out, static_cast<std::uint32_t>(g.GroupSize.value_or(static_cast<std::int32_t>(68 + body.size()))));
        PutShortString(out, g.Text1, 31);
        PutShortString(out, g.Text2, 31);
        out.insert(out.end(), body.begin(), body.end());
    }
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
        common::le::writeU32(out.data() + crcAt, Crc32(out.data() + crcAt + 4, out.size() - crcAt - 4));
    }
    return out;
}

Bytes UpdateFileBuilder::Build() const {
    const Bytes payload = Payload();
    return AssembleUpdateFile(Signature, UndoEnabled, NewPrefixAllowed,
                              PayloadSize.value_or(static_cast<std::int32_t>(payload.size())), EncodeLh5(payload));
}

void UpdateFileBuilder::Write(const std::string& path) const {
    WriteFile(path, Build());
}

} // namespace patch::test
