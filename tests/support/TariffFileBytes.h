#pragma once
// A version-3 tariff file made from records in a test, for the tools that
// read one (orvelta-export, orvelta-simulate). Needs orvelta_data.
#include "TariffRecord.h"
#include "TestFiles.h"

#include <QByteArray>
#include <QList>
#include <QString>

template <std::size_t N> QByteArray BytesOf(const std::array<std::uint8_t, N>& a) {
    return QByteArray(reinterpret_cast<const char*>(a.data()), N);
}

// Writes header, empty totals and the records to path.
inline void WriteTariffFile(const QString& path, const QList<orvelta::TTarifRec>& tarife) {
    orvelta::TTarifHeader header;
    header.HeaderName = QStringLiteral("Anna (Anna.tfd)");
    header.LastIndex = static_cast<std::int32_t>(tarife.size()) - 1;
    QByteArray bytes = BytesOf(orvelta::encodeTarifHeader(header)) + BytesOf(orvelta::encodeTotals({}));
    for (const orvelta::TTarifRec& t : tarife)
        bytes += BytesOf(orvelta::encodeTarifRec(t));
    WriteFile(path, bytes);
}
