// updater.ini and the update info: both texts come from outside (the update
// info from a web server), both are decoded as UTF-8 with a Windows-1252
// fallback, and the update info yields the name of a file that is then written
// into the installation folder.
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
    if (IsPlainFileName(name)) {
        // What reaches the file system is one plain name inside the folder.
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
            name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
            std::abort();
    }
    return 0;
}
