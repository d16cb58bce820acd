/*
 * Numbers the 22 fields of record type 25 from 1 to 22 without a gap.
 */
#pragma once
// Field ids of the security financial history (record type 25), by column name without its prefix.
#include <cstdint>

namespace qv::sfhf {

inline constexpr std::uint8_t kRecType = 25;

inline constexpr int Sequence = 1;
inline constexpr int Symbol = 2;
inline constexpr int Date = 3;
inline constexpr int PeriodSize = 4;
// Ids 5 to 19 have counterparts in qv::slcf, some spelled differently, at two offsets. Ids 5 to 12
// lie 37 lower than there (5 and 42, 12 and 49), while 13 to 19 lie 40 lower (13 and 53, 19 and
// 59), because qv::slcf has three debt ratios in between.
inline constexpr int EarningsPerShare = 5;
inline constexpr int SalesPerShare = 6;
inline constexpr int EBITDAPerShr = 7;
inline constexpr int BookValuePerShare = 8;
inline constexpr int CashPerShare = 9;
inline constexpr int FreeCFPerShare = 10;
inline constexpr int CurrentRatio = 11;
inline constexpr int DebtEquity = 12;
inline constexpr int SharesOutstanding = 13;
inline constexpr int InstitutionalPct = 14;
inline constexpr int InsiderPercent = 15;
inline constexpr int FCEarningsPerShr = 16;
inline constexpr int FCSalesPerShr = 17;
inline constexpr int PriceEarningsRatio = 18;
inline constexpr int PriceSalesRatio = 19;
inline constexpr int DataSource = 20;
inline constexpr int TempRecord = 21;
inline constexpr int IsFrozen = 22;

}  // namespace qv::sfhf
