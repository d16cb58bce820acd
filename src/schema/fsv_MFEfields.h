/*
 * Numbers the 51 fields of record type 105 from 1 to 51 without a gap, as constants that can serve
 * as case labels or template arguments. Being inline, they can be included from many source files
 * and still name one entity each.
 */
#pragma once
// Field ids of the in-memory fee records (record type 105), by column name without its prefix.
#include <cstdint>

namespace qv::mfef {

// The type holds 0 to 255, so 105 fits, but a record type above 255 would need a wider type here.
inline constexpr std::uint8_t kRecType = 105;

inline constexpr int Sequence = 1;
inline constexpr int RepId = 2;
inline constexpr int SortType = 3;
inline constexpr int AcctNum = 4;
inline constexpr int TaxId = 5;
inline constexpr int Family = 6;
inline constexpr int AcctGroup = 7;
inline constexpr int BillingPeriod = 8;
inline constexpr int BillingDays = 9;
inline constexpr int FeeClass = 10;
inline constexpr int FeeMethod = 11;
inline constexpr int FeeLayered = 12;
inline constexpr int BegValue = 13;
inline constexpr int EndValue = 14;
inline constexpr int FeeAvgValue = 15;
inline constexpr int NetDeposits = 16;
inline constexpr int DepositDays = 17;
inline constexpr int DepositAdj = 18;
inline constexpr int Exclusions = 19;
inline constexpr int SecFactor = 20;
inline constexpr int FeeBasis = 21;
inline constexpr int MinAmount = 22;
inline constexpr int BillingRange = 23;
inline constexpr int AmountInRange = 24;
// The yearly and daily percentages have adjacent ids, 25 and 26. Both are plain int, so the
// compiler accepts one in place of the other without a warning.
inline constexpr int FeePctPerYr = 25;
inline constexpr int FeePctPerDay = 26;
inline constexpr int MgmtFee = 27;
inline constexpr int MinFee = 28;
inline constexpr int ServiceCharges = 29;
inline constexpr int PrdProfit = 30;
inline constexpr int PriorIncentDate = 31;
inline constexpr int PriorCumProfit = 32;
inline constexpr int CurrentCumProfit = 33;
inline constexpr int IncentiveBase = 34;
inline constexpr int ProfitOverBase = 35;
inline constexpr int HighWaterProfit = 36;
inline constexpr int IncentivePct = 37;
inline constexpr int IncentiveFee = 38;
inline constexpr int TotalFees = 39;
inline constexpr int TaxRateOnFees = 40;
inline constexpr int FeesPlusTax = 41;
inline constexpr int AvailCash = 42;
inline constexpr int IncentPeriod = 43;
inline constexpr int DebitAccount = 44;
inline constexpr int DebitAmount = 45;
inline constexpr int FADilutionAdj = 46;
inline constexpr int FAIncentRebate = 47;
inline constexpr int FAnavPrice = 48;
inline constexpr int FAQuantity = 49;
// TempRecord is followed directly by IsFrozen here. In qv::crgf ProgCtrlBits stands between them,
// so the distance between these two ids can't be carried over from one record type to another.
inline constexpr int TempRecord = 50;
inline constexpr int IsFrozen = 51;

}  // namespace qv::mfef
