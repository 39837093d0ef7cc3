// What a signed update info binds, besides its entries: every update file it
// names, by name, size and SHA-256, and the info itself, by a serial number and
// an expiry date. Two kinds of lines, anywhere in the info:
//
//   @file SIZE SHA256 NAME   the update file NAME (as an entry names it: the part
//                            after its last "/") has SIZE bytes (decimal) and
//                            this SHA-256 (64 lower-case hex digits); NAME runs
//                            to the end of the line
//   @info SERIAL EXPIRES     SERIAL: a decimal number that grows with every
//                            info the publisher signs (update-build takes the
//                            time of signing in seconds); EXPIRES: the moment
//                            the info stops being valid, UTC, written
//                            YYYY-MM-DDThh:mm:ssZ
//
// Fields are separated by one blank. No CRC text begins with "@", so an
// updater that does not know these lines passes over them, as it does over
// every line that is not its version's.
//
// An info holds exactly one @info line and at most one @file line per name;
// anything else that begins with "@" makes the whole binding unreadable. The
// signature of the info covers these lines like all others.
//
// This also holds the reading of entries on the byte level (update-apply and
// update-build work without Qt), the serial that an installation keeps in its
// state folder, and the private folder downloads land in. Refusals are the
// updater's German words.
#pragma once

#include "Signature.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace signature {

struct TBoundFile {
    std::string Name;
    std::uint64_t Size = 0;
    TDigest Sha256{};
};

struct TInfoBinding {
    std::uint64_t Serial = 0;
    std::int64_t Expires = 0; // seconds since 1970, UTC
    std::vector<TBoundFile> Files;

    const TBoundFile* File(std::string_view name) const;
};

// The info's lines: CR LF, LF and CR end a line; a break at the very end opens
// none; a leading UTF-8 byte order mark is dropped.
std::vector<std::string> SplitInfoLines(std::string_view body);

// The entry of the last line that begins with crcText, without the CRC text and
// the one separator byte after it; empty when there is none.
std::string FindInfoEntry(const std::vector<std::string>& lines, const std::string& crcText);

// The part of an entry after its last "/": the update file's name.
std::string EntryFileName(const std::string& entry);

// True for the lines of the binding (they begin with "@").
bool IsBindingLine(std::string_view line);

std::string FileLine(const TBoundFile& file);
std::string InfoLine(std::uint64_t serial, std::int64_t expires);

// "2027-02-03T18:00:00Z", and back; nothing for any other spelling or an impossible date.
std::string UtcText(std::int64_t seconds);
std::optional<std::int64_t> ParseUtcText(std::string_view text);

enum class TBindingRead { Ok, Missing, Malformed };

// Reads the binding from the info's lines (already split).
TBindingRead ReadInfoBinding(const std::vector<std::string>& lines, TInfoBinding& binding);

// The highest serial this installation has accepted, kept in
// targetDir/.updater/serial (targetDir ends with "/"); nothing when none was.
std::optional<std::uint64_t> ReadAcceptedSerial(const std::string& targetDir);
// Raises the kept serial to serial (never lowers it); false when it cannot be written.
bool StoreAcceptedSerial(const std::string& targetDir, std::uint64_t serial);

// targetDir/.updater/download/: where update files and their signatures arrive.
std::string DownloadFolder(const std::string& targetDir);
// Makes it (and the state folder) with mode 0700; false when that fails or
// something other than a folder of this user stands there.
bool MakeDownloadFolder(const std::string& targetDir);

// The checks of a verified info, in order: a readable binding, not expired at
// now, a serial not below the highest accepted. Empty when it holds (binding
// is then filled), otherwise the German refusal.
std::string CheckInfoBinding(const std::vector<std::string>& lines, std::int64_t now,
                             std::optional<std::uint64_t> highestAccepted, TInfoBinding& binding);

// Hands the whole file at path, from its start, to take in blocks; its size,
// or nothing when it cannot be read to its end.
std::optional<std::uint64_t> ReadInBlocks(const std::string& path,
                                          const std::function<void(const std::uint8_t*, std::size_t)>& take);

// Feeds the whole file at path into sha; its size, or nothing.
std::optional<std::uint64_t> AddFileTo(TSha256& sha, const std::string& path);

// The update file at path against the binding: bound by its name (the last
// part of path), of the size and SHA-256 given. Empty when it is, otherwise
// the German refusal.
std::string CheckBoundFile(const TInfoBinding& binding, const std::string& path);

namespace texts {

std::string NoUpdateFound(); // the updater's ERROR4
std::string InfoNotSigned(); // ERROR10
std::string FileNotSigned(); // ERROR11
std::string InfoUnbound();
std::string InfoExpired(std::int64_t expires);
std::string InfoReplayed(std::uint64_t serial, std::uint64_t highest);
std::string FileNotBound(const std::string& name);
std::string FileNotTheEntry(const std::string& name, const std::string& entryName);
std::string FileSizeDiffers(const std::string& name, std::uint64_t announced);
std::string FileHashDiffers(const std::string& name);
std::string SerialNotStored(const std::string& targetDir);
std::string FileUnreadable(const std::string& name);

} // namespace texts

} // namespace signature
