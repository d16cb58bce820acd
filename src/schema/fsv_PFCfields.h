/*
 * Numbers the 55 fields of record type 18 from 1 to 55 without a gap. Ids 1 and 2 match the
 * participant headers, but 3 and 4 are EffectiveDate and FundClass here, where qv::pfaf, qv::pfsf
 * and qv::pftf have Date and FAccountNum.
 */
#pragma once
// Field ids of the fund classes (record type 18), by column name without its prefix.
#include <cstdint>

namespace qv::pfcf {

inline constexpr std::uint8_t kRecType = 18;

inline constexpr int Sequence = 1;
inline constexpr int PortfolioId = 2;
inline constexpr int EffectiveDate = 3;
inline constexpr int FundClass = 4;
inline constexpr int ClassDescription = 5;
inline constexpr int FundSymbol = 6;
inline constexpr int MaxLeverageFactor = 7;
inline constexpr int MgmtExpensePct = 8;
inline constexpr int MgmtExpSweepFreq = 9;
inline constexpr int AdminExpenseFactor = 10;
inline constexpr int AdminExpSweepFreq = 11;
inline constexpr int PerAcctCharge = 12;
inline constexpr int PerAcctChargeFreq = 13;
inline constexpr int AcctChargeWaiverLevel = 14;
inline constexpr int EntryLoadPct = 15;
inline constexpr int ExitLoadPct = 16;
inline constexpr int FreeExitHoldDays = 17;
inline constexpr int FundAcctgNAVdecimal = 18;
inline constexpr int FundAcctgQtydecimal = 19;
inline constexpr int FundAcctgParticipant = 20;
inline constexpr int DistribIncomeFreq = 21;
inline constexpr int DistribRealizedGainsFreq = 22;
inline constexpr int DistribShareBasis = 23;
inline constexpr int UseFundIncomeRecords = 24;
inline constexpr int AllocIncomeOnBydSlw = 25;
inline constexpr int AllocURGainsOnBydSlw = 26;
// The incentive fee ids 27 to 32 and the management fee ids 33 to 37 run nearly in parallel.
// IncentFeeBasePct has no management counterpart, so the distance is 6 for the method (27 to 33)
// but 5 for the percentage (29 to 34) and the fields after it.
inline constexpr int IncentFeeMethod = 27;
inline constexpr int IncentFeeBasePct = 28;
inline constexpr int IncentFeePct = 29;
inline constexpr int IncentFeeFreq = 30;
// Spelled Tac here and TAC in MgmtFeeTAC, which matters to the compiler.
inline constexpr int IncentFeeTac = 31;
inline constexpr int IncentFeeDateOffset = 32;
inline constexpr int MgmtFeeMethod = 33;
inline constexpr int MgmtFeePct = 34;
inline constexpr int MgmtFeeFreq = 35;
inline constexpr int MgmtFeeTAC = 36;
inline constexpr int MgmtFeeDateOffset = 37;
inline constexpr int RepPctOfConcession = 38;
inline constexpr int RepPctOfFees = 39;
inline constexpr int RepPctOfCommis = 40;
inline constexpr int UseTrustfundAcctg = 41;
inline constexpr int TrustExpensePctofPrincip = 42;
inline constexpr int TrustMFeePctOfPrincip = 43;
inline constexpr int TrustAdmFeePctofPrincip = 44;
inline constexpr int CustomCodes = 45;
// TempRecord and IsFrozen have the values 46 and 47 in qv::pfaf too, so a mix-up of the two
// namespaces would go unnoticed on these fields and show only on others.
inline constexpr int TempRecord = 46;
inline constexpr int IsFrozen = 47;
inline constexpr int PostFeesEtcSameDay = 48;
inline constexpr int EqualizeMonths = 49;
inline constexpr int UseAssignedFees = 50;
inline constexpr int IProfitNetofFees = 51;
inline constexpr int MaxSidePocketPct = 52;
inline constexpr int GateDates = 53;
inline constexpr int GatePercent = 54;
inline constexpr int LockupMonths = 55;

}  // namespace qv::pfcf
