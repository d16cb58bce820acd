/*
 * Numbers the 46 fields of record type 13 from 1 to 46 without a gap. Ids 1 to 3 match qv::ppof
 * and qv::ptrf, and after that the lists part: 4 is Value here but Symbol in both of those.
 */
#pragma once
// Field ids of the valuations (record type 13), by column name without its prefix.
#include <cstdint>

namespace qv::pvlf {

inline constexpr std::uint8_t kRecType = 13;

inline constexpr int Sequence = 1;
inline constexpr int ClientAccountNumber = 2;
inline constexpr int Date = 3;
inline constexpr int Value = 4;
inline constexpr int Cost = 5;
inline constexpr int TaxableGain = 6;
inline constexpr int GainP = 7;
inline constexpr int NetInvestment = 8;
inline constexpr int InvGain = 9;
// A trailing P marks a separate field, not another spelling. InvGain and InvGainP are 9 and 10,
// PeriodGain and PeriodGainP are 11 and 12, so one missing letter selects the neighbouring field
// and still compiles.
inline constexpr int InvGainP = 10;
inline constexpr int PeriodGain = 11;
inline constexpr int PeriodGainP = 12;
inline constexpr int PeriodEstTaxes = 13;
inline constexpr int MarginInterest = 14;
inline constexpr int CashAvail = 15;
inline constexpr int MarginAvail = 16;
inline constexpr int MarginUsed = 17;
inline constexpr int MarginRemaining = 18;
inline constexpr int GrossValue = 19;
inline constexpr int Leverage = 20;
inline constexpr int XRate = 21;
inline constexpr int GlobalValue = 22;
inline constexpr int NAVShares = 23;
inline constexpr int MarginProfit = 24;
inline constexpr int NonMarginProfit = 25;
inline constexpr int NAV = 26;
// The two running totals are 27 and 28 here, but 23 and 24 in qv::ppof.
inline constexpr int CumAdditions = 27;
inline constexpr int CumRemovals = 28;
inline constexpr int IntraDayGain = 29;
inline constexpr int BefMrgnAndFeePrdROI = 30;
inline constexpr int BefFeePrdROI = 31;
inline constexpr int AftFeePrdROI = 32;
inline constexpr int AftTaxPrdROI = 33;
inline constexpr int MissingPrices = 34;
inline constexpr int ExcludePeriodFromROI = 35;
inline constexpr int Perturbed = 36;
inline constexpr int ValuationOnly = 37;
inline constexpr int TempRecord = 38;
inline constexpr int IsFrozen = 39;
inline constexpr int BrkrCashBal = 40;
inline constexpr int CalcDate = 41;
inline constexpr int CalcRelVerDate = 42;
// Comes after IsFrozen in this list, whereas in qv::ppof ProgCtrlBits comes before it.
inline constexpr int ProgCtrlBits = 43;
inline constexpr int AccruedDividends = 44;
inline constexpr int ValueWoAccrual = 45;
inline constexpr int EstIncentiveFee = 46;

}  // namespace qv::pvlf
