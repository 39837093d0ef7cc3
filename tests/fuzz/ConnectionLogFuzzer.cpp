// The connection log as it lies on disk: any bytes, a torn tail included.
// ReloadLog reads only the file's size and its last records: the newest 30
// complete records, less the complete record before a torn tail. The export
// reader visits every complete record and reports the torn tail's length. An
// append after any of this puts its record on the last record boundary, so
// that the next reload shows it last.
//
// Input: the log's bytes.
#include "ConnectionLog.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace orvelta;

namespace {

// The fuzzer's folder, on a memory file system where there is one, removed
// when the process exits. Kept in a plain array: the exit handler runs after
// static strings are gone.
char gFolder[64];

const QString& Folder() {
    static const QString folder = [] {
        std::snprintf(gFolder, sizeof gFolder, "%s/log-fuzz-XXXXXX",
                      std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
        if (mkdtemp(gFolder) == nullptr)
            std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(gFolder, ignored);
        });
        return QString::fromLocal8Bit(gFolder);
    }();
    return folder;
}

// A record as the log stores it, read back and written again, so that two
// records compare by their bytes (a NaN field never equals itself).
ConnectionRecBytes Normalized(const char* p) {
    ConnectionRecBytes raw{};
    std::copy_n(reinterpret_cast<const std::uint8_t*>(p), ConnectionRecSize, raw.begin());
    return encodeConnectionRec(decodeConnectionRec(raw));
}

void Require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = logPath(Folder());
    {
        QFile file(path);
        Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
    }

    const qsizetype whole = bytes.size() / ConnectionRecSize;
    const qsizetype tail = bytes.size() % ConnectionRecSize;
    const qsizetype usable = std::max<qsizetype>(0, whole - (tail ? 1 : 0));
    const qsizetype first = std::max<qsizetype>(0, usable - LogLinesShown);

    QList<TConnectionRec> shown;
    Require(ReloadLog(Folder(), shown).ok());
    Require(shown.size() == usable - first);
    for (qsizetype i = 0; i < shown.size(); ++i)
        Require(encodeConnectionRec(shown[i]) == Normalized(bytes.constData() + (first + i) * ConnectionRecSize));

    QStringList lines;
    int lineIndex = -1;
    const auto width = [](const QString& s) { return int(s.size()) * 7; };
    Require(ReloadLogLines(Folder(), width, DisplayFormats(), lines, lineIndex).ok());
    Require(lines.size() == shown.size() && lineIndex == lines.size());

    qsizetype visited = 0;
    int tornBytes = -1;
    Require(ReadAllLogRecords(
                path,
                [&](const TConnectionRec& rec) {
                    Require(visited < whole &&
                            encodeConnectionRec(rec) == Normalized(bytes.constData() + visited * ConnectionRecSize));
                    ++visited;
                },
                tornBytes)
                .ok());
    Require(visited == whole && tornBytes == tail);

    // An append lands on the last record boundary and is shown last.
    const TConnectionRec appended = shown.isEmpty() ? TConnectionRec() : shown.front();
    Require(AppendLog(Folder(), appended).ok());
    Require(QFileInfo(path).size() == (whole + 1) * ConnectionRecSize);
    Require(ReloadLog(Folder(), shown).ok());
    Require(shown.size() == std::min<qsizetype>(whole + 1, LogLinesShown) &&
            encodeConnectionRec(shown.back()) == encodeConnectionRec(appended));
    return 0;
}
