/*
 * Translates a connection to and from its fixed 64-byte log form. Both directions must use the
 * same offsets, or records already logged would be misread.
 */
#include "ConnectionRecord.h"

#include "LittleEndian.h"
#include "ShortString.h"

namespace orvelta {

TConnectionRec decodeConnectionRec(const ConnectionRecBytes& b) {
    const std::uint8_t* p = b.data();
    TConnectionRec r;
    r.Account = common::shortstring::read(p, AccountMax);
    r.StartTime = common::le::readF64(p + 24);
    r.EndTime = common::le::readF64(p + 32);
    r.Seconds = common::le::readI32(p + 40);
    r.Cost = common::le::readF64(p + 48);
    r.BytesReceived = common::le::readI32(p + 56);
    r.BytesSent = common::le::readI32(p + 60);
    return r;
}

ConnectionRecBytes encodeConnectionRec(const TConnectionRec& r) {
    // Bytes 21 to 23 and 44 to 47 are not written below, so they keep this zero.
    ConnectionRecBytes b{};
    std::uint8_t* p = b.data();
    // An account name beyond 20 characters is cut here and does not decode to the same record.
    common::shortstring::write(p, AccountMax, r.Account);
    common::le::writeF64(p + 24, r.StartTime);
    common::le::writeF64(p + 32, r.EndTime);
    common::le::writeI32(p + 40, r.Seconds);
    common::le::writeF64(p + 48, r.Cost);
    common::le::writeI32(p + 56, r.BytesReceived);
    common::le::writeI32(p + 60, r.BytesSent);
    return b;
}

} // namespace orvelta
