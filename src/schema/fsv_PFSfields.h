/*
 * Numbers the 26 fields of record type 30 from 1 to 26 without a gap, as typed constants that need
 * no storage of their own when used as plain values.
 */
#pragma once
// Field ids of the fund participant share summaries (record type 30), by column name without its prefix.
#include <cstdint>

namespace qv::pfsf {

inline constexpr std::uint8_t kRecType = 30;

inline constexpr int Sequence = 1;
inline constexpr int PortfolioId = 2;
inline constexpr int Date = 3;
inline constexpr int FAccountNum = 4;
inline constexpr int AcctShares = 5;
inline constexpr int PercentOfFund = 6;
inline constexpr int NAV = 7;
inline constexpr int ValueAtNAV = 8;
inline constexpr int CostBasis = 9;
inline constexpr int ProfitSinceInception = 10;
inline constexpr int CurrentIncentBase = 11;
inline constexpr int CurrentIncentHurdle = 12;
inline constexpr int CurrentProfit = 13;
inline constexpr int AccruedIncentFee = 14;
inline constexpr int AccruedMgmtFee = 15;
inline constexpr int AccruedExpenses = 16;
inline constexpr int ValueAfterAccruals = 17;
inline constexpr int PriorIncentFeeDate = 18;
inline constexpr int PriorMgmtFeeDate = 19;
// The two totals to the prior date keep the order of the dates above them, incentive before
// management: 18 pairs with 20, and 19 with 21.
inline constexpr int IncentFeesToPrior = 20;
inline constexpr int MgmtFeesToPrior = 21;
inline constexpr int Perturbed = 22;
inline constexpr int ProgCtrlBits = 23;
inline constexpr int TempRecord = 24;
inline constexpr int IsFrozen = 25;
// Keeps the PFA_ prefix in its name. The similar AcctName in qv::pfaf is 9, not 26.
inline constexpr int PFA_AcctName = 26;

}  // namespace qv::pfsf
