/*
 * Numbers the 25 fields of record type 15 from 1 to 25 without a gap.
 */
#pragma once
// Field ids of the local security list (record type 15), by column name without its prefix.
#include <cstdint>

namespace qv::plsf {

inline constexpr std::uint8_t kRecType = 15;

inline constexpr int Sequence = 1;
inline constexpr int ClientAccountNumber = 2;
inline constexpr int Symbol = 3;
// Spelled AcctId here, but AcctID in qv::ppof and qv::ptrf, where the ids are 7 and 5.
inline constexpr int AcctId = 4;
inline constexpr int LoPrice = 5;
inline constexpr int HiPrice = 6;
inline constexpr int Distributions = 7;
inline constexpr int MMFSymbol = 8;
inline constexpr int Allocation = 9;
inline constexpr int Description = 10;
inline constexpr int PeriodicWDFDates = 11;
inline constexpr int PeriodicWDFAmounts = 12;
inline constexpr int FeeExclusionFactor = 13;
inline constexpr int ShrsExcludedFromFee = 14;
inline constexpr int TaxWithHoldPct = 15;
inline constexpr int LocalTaxFactor = 16;
inline constexpr int IsMarketIndex = 17;
inline constexpr int IsPrimaryMarketIndex = 18;
inline constexpr int NoROI = 19;
inline constexpr int NoFee = 20;
inline constexpr int NoTrade = 21;
inline constexpr int LiquidFund = 22;
inline constexpr int TempRecord = 23;
inline constexpr int IsFrozen = 24;
// Stands last, after IsFrozen, and so nine ids away from LocalTaxFactor at 16. In qv::sltf the two
// are neighbours, at 13 and 14.
inline constexpr int FedTaxFactor = 25;

}  // namespace qv::plsf
