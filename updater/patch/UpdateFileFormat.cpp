/*
 * Converts the headers and fields of an update file between stream bytes and structs. A reader
 * fetches its whole field or header with one stream call and then picks values from fixed offsets;
 * a writer fills the same layout in a buffer and sends it in one call. The only state is the
 * stream's position, so calls must follow the order of the file. Read step by step from offset 0,
 * signature, FileCrc and options take 15 + 4 + 2 bytes and leave the stream at 21, where ReadInt32
 * gets PayloadSize.
 */
#include "UpdateFileFormat.h"

#include "LittleEndian.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace patch {

namespace {

// The field must hold maxLength + 1 bytes. The cut keeps a damaged length byte from reaching into
// the next field: 200 in a field of 31 yields 31 bytes. Zero bytes inside the text are kept, since
// the length alone decides where it ends.
std::string ShortStringFromField(const std::uint8_t* field, std::size_t maxLength) {
    const std::size_t length = std::min<std::size_t>(field[0], maxLength);
    return std::string(reinterpret_cast<const char*>(field + 1), length);
}

// Bytes after the text are left as they were, so callers pass a zeroed buffer. maxLength must not
// exceed 255, because the length has to fit one byte.
void PutShortString(std::uint8_t* field, std::string_view text, std::size_t maxLength) {
    const std::size_t length = std::min(text.size(), maxLength);
    field[0] = static_cast<std::uint8_t>(length);
    std::memcpy(field + 1, text.data(), length);
}

// SizeHigh comes before SizeLow, although the bytes within each number are little-endian.
TFileFingerprint FingerprintFromField(const std::uint8_t* p) {
    return TFileFingerprint{common::le::readU32(p), common::le::readU32(p + 4), common::le::readU32(p + 8)};
}

void PutFingerprint(std::uint8_t* p, const TFileFingerprint& f) {
    common::le::writeU32(p, f.Crc);
    common::le::writeU32(p + 4, f.SizeHigh);
    common::le::writeU32(p + 8, f.SizeLow);
}

} // namespace

std::uint8_t ReadByte(TStream& Stream) {
    std::uint8_t b = 0;
    Stream.ReadBuffer(&b, 1);
    return b;
}

std::uint16_t ReadUInt16(TStream& Stream) {
    std::uint8_t b[2];
    Stream.ReadBuffer(b, 2);
    return common::le::readU16(b);
}

std::uint32_t ReadUInt32(TStream& Stream) {
    std::uint8_t b[4];
    Stream.ReadBuffer(b, 4);
    return common::le::readU32(b);
}

// The cast keeps the bit pattern, so FF FF FF FF becomes -1 and a negative size reaches the caller
// as negative.
std::int32_t ReadInt32(TStream& Stream) {
    return static_cast<std::int32_t>(ReadUInt32(Stream));
}

// Consumes the full field even when the text is short, so the stream stands at the next field:
// "ab" with MaxLength 31 still takes 32 bytes.
std::string ReadShortString(TStream& Stream, std::size_t MaxLength) {
    std::string field(MaxLength + 1, '\0');
    Stream.ReadBuffer(field.data(), static_cast<std::int64_t>(field.size()));
    return ShortStringFromField(reinterpret_cast<const std::uint8_t*>(field.data()), MaxLength);
}

TFileFingerprint ReadFingerprint(TStream& Stream) {
    std::uint8_t b[FingerprintSize];
    Stream.ReadBuffer(b, FingerprintSize);
    return FingerprintFromField(b);
}

std::string ReadSignature(TStream& Stream) {
    std::string bytes(UpdateSignatureSize, '\0');
    // Read, unlike ReadBuffer, may return fewer bytes than asked; the resize below drops the
    // unread rest, so a 10-byte file gives 10 bytes.
    const std::int64_t n = Stream.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

// The comparison includes the length, so a shortened signature does not pass as a prefix.
bool IsUpdateSignature(std::string_view Bytes) {
    return Bytes == UpdateSignature;
}

std::uint32_t ReadFileCrc(TStream& Stream) {
    return ReadUInt32(Stream);
}

TUpdateOptions ReadOptions(TStream& Stream) {
    std::uint8_t b[2];
    Stream.ReadBuffer(b, 2);
    // Any nonzero byte means on, while the writer stores 1. Reading a 2 and writing it back
    // therefore changes a byte that FileCrc covers.
    return TUpdateOptions{b[0] != 0, b[1] != 0};
}

TUpdateFileHeader ReadUpdateFileHeader(TStream& Stream) {
    std::uint8_t b[UpdateFileHeaderSize];
    Stream.ReadBuffer(b, UpdateFileHeaderSize);
    TUpdateFileHeader h;
    h.Signature.assign(reinterpret_cast<const char*>(b), UpdateSignatureSize);
    h.FileCrc = common::le::readU32(b + FileCrcOffset);
    h.Options = TUpdateOptions{b[OptionsOffset] != 0, b[OptionsOffset + 1] != 0};
    h.PayloadSize = common::le::readI32(b + PayloadSizeOffset);
    return h;
}

TGroupHeader ReadGroupHeader(TStream& Stream) {
    std::uint8_t b[GroupHeaderSize];
    Stream.ReadBuffer(b, GroupHeaderSize);
    TGroupHeader h;
    h.GroupSize = common::le::readI32(b);
    // A text of 31 bytes plus its length byte fills 32, so Text1 covers offsets 4 to 35 and Text2
    // starts at 36.
    h.Text1 = ShortStringFromField(b + 4, 31);
    h.Text2 = ShortStringFromField(b + 36, 31);
    return h;
}

TUpdateEntryHeader ReadEntryHeader(TStream& Stream) {
    std::uint8_t b[EntryHeaderSize];
    Stream.ReadBuffer(b, EntryHeaderSize);
    TUpdateEntryHeader h;
    h.FileName = ShortStringFromField(b, 255);
    h.OldFingerprint = FingerprintFromField(b + 256);
    h.NewFingerprint = FingerprintFromField(b + 268);
    h.FileDate = common::le::readI32(b + 280);
    // Kept as the raw byte, which may lie outside TEntryKind; the caller has to deal with unknown
    // kinds.
    h.Kind = b[284];
    return h;
}

void WriteByte(TStream& Stream, std::uint8_t Value) {
    Stream.WriteBuffer(&Value, 1);
}

void WriteUInt16(TStream& Stream, std::uint16_t Value) {
    std::uint8_t b[2];
    common::le::writeU16(b, Value);
    Stream.WriteBuffer(b, 2);
}

void WriteUInt32(TStream& Stream, std::uint32_t Value) {
    std::uint8_t b[4];
    common::le::writeU32(b, Value);
    Stream.WriteBuffer(b, 4);
}

void WriteInt32(TStream& Stream, std::int32_t Value) {
    WriteUInt32(Stream, static_cast<std::uint32_t>(Value));
}

void WriteShortString(TStream& Stream, std::string_view Text, std::size_t MaxLength) {
    std::vector<std::uint8_t> field(MaxLength + 1, 0);
    PutShortString(field.data(), Text, MaxLength);
    Stream.WriteBuffer(field.data(), static_cast<std::int64_t>(field.size()));
}

void WriteFingerprint(TStream& Stream, const TFileFingerprint& Fingerprint) {
    std::uint8_t b[FingerprintSize];
    PutFingerprint(b, Fingerprint);
    Stream.WriteBuffer(b, FingerprintSize);
}

void WriteUpdateFileHeader(TStream& Stream, const TUpdateFileHeader& Header) {
    std::array<std::uint8_t, UpdateFileHeaderSize> b{};
    // A longer signature is cut at 15 bytes so that it cannot run into FileCrc; a shorter one
    // leaves zeros behind it.
    std::memcpy(b.data(), Header.Signature.data(), std::min(Header.Signature.size(), UpdateSignatureSize));
    // Stored as given, not calculated here: the caller needs the CRC of everything from offset 19
    // on beforehand.
    common::le::writeU32(b.data() + FileCrcOffset, Header.FileCrc);
    b[OptionsOffset] = Header.Options.UndoEnabled ? 1 : 0;
    b[OptionsOffset + 1] = Header.Options.NewPrefixAllowed ? 1 : 0;
    common::le::writeU32(b.data() + PayloadSizeOffset, static_cast<std::uint32_t>(Header.PayloadSize));
    Stream.WriteBuffer(b.data(), UpdateFileHeaderSize);
}

void WriteGroupHeader(TStream& Stream, const TGroupHeader& Header) {
    std::array<std::uint8_t, GroupHeaderSize> b{};
    // Also taken as given. It counts from this field, so a group of one entry header without data
    // has 68 + 285 = 353.
    common::le::writeU32(b.data(), static_cast<std::uint32_t>(Header.GroupSize));
    PutShortString(b.data() + 4, Header.Text1, 31);
    PutShortString(b.data() + 36, Header.Text2, 31);
    Stream.WriteBuffer(b.data(), GroupHeaderSize);
}

void WriteEntryHeader(TStream& Stream, const TUpdateEntryHeader& Header) {
    // Zeroed first, because PutShortString leaves the tail of the name field untouched and stack
    // contents would otherwise end up in the file.
    std::array<std::uint8_t, EntryHeaderSize> b{};
    PutShortString(b.data(), Header.FileName, 255);
    PutFingerprint(b.data() + 256, Header.OldFingerprint);
    PutFingerprint(b.data() + 268, Header.NewFingerprint);
    common::le::writeU32(b.data() + 280, static_cast<std::uint32_t>(Header.FileDate));
    b[284] = Header.Kind;
    Stream.WriteBuffer(b.data(), EntryHeaderSize);
}

} // namespace patch
