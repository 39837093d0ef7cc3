#pragma once

// The update file and its decoded payload.
//
// File header (uncompressed, 25 bytes):
//   0  15  signature "Update-32  1.04" (raw bytes, no length byte)
//   15  4  FileCrc: CRC-32 of every byte from offset 19 to the end of the file
//   19  1  UndoEnabled (0 = off)
//   20  1  NewPrefixAllowed (0 = off)
//   21  4  PayloadSize (int32; <= 0 = empty payload)
//   25  -  -lh5- compressed payload up to the end of the file
//
// Decoded payload: groups back to back, each a 68-byte header
//   0 4 GroupSize (int32, counted from this field), 4 32 Text1, 36 32 Text2
// followed by entries, each a 285-byte header
//   0 256 FileName, 256 12 OldFingerprint, 268 12 NewFingerprint,
//   280 4 FileDate (MS-DOS date and time), 284 1 Kind
// and the data of its kind.
//
// Integers are little-endian. A ShortString of at most N characters takes N+1
// bytes: a length byte, then N bytes of which the first (length) count. Text is
// single-byte ANSI (Windows-1252) and is handed on as raw bytes.
//
// Readers raise EReadError when the stream ends inside the field or header.

#include "Stream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace patch {

inline constexpr std::string_view UpdateSignature{"Update-32  1.04"};
inline constexpr std::size_t UpdateSignatureSize = 15;
inline constexpr std::int64_t FileCrcOffset = 15;
inline constexpr std::int64_t OptionsOffset = 19; // first byte covered by FileCrc
inline constexpr std::int64_t PayloadSizeOffset = 21;
inline constexpr std::int64_t UpdateFileHeaderSize = 25;
inline constexpr std::int64_t GroupHeaderSize = 68;
inline constexpr std::int64_t EntryHeaderSize = 285;
inline constexpr std::int64_t FingerprintSize = 12;

// CRC-32, SizeHigh, SizeLow of one version of a file; equal when all 12 bytes are.
struct TFileFingerprint {
    std::uint32_t Crc = 0;
    std::uint32_t SizeHigh = 0;
    std::uint32_t SizeLow = 0;
    bool operator==(const TFileFingerprint&) const = default;
};

enum TEntryKind : std::uint8_t {
    ekChanged = 1,
    ekAdded = 2,
    ekDeleted = 3,
    ekReplaced = 4,
};

struct TUpdateOptions {
    bool UndoEnabled = false;
    bool NewPrefixAllowed = false;
};

struct TUpdateFileHeader {
    std::string Signature; // the 15 raw bytes
    std::uint32_t FileCrc = 0;
    TUpdateOptions Options;
    std::int32_t PayloadSize = 0;
};

struct TGroupHeader {
    std::int32_t GroupSize = 0;
    std::string Text1; // at most 31 bytes
    std::string Text2; // at most 31 bytes
};

struct TUpdateEntryHeader {
    std::string FileName; // at most 255 bytes, "\" separates directories
    TFileFingerprint OldFingerprint;
    TFileFingerprint NewFingerprint;
    std::int32_t FileDate = 0;
    std::uint8_t Kind = 0;
};

// Little-endian fields.
std::uint8_t ReadByte(TStream& Stream);
std::int32_t ReadInt32(TStream& Stream);
std::uint32_t ReadUInt32(TStream& Stream);
std::uint16_t ReadUInt16(TStream& Stream);
// A ShortString field of MaxLength + 1 bytes; a length byte above MaxLength is
// cut to MaxLength (the field holds no more).
std::string ReadShortString(TStream& Stream, std::size_t MaxLength);
TFileFingerprint ReadFingerprint(TStream& Stream);

// Header steps in the order an update file is checked: the signature bytes
// (up to 15; fewer when the file is shorter, never raises for that), then
// FileCrc, then the two option bytes.
std::string ReadSignature(TStream& Stream);
bool IsUpdateSignature(std::string_view Bytes);
std::uint32_t ReadFileCrc(TStream& Stream);
TUpdateOptions ReadOptions(TStream& Stream);
// All 25 bytes at once (for tools); the signature is not judged.
TUpdateFileHeader ReadUpdateFileHeader(TStream& Stream);

TGroupHeader ReadGroupHeader(TStream& Stream);
TUpdateEntryHeader ReadEntryHeader(TStream& Stream);

// Writers of the same layouts, for the tools and tests that build update
// files. Strings longer than their field are cut; unused field bytes are 0.
void WriteByte(TStream& Stream, std::uint8_t Value);
void WriteInt32(TStream& Stream, std::int32_t Value);
void WriteUInt32(TStream& Stream, std::uint32_t Value);
void WriteUInt16(TStream& Stream, std::uint16_t Value);
void WriteShortString(TStream& Stream, std::string_view Text, std::size_t MaxLength);
void WriteFingerprint(TStream& Stream, const TFileFingerprint& Fingerprint);
void WriteUpdateFileHeader(TStream& Stream, const TUpdateFileHeader& Header);
void WriteGroupHeader(TStream& Stream, const TGroupHeader& Header);
void WriteEntryHeader(TStream& Stream, const TUpdateEntryHeader& Header);

} // namespace patch
