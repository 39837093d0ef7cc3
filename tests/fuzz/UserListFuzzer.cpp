// User lists from disk (hand-edited, damaged, binary junk): reading must not
// crash, and writing back what was read must read back the same sections.
#include "IniText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const common::IniText ini = common::IniText::parse(bytes);
    const QStringList names = ini.sectionNames();
    for (const QString& name : names)
        (void)ini.value(name, QStringLiteral("file"), QStringLiteral("error"));
    const QByteArray written = ini.serialize();
    const common::IniText again = common::IniText::parse(written);
    // Every kept line is neither empty, a comment nor a section line, so the
    // written list reads back exactly.
    if (again.sections.size() != ini.sections.size())
        __builtin_trap();
    for (qsizetype i = 0; i < ini.sections.size(); ++i) {
        if (again.sections[i].name != ini.sections[i].name || again.sections[i].lines != ini.sections[i].lines)
            __builtin_trap();
    }
    return 0;
}
