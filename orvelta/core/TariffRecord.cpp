/*
 * Translates between the fixed byte blocks of a tariff file and the structs the program works
 * with. Each decoder fills a fresh struct from absolute offsets and each encoder writes to the
 * same offsets, so a changed offset must change on both sides or existing files read wrongly. Two
 * record layouts can be read but only the 344-byte one is written, which is how a version-2 file
 * is upgraded on its next save. Values pass through unchecked; limits on record counts are the
 * caller's job.
 */
#include "TariffRecord.h"

#include "LittleEndian.h"
#include "ShortString.h"

#include <algorithm>

namespace orvelta {
namespace {

// The length comes from the destination array's type, so resizing a reserved field also changes
// how many bytes are copied. Nothing checks the range: offset + N must not exceed M.
template <std::size_t N, std::size_t M>
void copyOut(const std::array<std::uint8_t, M>& from, std::size_t offset, std::array<std::uint8_t, N>& to) {
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

template <std::size_t N, std::size_t M>
void copyIn(const std::array<std::uint8_t, N>& from, std::array<std::uint8_t, M>& to, std::size_t offset) {
    std::copy_n(from.begin(), N, to.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Offsets 24..151 are the same in both layouts, except ConnTraffic (44) and the
// padding; so are the fields after EntryName but shifted.
template <std::size_t M> void decodeCommon(const std::array<std::uint8_t, M>& b, TTarifRec& r) {
    const std::uint8_t* p = b.data();
    r.Name = shortstring::read(p, TarifNameMax);
    r.StartDate = le::readF64(p + 24);
    r.DayDate = le::readF64(p + 32);
    r.SecondsToday = le::readI32(p + 40);
    r.PricePerMinute = le::readF64(p + 48);
    r.CostLimit = le::readF64(p + 56);
    r.TimeLimit = le::readF64(p + 64);
    r.OnlineTime = le::readF64(p + 72);
    r.PeriodCost = le::readF64(p + 80);
    r.DayQuota = le::readF64(p + 88);
    r.TimeAccount = le::readF64(p + 96);
    // Reserved bytes are carried along uninterpreted, so a load followed by a save writes them
    // back unchanged.
    copyOut(b, 104, r.Reserved1);
    r.PeriodTraffic = le::readI32(p + 112);
    r.WindowFrom = le::readF64(p + 120);
    r.WindowTo = le::readF64(p + 128);
    // Any non-zero byte reads as true, while the encoder writes exactly 1.
    r.CountsToTotal = p[136] != 0;
    copyOut(b, 144, r.Reserved2);
}

} // namespace

QString StoredEntryName(const QString& name) {
    return shortstring::StoredForm(name, EntryNameMax);
}

// Compares the names as a record would hold them, so two names that differ only in what storing
// cuts off count as the same.
bool SameEntryName(const QString& a, const QString& b) {
    return StoredEntryName(a) == StoredEntryName(b);
}

TTarifRec decodeTarifRec(const TarifRecBytes& b) {
    TTarifRec r;
    decodeCommon(b, r);
    const std::uint8_t* p = b.data();
    r.ConnTraffic = le::readI32(p + 44);
    r.DialInFee = le::readF64(p + 152);
    r.EntryName = shortstring::read(p + 160, EntryNameMax);
    r.UserName = shortstring::read(p + 181, UserNameMax);
    r.Password = shortstring::read(p + 232, PasswordMax);
    copyOut(b, 253, r.Reserved3);
    return r;
}

// This layout has no dial-in fee, so the strings start 8 bytes earlier: EntryName at 152 instead
// of 160. DialInFee, ConnTraffic and Reserved3 keep the defaults of TTarifRec.
TTarifRec decodeTarifRecV2(const TarifRecV2Bytes& b) {
    TTarifRec r;
    decodeCommon(b, r);
    const std::uint8_t* p = b.data();
    r.EntryName = shortstring::read(p + 152, EntryNameMax);
    r.UserName = shortstring::read(p + 173, UserNameMax);
    r.Password = shortstring::read(p + 224, PasswordMax);
    return r;
}

TarifRecBytes encodeTarifRec(const TTarifRec& r) {
    // Zero-filled first, so gaps no field covers, such as bytes 137 to 143, are written as zeros.
    TarifRecBytes b{};
    std::uint8_t* p = b.data();
    shortstring::write(p, TarifNameMax, r.Name);
    le::writeF64(p + 24, r.StartDate);
    le::writeF64(p + 32, r.DayDate);
    le::writeI32(p + 40, r.SecondsToday);
    le::writeI32(p + 44, r.ConnTraffic);
    le::writeF64(p + 48, r.PricePerMinute);
    le::writeF64(p + 56, r.CostLimit);
    le::writeF64(p + 64, r.TimeLimit);
    le::writeF64(p + 72, r.OnlineTime);
    le::writeF64(p + 80, r.PeriodCost);
    le::writeF64(p + 88, r.DayQuota);
    le::writeF64(p + 96, r.TimeAccount);
    copyIn(r.Reserved1, b, 104);
    le::writeI32(p + 112, r.PeriodTraffic);
    le::writeF64(p + 120, r.WindowFrom);
    le::writeF64(p + 128, r.WindowTo);
    p[136] = r.CountsToTotal ? 1 : 0;
    copyIn(r.Reserved2, b, 144);
    le::writeF64(p + 152, r.DialInFee);
    shortstring::write(p + 160, EntryNameMax, r.EntryName);
    shortstring::write(p + 181, UserNameMax, r.UserName);
    // Writes whatever password it is given; SaveTarifFile keeps it out of the file by clearing the
    // field on a copy first.
    shortstring::write(p + 232, PasswordMax, r.Password);
    copyIn(r.Reserved3, b, 253);
    return b;
}

Totals decodeTotals(const TotalsBytes& b) {
    Totals t;
    const std::uint8_t* p = b.data();
    t.TotalOnlineSeconds = le::readF64(p);
    copyOut(b, 8, t.Reserved1);
    t.DayQuotaSum = le::readF64(p + 16);
    t.DayAccountSum = le::readF64(p + 24);
    t.LastOnlineDate = le::readF64(p + 32);
    copyOut(b, 40, t.Reserved2);
    return t;
}

TotalsBytes encodeTotals(const Totals& t) {
    TotalsBytes b{};
    std::uint8_t* p = b.data();
    le::writeF64(p, t.TotalOnlineSeconds);
    copyIn(t.Reserved1, b, 8);
    le::writeF64(p + 16, t.DayQuotaSum);
    le::writeF64(p + 24, t.DayAccountSum);
    le::writeF64(p + 32, t.LastOnlineDate);
    copyIn(t.Reserved2, b, 40);
    return b;
}

TTarifHeader decodeTarifHeader(const TarifHeaderBytes& b) {
    TTarifHeader h;
    h.HeaderName = shortstring::read(b.data(), HeaderNameMax);
    // A signed value, returned as stored: -1 means no records, 2 means three.
    h.LastIndex = le::readI32(b.data() + 44);
    h.Version = le::readI32(b.data() + 48);
    return h;
}

TarifHeaderBytes encodeTarifHeader(const TTarifHeader& h) {
    TarifHeaderBytes b{};
    shortstring::write(b.data(), HeaderNameMax, h.HeaderName);
    le::writeI32(b.data() + 44, h.LastIndex);
    le::writeI32(b.data() + 48, h.Version);
    return b;
}

} // namespace orvelta
