#include "ConnectionRecord.h"

#include "LittleEndian.h"
#include "ShortString.h"

namespace orvelta {

TConnectionRec decodeConnectionRec(const ConnectionRecBytes& b) {
    const std::uint8_t* p = b.data();
    TConnectionRec r;
    r.Account = shortstring::read(p, AccountMax);
    r.StartTime = le::readF64(p + 24);
    r.EndTime = le::readF64(p + 32);
    r.Seconds = le::readI32(p + 40);
    r.Cost = le::readF64(p + 48);
    r.BytesReceived = le::readI32(p + 56);
    r.BytesSent = le::readI32(p + 60);
    return r;
}

ConnectionRecBytes encodeConnectionRec(const TConnectionRec& r) {
    ConnectionRecBytes b{};
    std::uint8_t* p = b.data();
    shortstring::write(p, AccountMax, r.Account);
    le::writeF64(p + 24, r.StartTime);
    le::writeF64(p + 32, r.EndTime);
    le::writeI32(p + 40, r.Seconds);
    le::writeF64(p + 48, r.Cost);
    le::writeI32(p + 56, r.BytesReceived);
    le::writeI32(p + 60, r.BytesSent);
    return b;
}

} // namespace orvelta
