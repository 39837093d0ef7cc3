/*
 * Reads the "@" lines of an update information text into a record of serial number, expiry time
 * and files with size and SHA-256, and judges texts and files against it. The text goes through
 * SplitInfoLines, then CheckInfoBinding, which fills the record that CheckBoundFile later needs.
 * Both checks return an empty string on success and otherwise a German message from texts. The
 * highest serial accepted so far lives in the target folder's .updater folder, and
 * ReadAcceptedSerial supplies it for the replay check. Folder arguments must end in "/", because
 * paths are built by plain concatenation.
 */
#include "InfoBinding.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace signature {

namespace {

// Both tags include their blank, so "@files x" or a bare "@info" matches neither and makes the
// whole text malformed.
constexpr std::string_view kFileTag = "@file ";
constexpr std::string_view kInfoTag = "@info ";

// Digits only: signs, blanks and empty text give nothing. Twenty digits are the length of the
// largest 64-bit value, 18446744073709551615; from_chars reports the overflow for anything above
// it, such as 18446744073709551616. Leading zeros are accepted within the 20 characters.
std::optional<std::uint64_t> ParseDecimal(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Splits "A B REST" at its first two blanks.
bool SplitThree(std::string_view text, std::string_view& a, std::string_view& b, std::string_view& rest) {
    const std::size_t first = text.find(' ');
    if (first == std::string_view::npos)
        return false;
    const std::size_t second = text.find(' ', first + 1);
    if (second == std::string_view::npos)
        return false;
    a = text.substr(0, first);
    b = text.substr(first + 1, second - first - 1);
    // Later blanks stay in the rest: "12 ab my file.bin" gives "12", "ab" and "my file.bin". This
    // is why the file name comes last in its line.
    rest = text.substr(second + 1);
    return true;
}

bool ReadFileLine(std::string_view text, TBoundFile& file) {
    std::string_view size, hash, name;
    if (!SplitThree(text, size, hash, name) || name.empty())
        return false;
    const std::optional<std::uint64_t> n = ParseDecimal(size);
    const std::optional<TDigest> digest = ParseHexDigest(hash);
    if (!n || !digest)
        return false;
    // Assigned only once all three parts have been parsed, so a refused line leaves the caller's
    // file unchanged.
    file = {std::string(name), *n, *digest};
    return true;
}

// Expects a serial and a time, as in "7 2027-02-03T18:00:00Z". Both are parsed before either is
// stored, so a failure leaves the binding as it was.
bool ReadInfoLine(std::string_view text, TInfoBinding& binding) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos)
        return false;
    const std::optional<std::uint64_t> serial = ParseDecimal(text.substr(0, blank));
    const std::optional<std::int64_t> expires = ParseUtcText(text.substr(blank + 1));
    if (!serial || !expires)
        return false;
    binding.Serial = *serial;
    binding.Expires = *expires;
    return true;
}

std::string SerialFile(const std::string& targetDir) {
    return targetDir + ".updater/serial";
}

// A folder of this user with mode 0700, made when missing; never a link.
bool MakePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat looks at the link itself, so a symbolic link fails the directory test even when it
    // points to a folder. This also covers the case where mkdir found something already there.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    // The mask takes in the set-id and sticky bits too, so a folder with any of them, or with
    // group or other access, is put back to exactly 0700.
    return (st.st_mode & 07777) == 0700 || chmod(path.c_str(), 0700) == 0;
}

} // namespace

// Compares names exactly, including case. The pointer refers into Files and holds only until that
// vector changes; nullptr means the name is not listed.
const TBoundFile* TInfoBinding::File(std::string_view name) const {
    for (const TBoundFile& f : Files) {
        if (f.Name == name)
            return &f;
    }
    return nullptr;
}

std::vector<std::string> SplitInfoLines(std::string_view body) {
    // A UTF-8 byte order mark is no part of the first line (as the updater reads it).
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\r' && body[i] != '\n')
            continue;
        lines.emplace_back(body.substr(start, i - start));
        // Takes CR LF as one line end; otherwise it would yield an extra empty line. "a\r\nb\n\nc"
        // gives "a", "b", "" and "c".
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Keeps a last line without a line end, while a text that ends in one gets no empty line
    // added.
    if (start < body.size())
        lines.emplace_back(body.substr(start));
    return lines;
}

// The last line that starts with crcText wins. One character after it is dropped as the separator,
// whatever it is: with "ABCD1234", the line "ABCD1234=sub/a.upd" gives "sub/a.upd". An empty
// result means either no such line or one with nothing behind the key.
std::string FindInfoEntry(const std::vector<std::string>& lines, const std::string& crcText) {
    std::string result;
    for (const std::string& line : lines) {
        if (line.starts_with(crcText))
            result = line.size() > crcText.size() ? line.substr(crcText.size() + 1) : std::string();
    }
    return result;
}

std::string EntryFileName(const std::string& entry) {
    const std::size_t slash = entry.rfind('/');
    return slash == std::string::npos ? entry : entry.substr(slash + 1);
}

// Claims every line with a leading "@", also those with an unknown tag, so that ReadInfoBinding
// refuses them instead of passing over them.
bool IsBindingLine(std::string_view line) {
    return line.starts_with('@');
}

// Writes the form that ReadFileLine takes apart. The name may contain blanks but no line break,
// which would split the entry in two.
std::string FileLine(const TBoundFile& file) {
    return std::string(kFileTag) + std::to_string(file.Size) + " " + HexText(file.Sha256) + " " + file.Name;
}

std::string InfoLine(std::uint64_t serial, std::int64_t expires) {
    return std::string(kInfoTag) + std::to_string(serial) + " " + UtcText(expires);
}

std::string UtcText(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[96];
    // tm_year counts from 1900 and tm_mon from 0, so 0 seconds gives "1970-01-01T00:00:00Z".
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::optional<std::int64_t> ParseUtcText(std::string_view text) {
    // YYYY-MM-DDThh:mm:ssZ, exactly.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    // ParseDecimal refuses signs and blanks, so a field like "+7" or " 7" fails here.
    const auto field = [&](std::size_t at, std::size_t length) { return ParseDecimal(text.substr(at, length)); };
    const auto year = field(0, 4), month = field(5, 2), day = field(8, 2), hour = field(11, 2), minute = field(14, 2),
               second = field(17, 2);
    // The day has no upper bound at this point; the comparison with UtcText below catches one too
    // large for its month. Second 60 is refused, so a leap second cannot be written.
    if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 || *day < 1 || *hour > 23 ||
        *minute > 59 || *second > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = int(*year) - 1900;
    tm.tm_mon = int(*month) - 1;
    tm.tm_mday = int(*day);
    tm.tm_hour = int(*hour);
    tm.tm_min = int(*minute);
    tm.tm_sec = int(*second);
    // timegm reads the fields as UTC, so the machine's time zone does not shift the result.
    const std::time_t t = timegm(&tm);
    // timegm rolls 31 April over into May: such a date is no date.
    if (UtcText(t) != text)
        return std::nullopt;
    return std::int64_t(t);
}

// Lines without "@" are skipped. Missing means there was no "@" line at all; Malformed covers a
// bad or unknown one, and file lines without an info line. An info line without files is Ok, but
// then CheckBoundFile refuses every file. After Malformed the binding may be partly filled, so use
// it only after Ok.
TBindingRead ReadInfoBinding(const std::vector<std::string>& lines, TInfoBinding& binding) {
    binding = {};
    int infoLines = 0;
    bool any = false;
    for (const std::string& line : lines) {
        if (!IsBindingLine(line))
            continue;
        any = true;
        const std::string_view text(line);
        if (text.starts_with(kFileTag)) {
            TBoundFile file;
            // A second line for the same name is refused, since File would return the first and
            // silently ignore the other's size and hash.
            if (!ReadFileLine(text.substr(kFileTag.size()), file) || binding.File(file.Name) != nullptr)
                return TBindingRead::Malformed;
            binding.Files.push_back(std::move(file));
        } else if (text.starts_with(kInfoTag)) {
            // Counts before parsing, so a second info line is refused before it can overwrite the
            // serial and expiry of the first.
            if (++infoLines > 1 || !ReadInfoLine(text.substr(kInfoTag.size()), binding))
                return TBindingRead::Malformed;
        } else {
            return TBindingRead::Malformed;
        }
    }
    if (!any)
        return TBindingRead::Missing;
    return infoLines == 1 ? TBindingRead::Ok : TBindingRead::Malformed;
}

// Nothing is returned for a missing file and also for content that is not a number;
// CheckInfoBinding then skips its replay check.
std::optional<std::uint64_t> ReadAcceptedSerial(const std::string& targetDir) {
    std::FILE* f = std::fopen(SerialFile(targetDir).c_str(), "rbe");
    if (f == nullptr)
        return std::nullopt;
    // Room for 20 digits and a line end. Longer content is cut to 31 bytes, which ParseDecimal
    // still refuses as too long.
    char text[32] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    std::string_view value(text, n);
    if (value.ends_with('\n'))
        value.remove_suffix(1);
    return ParseDecimal(value);
}

// The kept number never goes down: with 12 stored, 9 or 12 returns true without writing, and 13
// replaces it.
bool StoreAcceptedSerial(const std::string& targetDir, std::uint64_t serial) {
    const std::optional<std::uint64_t> kept = ReadAcceptedSerial(targetDir);
    if (kept && *kept >= serial)
        return true;
    if (!MakePrivateFolder(targetDir + ".updater"))
        return false;
    // Written beside it and renamed over it, so a cut leaves the old value or the new one.
    const std::string file = SerialFile(targetDir);
    const std::string next = file + ".new";
    // O_TRUNC clears what an interrupted run left behind, and O_NOFOLLOW makes the open fail if
    // the name is a symbolic link.
    const int fd = open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const std::string text = std::to_string(serial) + "\n";
    // fsync comes before the rename, so the final name is not given to data that has yet to reach
    // the disk. A short write counts as failure.
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    // close stands first so that it runs on every path; rename is reached only when closing and
    // writing both succeeded.
    if (close(fd) != 0 || !written || rename(next.c_str(), file.c_str()) != 0) {
        unlink(next.c_str());
        return false;
    }
    return true;
}

std::string DownloadFolder(const std::string& targetDir) {
    return targetDir + ".updater/download/";
}

// The parent must come first, because mkdir creates a single level.
bool MakeDownloadFolder(const std::string& targetDir) {
    return MakePrivateFolder(targetDir + ".updater") && MakePrivateFolder(targetDir + ".updater/download");
}

// Checks form, then expiry, then serial, and reports the first failure. Both limits are inclusive:
// a text is still valid in the second it expires, and with 12 as the highest accepted serial, 12
// passes and 11 is refused. Time is in seconds since 1970, UTC.
std::string CheckInfoBinding(const std::vector<std::string>& lines, std::int64_t now,
                             std::optional<std::uint64_t> highestAccepted, TInfoBinding& binding) {
    if (ReadInfoBinding(lines, binding) != TBindingRead::Ok)
        return texts::InfoUnbound();
    if (now > binding.Expires)
        return texts::InfoExpired(binding.Expires);
    if (highestAccepted && binding.Serial < *highestAccepted)
        return texts::InfoReplayed(binding.Serial, *highestAccepted);
    return {};
}

// Hands the file to take in blocks of at most 65536 bytes and returns the total. When a later read
// fails, take has already received the earlier blocks, so callers must discard their result if
// nothing is returned.
std::optional<std::uint64_t> ReadInBlocks(const std::string& path,
                                          const std::function<void(const std::uint8_t*, std::size_t)>& take) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal has delivered nothing and is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return n == 0 ? std::optional<std::uint64_t>(size) : std::nullopt;
        }
        take(buffer.data(), std::size_t(n));
        size += std::uint64_t(n);
    }
}

// Adds to whatever sha already holds and leaves Finish to the caller.
std::optional<std::uint64_t> AddFileTo(TSha256& sha, const std::string& path) {
    return ReadInBlocks(path, [&sha](const std::uint8_t* data, std::size_t size) { sha.Add(data, size); });
}

// Looks the file up by the last part of its path, so its folder plays no role. Size and hash come
// from the same pass: the size is the number of bytes actually hashed, not what the file system
// reports.
std::string CheckBoundFile(const TInfoBinding& binding, const std::string& path) {
    const std::string name = EntryFileName(path);
    const TBoundFile* bound = binding.File(name);
    if (bound == nullptr)
        return texts::FileNotBound(name);
    TSha256 sha;
    const std::optional<std::uint64_t> size = AddFileTo(sha, path);
    if (!size)
        return texts::FileUnreadable(name);
    if (*size != bound->Size)
        return texts::FileSizeDiffers(name, bound->Size);
    if (sha.Finish() != bound->Sha256)
        return texts::FileHashDiffers(name);
    return {};
}

namespace texts {

namespace {

// The leading blank separates it from the sentence it is appended to.
const char* const kNothingInstalled = " Es wurde nichts installiert.";

// "03.02.2027, 18:00 Uhr (UTC)"
std::string GermanUtc(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[96];
    // Seconds are dropped, so an expiry at 18:00:59 is shown as 18:00.
    std::snprintf(text, sizeof text, "%02d.%02d.%04d, %02d:%02d Uhr (UTC)", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
    return text;
}

} // namespace

std::string NoUpdateFound() {
    return "Es wurde kein Update gefunden.";
}

std::string InfoNotSigned() {
    return std::string("Die Update-Informationen sind nicht vom Herausgeber signiert oder wurden verändert.") +
           kNothingInstalled;
}

std::string FileNotSigned() {
    return std::string("Die Update-Datei ist nicht vom Herausgeber signiert oder wurde verändert: ihre Signatur (.sig) "
                       "fehlt oder passt nicht.") +
           kNothingInstalled;
}

// CheckInfoBinding uses this for missing and for malformed binding lines alike.
std::string InfoUnbound() {
    return std::string("Die Update-Informationen sind signiert, legen aber die Update-Dateien nicht fest: Größe, "
                       "SHA-256, Nummer und Ablaufdatum fehlen oder sind unlesbar.") +
           kNothingInstalled;
}

std::string InfoExpired(std::int64_t expires) {
    return "Die Update-Informationen sind abgelaufen: sie galten bis " + GermanUtc(expires) +
           ". Der Server bietet veraltete Angaben an." + kNothingInstalled;
}

std::string InfoReplayed(std::uint64_t serial, std::uint64_t highest) {
    return "Die Update-Informationen sind älter als die zuletzt angenommenen (Nummer " + std::to_string(serial) +
           ", bisher " + std::to_string(highest) + "): der Server bietet einen alten Stand an." + kNothingInstalled;
}

std::string FileNotBound(const std::string& name) {
    return "Die Update-Informationen legen die Update-Datei " + name + " nicht fest." + kNothingInstalled;
}

std::string FileNotTheEntry(const std::string& name, const std::string& entryName) {
    return "Die Update-Datei " + name +
           " ist nicht die, die die Update-Informationen für diese Programmversion nennen (" + entryName + ")." +
           kNothingInstalled;
}

// Names the size the binding demands, not the one found.
std::string FileSizeDiffers(const std::string& name, std::uint64_t announced) {
    return "Die Update-Datei " + name + " ist nicht die, die die Update-Informationen nennen: sie ist nicht " +
           std::to_string(announced) + " Bytes groß." + kNothingInstalled;
}

std::string FileHashDiffers(const std::string& name) {
    return "Die Update-Datei " + name +
           " ist nicht die, die die Update-Informationen nennen: ihre Prüfsumme (SHA-256) weicht ab." +
           kNothingInstalled;
}

// Says that nothing was installed, so it is true only if the serial is stored before installation
// begins.
std::string SerialNotStored(const std::string& targetDir) {
    return "Die Nummer der Update-Informationen ließ sich in " + targetDir + ".updater nicht speichern." +
           kNothingInstalled;
}

std::string FileUnreadable(const std::string& name) {
    return "Die Update-Datei " + name + " ist nicht lesbar." + kNothingInstalled;
}

} // namespace texts

} // namespace signature
