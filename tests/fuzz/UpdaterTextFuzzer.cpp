// updater.ini and the update info: both texts come from outside (the update
// info from a web server), both are decoded as UTF-8 with a Windows-1252
// fallback, and the update info yields the name of a file that is then written
// into the installation folder. A signed info's binding lines (@file, @info)
// are read from the same lines: what is read, written again, reads the same.
#include "InfoBinding.h"
#include "UpdateInfo.h"
#include "UpdaterConfig.h"

#include <cstdint>
#include <cstdlib>

using namespace updater;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // Every byte becomes at most one UTF-16 unit, a 4-byte sequence two.
    const QString text = DecodeAnsiOrUtf8(bytes);
    if (text.size() > bytes.size())
        std::abort();

    const TPrivateProfile ini(text);
    for (const char* key : {"ProgramName", "RootKey", "FTPPort", "FileFilter"}) {
        const QString value = ini.ReadString(QStringLiteral("General"), QLatin1String(key), QString());
        (void)ParseIniInteger(value);
        (void)FileDialogFilters(value);
    }

    const QStringList lines = SplitUpdateInfo(bytes);
    const QString crc = lines.isEmpty() ? QString() : lines.front().left(10);
    const QString entry = FindUpdateEntry(lines, crc);
    const QString name = UpdateFileNameOf(entry);
    // The byte-level reading (update-apply, update-build) sees the same lines.
    // (The decoding drops every U+FEFF, not only a leading one, so a last line
    // of nothing else is one line fewer there.)
    const std::vector<std::string> byteLines =
        signature::SplitInfoLines(std::string_view(reinterpret_cast<const char*>(data), size));
    if (qsizetype(byteLines.size()) != lines.size() && bytes.indexOf("\xEF\xBB\xBF", 1) < 0)
        std::abort();
    signature::TInfoBinding binding;
    if (signature::ReadInfoBinding(byteLines, binding) == signature::TBindingRead::Ok) {
        std::vector<std::string> written;
        for (const signature::TBoundFile& f : binding.Files)
            written.push_back(signature::FileLine(f));
        written.push_back(signature::InfoLine(binding.Serial, binding.Expires));
        signature::TInfoBinding again;
        if (signature::ReadInfoBinding(written, again) != signature::TBindingRead::Ok ||
            again.Serial != binding.Serial || again.Expires != binding.Expires ||
            again.Files.size() != binding.Files.size())
            std::abort();
        for (std::size_t i = 0; i < binding.Files.size(); ++i) {
            if (again.Files[i].Name != binding.Files[i].Name || again.Files[i].Size != binding.Files[i].Size ||
                again.Files[i].Sha256 != binding.Files[i].Sha256)
                std::abort();
        }
    }
    if (size >= 20) {
        const std::string_view stamp(reinterpret_cast<const char*>(data), 20);
        if (const std::optional<std::int64_t> t = signature::ParseUtcText(stamp); t && signature::UtcText(*t) != stamp)
            std::abort();
    }

    if (IsPlainFileName(name)) {
        // What reaches the file system is one plain name inside the folder.
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
            name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
            std::abort();
    }
    return 0;
}
