#pragma once
// One tariff (TTarifRec), the running totals (Totals) and the tariff file's
// header (TTarifHeader), with their byte layouts. Records are encoded field by
// field at fixed offsets, little-endian; padding is written as zero and ignored
// on reading; reserved fields are carried unchanged.

#include "DateTime.h"

#include <QString>
#include <array>
#include <cstdint>

namespace orvelta {

constexpr int TarifRecSize = 344;
constexpr int TarifRecV2Size = 248;
constexpr int TotalsSize = 48;
constexpr int TarifHeaderSize = 52;
constexpr std::int32_t TarifFileVersion = 3;

// Maximum characters of the ShortString fields.
constexpr int TarifNameMax = 20;
constexpr int EntryNameMax = 20;
constexpr int UserNameMax = 50;
constexpr int PasswordMax = 20;
constexpr int HeaderNameMax = 20;

using TarifRecBytes = std::array<std::uint8_t, TarifRecSize>;
using TarifRecV2Bytes = std::array<std::uint8_t, TarifRecV2Size>;
using TotalsBytes = std::array<std::uint8_t, TotalsSize>;
using TarifHeaderBytes = std::array<std::uint8_t, TarifHeaderSize>;

// Layout (offset, size):
//   0 21 Name (ShortString[20])      104  8 Reserved1
//  24  8 StartDate                   112  4 PeriodTraffic (int32)
//  32  8 DayDate                     120  8 WindowFrom
//  40  4 SecondsToday (int32)        128  8 WindowTo
//  44  4 ConnTraffic (int32)         136  1 CountsToTotal (0/1)
//  48  8 PricePerMinute (cents)      144  8 Reserved2
//  56  8 CostLimit (cents)           152  8 DialInFee (cents)
//  64  8 TimeLimit (minutes)         160 21 EntryName (ShortString[20])
//  72  8 OnlineTime (seconds)        181 51 UserName (ShortString[50])
//  80  8 PeriodCost (cents)          232 21 Password (ShortString[20])
//  88  8 DayQuota (minutes)          253 91 Reserved3
//  96  8 TimeAccount (minutes)
// Bytes 21..23, 116..119 and 137..143 are padding.
struct TTarifRec {
    QString Name;
    TDateTime StartDate = 0;
    TDateTime DayDate = 0;
    std::int32_t SecondsToday = 0;
    std::int32_t ConnTraffic = 0;
    double PricePerMinute = 0;
    double CostLimit = 0;
    double TimeLimit = 0;
    double OnlineTime = 0;
    double PeriodCost = 0;
    double DayQuota = 0;
    double TimeAccount = 0;
    std::array<std::uint8_t, 8> Reserved1{};
    std::int32_t PeriodTraffic = 0;
    TDateTime WindowFrom = 0;
    TDateTime WindowTo = 0;
    bool CountsToTotal = false;
    std::array<std::uint8_t, 8> Reserved2{};
    double DialInFee = 0;
    QString EntryName;
    QString UserName;
    QString Password; // in memory only; the file holds it empty (see TariffFile.h)
    std::array<std::uint8_t, 91> Reserved3{};

    // Not part of the file: when the secret store could not be read while the
    // file was loaded, the index under which it keeps this tariff's password
    // (so a later save neither loses nor misplaces it); -1 otherwise.
    int StoredPasswordIndex = -1;

    bool operator==(const TTarifRec&) const = default;
};

// Six doubles after the header. The reserved ones are kept as raw bytes.
//   0 TotalOnlineSeconds   8 reserved   16 DayQuotaSum
//  24 DayAccountSum       32 LastOnlineDate   40 reserved
struct Totals {
    double TotalOnlineSeconds = 0;
    std::array<std::uint8_t, 8> Reserved1{};
    double DayQuotaSum = 0;
    double DayAccountSum = 0;
    TDateTime LastOnlineDate = 0;
    std::array<std::uint8_t, 8> Reserved2{};

    bool operator==(const Totals&) const = default;
};

//   0 21 HeaderName (ShortString[20], never read back)
//  21 23 unused
//  44  4 LastIndex (int32): records - 1
//  48  4 Version (int32): 3, or 2 for the 248-byte record layout
struct TTarifHeader {
    QString HeaderName;
    std::int32_t LastIndex = -1;
    std::int32_t Version = TarifFileVersion;

    bool operator==(const TTarifHeader&) const = default;
};

// A dial-up entry name as the tariff file keeps it (EntryName, and the log's
// Account): its first 20 characters in Windows-1252. Entry names are compared
// in this form, so a tariff matches its connection the same way before and
// after a save; dialling such a name reaches the phonebook entry that has it
// as its stored form (TDialUp::Dial).
QString StoredEntryName(const QString& name);
bool SameEntryName(const QString& a, const QString& b);

// The name under which the settings store keeps what belongs to a user's
// tariff beside the tariff file: "<user>|<tariff name>", with "/" and "\" in
// either turned into "_".
QString TarifSettingsName(const QString& user, const QString& tarifName);

TTarifRec decodeTarifRec(const TarifRecBytes& bytes);
TarifRecBytes encodeTarifRec(const TTarifRec& rec);
// The older 248-byte layout; fields it lacks (ConnTraffic, DialInFee, Reserved3) are 0.
TTarifRec decodeTarifRecV2(const TarifRecV2Bytes& bytes);

Totals decodeTotals(const TotalsBytes& bytes);
TotalsBytes encodeTotals(const Totals& totals);

TTarifHeader decodeTarifHeader(const TarifHeaderBytes& bytes);
TarifHeaderBytes encodeTarifHeader(const TTarifHeader& header);

} // namespace orvelta
