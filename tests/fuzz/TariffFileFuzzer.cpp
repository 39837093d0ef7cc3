// Tariff files and connection-log records from disk: parsing must neither crash
// nor allocate beyond the input, and what was read must encode back to itself.
#include "ConnectionRecord.h"
#include "Formats.h"
#include "TariffFile.h"

#include <cstddef>
#include <cstdint>

using namespace orvelta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ParsedTarifFile parsed;
    if (parseTarifFile(bytes, parsed)) {
        if (parsed.tarife.size() > (bytes.size() - 100) / 248)
            __builtin_trap();
        const auto width = [](const QString& s) { return static_cast<int>(s.size()) * 7; };
        for (const TTarifRec& t : parsed.tarife) {
            const TTarifRec again = decodeTarifRec(encodeTarifRec(t));
            // NaN fields compare unequal; compare the encodings instead.
            if (encodeTarifRec(again) != encodeTarifRec(t))
                __builtin_trap();
            (void)OverviewLine(t, t.ConnTraffic, width);
            (void)topRowTexts(t);
        }
        if (encodeTotals(parsed.totals) != encodeTotals(decodeTotals(encodeTotals(parsed.totals))))
            __builtin_trap();
    }
    if (size >= ConnectionRecSize) {
        ConnectionRecBytes raw{};
        std::copy_n(data, ConnectionRecSize, raw.begin());
        const TConnectionRec rec = decodeConnectionRec(raw);
        (void)LogLine(rec, [](const QString& s) { return static_cast<int>(s.size()) * 7; });
    }
    return 0;
}
