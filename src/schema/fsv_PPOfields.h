/*
 * Numbers the 46 fields of record type 14 from 1 to 46 without a gap. Ids 35 to 45 have names that
 * keep an SLF_ or SLC_ prefix, which sets them apart from the unprefixed names before them.
 */
#pragma once
// Field ids of the positions (record type 14), by column name without its prefix.
#include <cstdint>

namespace qv::ppof {

inline constexpr std::uint8_t kRecType = 14;

inline constexpr int Sequence = 1;
inline constexpr int ClientAccountNumber = 2;
inline constexpr int Date = 3;
inline constexpr int Symbol = 4;
inline constexpr int SortType = 5;
inline constexpr int RType = 6;
inline constexpr int AcctID = 7;
inline constexpr int CashMargin = 8;
inline constexpr int ShortLong = 9;
inline constexpr int Strategy = 10;
inline constexpr int OptionExpDate = 11;
inline constexpr int ContractPrice = 12;
inline constexpr int Position = 13;
inline constexpr int MktPrice = 14;
inline constexpr int PriceFactor = 15;
inline constexpr int LocalAccrued = 16;
// The short form Loc is used for value and cost, while the accrued field spells out Local. Each of
// the three has a counterpart without it: 16 and 19, 17 and 20, 21 and 22.
inline constexpr int LocValue = 17;
inline constexpr int XRate = 18;
inline constexpr int Accrued = 19;
inline constexpr int Value = 20;
inline constexpr int LocCost = 21;
inline constexpr int Cost = 22;
inline constexpr int CumAdditions = 23;
inline constexpr int CumRemovals = 24;
inline constexpr int UnSettledQty = 25;
inline constexpr int UnSettledAmt = 26;
inline constexpr int PriceSource = 27;
inline constexpr int PriorPrice = 28;
inline constexpr int AftTaxPrdROI = 29;
inline constexpr int StalePriceDays = 30;
inline constexpr int MarginFactor = 31;
inline constexpr int ProgCtrlBits = 32;
inline constexpr int TempRecord = 33;
inline constexpr int IsFrozen = 34;
inline constexpr int SLF_Description = 35;
inline constexpr int SLF_SecType = 36;
inline constexpr int SLF_Group = 37;
inline constexpr int SLF_SecClass = 38;
// The seven SLC_ names have namesakes in qv::slcf with other ids and another order: the dividend
// date is 39 here and 6 there, the dividend rate 40 and 4, the price-earnings ratio 44 and 58.
inline constexpr int SLC_LastDivDate = 39;
inline constexpr int SLC_DivIntRate = 40;
inline constexpr int SLC_YieldPercent = 41;
inline constexpr int SLC_AnnualHigh = 42;
inline constexpr int SLC_AnnualLow = 43;
inline constexpr int SLC_PriceEarningsRatio = 44;
inline constexpr int SLC_PriceSalesRatio = 45;
inline constexpr int Poolfactor = 46;

}  // namespace qv::ppof
