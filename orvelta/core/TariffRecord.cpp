/*
 * Converts tariff records, totals and the file header between structs and fixed-size byte arrays,
 * and builds the names used for matching entries and storing settings. A decoder and its encoder
 * use the same constant offsets, so a change to one must be made in the other. Both record layouts
 * pass through decodeCommon for the part they share, then read their remaining fields themselves.
 * The 248-byte layout can be read but has no encoder, so such a record is written in the 344-byte
 * form.
 */
#include "TariffRecord.h"

#include "LittleEndian.h"
#include "ShortString.h"

#include <algorithm>

namespace orvelta {
namespace {

// N comes from the destination array, so the size of the reserved field decides how many bytes are
// copied. There is no bounds check: offset + N must not exceed M, as with 253 + 91 = 344 for
// Reserved3.
template <std::size_t N, std::size_t M>
void copyOut(const std::array<std::uint8_t, M>& from, std::size_t offset, std::array<std::uint8_t, N>& to) {
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

// The mirror of copyOut, with N taken from the source; here too offset + N must stay within M.
template <std::size_t N, std::size_t M>
void copyIn(const std::array<std::uint8_t, N>& from, std::array<std::uint8_t, M>& to, std::size_t offset) {
    std::copy_n(from.begin(), N, to.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Offsets 24..151 are the same in both layouts, except ConnTraffic (44) and the
// padding; so are the fields after EntryName but shifted.
template <std::size_t M> void decodeCommon(const std::array<std::uint8_t, M>& b, TTarifRec& r) {
    const std::uint8_t* p = b.data();
    r.Name = common::shortstring::read(p, TarifNameMax);
    r.StartDate = common::le::readF64(p + 24);
    r.DayDate = common::le::readF64(p + 32);
    // The next four bytes, at 44, are left to decodeTarifRec, because the 248-byte layout holds no
    // ConnTraffic there.
    r.SecondsToday = common::le::readI32(p + 40);
    r.PricePerMinute = common::le::readF64(p + 48);
    r.CostLimit = common::le::readF64(p + 56);
    r.TimeLimit = common::le::readF64(p + 64);
    r.OnlineTime = common::le::readF64(p + 72);
    r.PeriodCost = common::le::readF64(p + 80);
    r.DayQuota = common::le::readF64(p + 88);
    r.TimeAccount = common::le::readF64(p + 96);
    copyOut(b, 104, r.Reserved1);
    r.PeriodTraffic = common::le::readI32(p + 112);
    r.WindowFrom = common::le::readF64(p + 120);
    r.WindowTo = common::le::readF64(p + 128);
    // Any non-zero byte counts as true, but encoding writes 1, so a stored 255 becomes 1 after a
    // load and save.
    r.CountsToTotal = p[136] != 0;
    copyOut(b, 144, r.Reserved2);
}

} // namespace

QString StoredEntryName(const QString& name) {
    return common::shortstring::StoredForm(name, EntryNameMax);
}

bool SameEntryName(const QString& a, const QString& b) {
    // Both sides are reduced first, so two names that differ only after their 20th character count
    // as the same entry.
    return StoredEntryName(a) == StoredEntryName(b);
}

TTarifRec decodeTarifRec(const TarifRecBytes& b) {
    TTarifRec r;
    decodeCommon(b, r);
    const std::uint8_t* p = b.data();
    r.ConnTraffic = common::le::readI32(p + 44);
    // These 8 bytes are what shifts the strings behind them against the 248-byte layout: EntryName
    // from 152 to 160, UserName from 173 to 181, Password from 224 to 232.
    r.DialInFee = common::le::readF64(p + 152);
    r.EntryName = common::shortstring::read(p + 160, EntryNameMax);
    r.UserName = common::shortstring::read(p + 181, UserNameMax);
    r.Password = common::shortstring::read(p + 232, PasswordMax);
    copyOut(b, 253, r.Reserved3);
    return r;
}

TTarifRec decodeTarifRecV2(const TarifRecV2Bytes& b) {
    TTarifRec r;
    // Fields the older layout lacks keep the defaults of TTarifRec, so the record can go straight
    // to encodeTarifRec.
    decodeCommon(b, r);
    const std::uint8_t* p = b.data();
    r.EntryName = common::shortstring::read(p + 152, EntryNameMax);
    r.UserName = common::shortstring::read(p + 173, UserNameMax);
    r.Password = common::shortstring::read(p + 224, PasswordMax);
    return r;
}

TarifRecBytes encodeTarifRec(const TTarifRec& r) {
    // The zero fill gives the padding its value, since nothing below writes to bytes 21 to 23, 116
    // to 119 or 137 to 143.
    TarifRecBytes b{};
    std::uint8_t* p = b.data();
    common::shortstring::write(p, TarifNameMax, r.Name);
    common::le::writeF64(p + 24, r.StartDate);
    common::le::writeF64(p + 32, r.DayDate);
    common::le::writeI32(p + 40, r.SecondsToday);
    common::le::writeI32(p + 44, r.ConnTraffic);
    common::le::writeF64(p + 48, r.PricePerMinute);
    common::le::writeF64(p + 56, r.CostLimit);
    common::le::writeF64(p + 64, r.TimeLimit);
    common::le::writeF64(p + 72, r.OnlineTime);
    common::le::writeF64(p + 80, r.PeriodCost);
    common::le::writeF64(p + 88, r.DayQuota);
    common::le::writeF64(p + 96, r.TimeAccount);
    copyIn(r.Reserved1, b, 104);
    common::le::writeI32(p + 112, r.PeriodTraffic);
    common::le::writeF64(p + 120, r.WindowFrom);
    common::le::writeF64(p + 128, r.WindowTo);
    p[136] = r.CountsToTotal ? 1 : 0;
    copyIn(r.Reserved2, b, 144);
    common::le::writeF64(p + 152, r.DialInFee);
    common::shortstring::write(p + 160, EntryNameMax, r.EntryName);
    common::shortstring::write(p + 181, UserNameMax, r.UserName);
    // Written as the record holds it: the rule that the file keeps this field empty has to be met
    // before the call.
    common::shortstring::write(p + 232, PasswordMax, r.Password);
    copyIn(r.Reserved3, b, 253);
    return b;
}

Totals decodeTotals(const TotalsBytes& b) {
    Totals t;
    const std::uint8_t* p = b.data();
    t.TotalOnlineSeconds = common::le::readF64(p);
    // Copied as raw bytes and not as a double, so whatever bit pattern is stored comes back
    // unchanged from encodeTotals.
    copyOut(b, 8, t.Reserved1);
    t.DayQuotaSum = common::le::readF64(p + 16);
    t.DayAccountSum = common::le::readF64(p + 24);
    t.LastOnlineDate = common::le::readF64(p + 32);
    copyOut(b, 40, t.Reserved2);
    return t;
}

TotalsBytes encodeTotals(const Totals& t) {
    TotalsBytes b{};
    std::uint8_t* p = b.data();
    common::le::writeF64(p, t.TotalOnlineSeconds);
    copyIn(t.Reserved1, b, 8);
    common::le::writeF64(p + 16, t.DayQuotaSum);
    common::le::writeF64(p + 24, t.DayAccountSum);
    common::le::writeF64(p + 32, t.LastOnlineDate);
    copyIn(t.Reserved2, b, 40);
    return b;
}

TTarifHeader decodeTarifHeader(const TarifHeaderBytes& b) {
    TTarifHeader h;
    h.HeaderName = common::shortstring::read(b.data(), HeaderNameMax);
    // Passed on without a range check: -1 stands for no records and 4 for five, and a damaged file
    // can deliver any int32, so the caller must check it before using it as a count.
    h.LastIndex = common::le::readI32(b.data() + 44);
    h.Version = common::le::readI32(b.data() + 48);
    return h;
}

TarifHeaderBytes encodeTarifHeader(const TTarifHeader& h) {
    // Bytes 21 to 43 have no field and stay zero from this fill.
    TarifHeaderBytes b{};
    common::shortstring::write(b.data(), HeaderNameMax, h.HeaderName);
    common::le::writeI32(b.data() + 44, h.LastIndex);
    common::le::writeI32(b.data() + 48, h.Version);
    return b;
}

QString TarifSettingsName(const QString& user, const QString& tarifName) {
    QString name = user + QLatin1Char('|') + tarifName;
    // Replacing after the join covers both parts at once: user "a/b" with tariff "x\y" gives
    // "a_b|x_y".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return name;
}

} // namespace orvelta
