#pragma once
// One counted connection: the running connection in memory and one entry of the
// connection log "dialup.otl".
//
// Layout (64 bytes, little-endian):
//   0 21 Account (ShortString[20]; empty in memory = no connection open)
//  21  3 padding
//  24  8 StartTime (TDateTime)      48  8 Cost (double, cents)
//  32  8 EndTime (TDateTime)        56  4 BytesReceived (int32)
//  40  4 Seconds (int32)            60  4 BytesSent (int32)
//  44  4 reserved, written as 0

#include "DateTime.h"

#include <QString>
#include <array>
#include <cstdint>

namespace orvelta {

constexpr int ConnectionRecSize = 64;
constexpr int AccountMax = 20;

using ConnectionRecBytes = std::array<std::uint8_t, ConnectionRecSize>;

struct TConnectionRec {
    QString Account;
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    std::int32_t Seconds = 0;
    double Cost = 0;
    std::int32_t BytesReceived = 0;
    std::int32_t BytesSent = 0;

    bool operator==(const TConnectionRec&) const = default;
};

TConnectionRec decodeConnectionRec(const ConnectionRecBytes& bytes);
ConnectionRecBytes encodeConnectionRec(const TConnectionRec& rec);

} // namespace orvelta
