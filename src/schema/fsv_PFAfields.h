/*
 * Numbers the 59 fields of record type 16 from 1 to 59 without a gap. Several names recur in the
 * fund class ids of qv::pfcf under other numbers, so qualify a name with its namespace wherever
 * both headers are in use.
 */
#pragma once
// Field ids of the fund participant accounts (record type 16), by column name without its prefix.
#include <cstdint>

namespace qv::pfaf {

inline constexpr std::uint8_t kRecType = 16;

// Ids 1 to 4 carry the same names here as in qv::pfsf and qv::pftf; from 5 on the three lists
// differ.
inline constexpr int Sequence = 1;
inline constexpr int PortfolioId = 2;
inline constexpr int Date = 3;
inline constexpr int FAccountNum = 4;
inline constexpr int LinkedAccount = 5;
inline constexpr int AcctTaxId = 6;
inline constexpr int AcctType = 7;
inline constexpr int AcctClass = 8;
inline constexpr int AcctName = 9;
inline constexpr int NetContrib = 10;
inline constexpr int CurValue = 11;
inline constexpr int CumProfit = 12;
inline constexpr int AllowedLvrg = 13;
inline constexpr int TaxRateClass = 14;
inline constexpr int TaxWithHoldRate = 15;
inline constexpr int OverrideFundRates = 16;
inline constexpr int ProfitConMethod = 17;
inline constexpr int ProfitConBasePct = 18;
inline constexpr int ProfitConPct = 19;
inline constexpr int MgmtFeeMethod = 20;
inline constexpr int MgmtFeePct = 21;
inline constexpr int ExpenseFactor = 22;
inline constexpr int RepAccount = 23;
inline constexpr int RepPctOfConcession = 24;
inline constexpr int RepPctOfFees = 25;
inline constexpr int RepPctOfCommis = 26;
// These three run in the order TrustMFee 27, TrustAdmFee 28, TrustExpense 29. In qv::pfcf the
// expense comes first, at 42, followed by 43 and 44, so no fixed offset maps one set to the other.
inline constexpr int TrustMFeePctOfPrincip = 27;
inline constexpr int TrustAdmFeePctofPrincip = 28;
inline constexpr int TrustExpensePctofPrincip = 29;
inline constexpr int OverrideAddress = 30;
inline constexpr int OverridePhone = 31;
inline constexpr int OverrideFax = 32;
inline constexpr int OverrideEmail = 33;
inline constexpr int Codes = 34;
inline constexpr int LinkedToAcct = 35;
inline constexpr int DivReinvest = 36;
inline constexpr int STCGReinvest = 37;
inline constexpr int LTCGReinvest = 38;
inline constexpr int IntReinvest = 39;
inline constexpr int OtherReinvest = 40;
inline constexpr int HotIssuesNotOk = 41;
inline constexpr int MarginNotOk = 42;
inline constexpr int IsMgmtOrRep = 43;
inline constexpr int TrustPandIbyShares = 44;
inline constexpr int ProgCtrlBits = 45;
inline constexpr int TempRecord = 46;
inline constexpr int IsFrozen = 47;
// The numbering goes on past IsFrozen, so 47 is not the highest id and can't serve as a field
// count or loop limit.
inline constexpr int ValueDate = 48;
inline constexpr int CurShares = 49;
inline constexpr int PctOfFund = 50;
inline constexpr int OpenDate = 51;
inline constexpr int CloseDate = 52;
inline constexpr int NextRedemptDate = 53;
inline constexpr int NextMaxRedemptAmt = 54;
// CDT_ stays part of the name, unlike the table's own prefix. Ids 55, 56, 57 and 59 carry it,
// while 58 in their midst does not.
inline constexpr int CDT_CellPhone = 55;
inline constexpr int CDT_EmailA = 56;
inline constexpr int CDT_CliSkypeID = 57;
inline constexpr int Address = 58;
inline constexpr int CDT_Citizenship = 59;

}  // namespace qv::pfaf
