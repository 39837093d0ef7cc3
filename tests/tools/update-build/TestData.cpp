/*
 * Generates repeatable test data, wraps ready-compressed data in LHA archives and runs programs as
 * child processes. The seeded functions each start their own std::mt19937, so they share no state
 * and can be called in any order. A test can therefore call one again with the same arguments
 * instead of keeping its bytes. The archive writer builds each header in a buffer first, because
 * the size and checksum that precede it depend on its finished bytes.
 */
#include "TestData.h"

#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace updatebuild::test {

Bytes Text(std::size_t size, unsigned seed) {
    static const char* const kWords[] = {"Tarif", "Verbindung", "Minute", "Kosten", "update", "file",
                                         "patch", "window",     "und",    "ein",    "Datei",  "is",
                                         "a",     "Zeit",       "Gebühr", "online"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) {
        s += kWords[rng() % std::size(kWords)];
        s += (rng() % 12 == 0) ? ".\n" : " ";
    }
    // The last word or separator can run past size, so the surplus is cut off, which may leave
    // part of a word at the end.
    s.resize(size);
    return Bytes(s.begin(), s.end());
}

Bytes Random(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes v(size);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

Bytes Binary(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes v;
    // The longest piece one step adds is 502 bytes (3 + 499), so the last step stays within the
    // extra 1024 and the vector need not grow.
    v.reserve(size + 1024);
    std::uint32_t counter = seed;
    while (v.size() < size) {
        switch (rng() % 5) {
        case 0:
            for (int i = 0; i < 64; ++i, counter += 4)
                for (int k = 0; k < 4; ++k)
                    v.push_back(static_cast<std::uint8_t>(counter >> (8 * k)));
            break;
        case 1:
            for (std::uint32_t i = 0, n = rng() % 400; i < n; ++i)
                v.push_back(static_cast<std::uint8_t>(rng() % 7 == 0 ? rng() : rng() % 32));
            break;
        case 2:
            v.insert(v.end(), rng() % 200, static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xFF : 0));
            break;
        default:
            // Two of the five draws land here; until more than 1024 bytes exist they add nothing
            // and the loop draws again.
            if (v.size() > 1024) {
                const std::size_t back = 1 + rng() % std::min<std::size_t>(v.size(), rng() % 2 ? 8000 : 1 << 20);
                const std::size_t len = 3 + rng() % 500;
                const std::size_t from = v.size() - back;
                // Goes byte by byte because len may exceed back, and the loop then reads bytes it
                // has just appended: after "ab", back = 2 and len = 5 add "ababa".
                for (std::size_t i = 0; i < len; ++i)
                    v.push_back(v[from + i]);
            }
        }
    }
    v.resize(size);
    return v;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Mutate(const Bytes& data, unsigned seed, int edits) {
    std::mt19937 rng(seed);
    Bytes v = data;
    // Deletions can empty the data, and rng() % v.size() would then divide by zero.
    for (int e = 0; e < edits && !v.empty(); ++e) {
        const std::size_t at = rng() % v.size();
        // Limited to what remains after at, so at + len stays within the data: with 10 bytes and
        // at = 7, len is 1 to 3.
        const std::size_t len = 1 + rng() % std::min<std::size_t>(4096, v.size() - at);
        switch (rng() % 4) {
        case 0:
            for (std::size_t i = at; i < at + len && i < v.size(); i += 1 + rng() % 16)
                v[i] = static_cast<std::uint8_t>(rng());
            break;
        case 1: {
            const Bytes inserted = Random(len, rng());
            v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
            break;
        }
        case 2:
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + len));
            break;
        default: {
            const Bytes moved(v.begin() + static_cast<std::ptrdiff_t>(at),
                              v.begin() + static_cast<std::ptrdiff_t>(at + len));
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + len));
            // Drawn after the erase, so the position fits the shortened data; it is 0 when the
            // stretch was all there was.
            const std::size_t to = v.empty() ? 0 : rng() % v.size();
            v.insert(v.begin() + static_cast<std::ptrdiff_t>(to), moved.begin(), moved.end());
        }
        }
    }
    return v;
}

// Works from the lowest bit up, one shift per bit. Empty data gives 0, and the single byte 1 gives
// 0xC0C1.
std::uint16_t Crc16(const Bytes& data) {
    std::uint16_t crc = 0;
    for (std::uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

namespace {

void Put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

} // namespace

Bytes LhaArchive(const std::vector<TLhaMember>& members) {
    Bytes out;
    for (const TLhaMember& m : members) {
        // Level 0: header size (from the method on), checksum of those bytes,
        // method, packed and original size, MS-DOS time and date, attribute,
        // level, name, CRC-16 of the original data.
        Bytes h;
        const std::string method = "-lh5-";
        h.insert(h.end(), method.begin(), method.end());
        Put32(h, static_cast<std::uint32_t>(m.Compressed.size()));
        Put32(h, static_cast<std::uint32_t>(m.Original.size()));
        // The date fills the upper 16 bits, with years counted from 1980, and the time the lower
        // 16. A fixed stamp keeps archives of equal members identical.
        Put32(h, ((2024u - 1980u) << 25) | (3u << 21) | (5u << 16) | (14u << 11) | (7u << 5));
        h.push_back(0x20);
        h.push_back(0);
        h.push_back(static_cast<std::uint8_t>(m.Name.size()));
        h.insert(h.end(), m.Name.begin(), m.Name.end());
        Put16(h, Crc16(m.Original));
        std::uint8_t sum = 0;
        for (std::uint8_t b : h)
            sum = static_cast<std::uint8_t>(sum + b);
        // Counts neither itself nor the checksum: 22 bytes plus the name. It must fit one byte, so
        // a name may have at most 233 bytes.
        out.push_back(static_cast<std::uint8_t>(h.size()));
        out.push_back(sum);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), m.Compressed.begin(), m.Compressed.end());
    }
    out.push_back(0);
    return out;
}

int RunProgram(const std::vector<std::string>& args, const std::string& outputFile, const std::string& errorFile) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the arguments by this null pointer. The other pointers lead into
    // args, which outlives the call.
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    // The child leaves through _exit, so it neither flushes stdio buffers copied from the test
    // process nor runs its exit handlers. Status 126 means an output file could not be opened, 127
    // that the program could not be started.
    if (pid == 0) {
        for (const auto& [file, target] : {std::pair{&outputFile, 1}, std::pair{&errorFile, 2}}) {
            if (file->empty())
                continue;
            const int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                ::_exit(126);
            ::dup2(fd, target);
            ::close(fd);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // Waits again when a signal interrupts the call.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace updatebuild::test
