/*
 * Numbers the 83 fields of record type 20 from 1 to 83 without a gap. There is no Sequence field,
 * so Symbol takes id 1. In the other field headers id 1 is Sequence, and code that treats 1 as a
 * sequence number for any record type would get the symbol here.
 */
#pragma once
// Field ids of the security computed data (record type 20), by column name without its prefix.
#include <cstdint>

namespace qv::slcf {

inline constexpr std::uint8_t kRecType = 20;

inline constexpr int Symbol = 1;
inline constexpr int LatestPriceDate = 2;
inline constexpr int LatestPrice = 3;
inline constexpr int DivIntRate = 4;
inline constexpr int ROCrate = 5;
inline constexpr int LastDivDate = 6;
inline constexpr int LastDivRate = 7;
inline constexpr int YieldPercent = 8;
inline constexpr int AnnualHigh = 9;
inline constexpr int AnnualLow = 10;
// A C++ name can't begin with a digit, so the week-based names start with a letter, as here, or
// with an underscore, as in _13WkRelStrgP.
inline constexpr int A4WeekGainP = 11;
inline constexpr int A13WeekGainP = 12;
inline constexpr int A26WeekGainP = 13;
inline constexpr int TwelveMonGainP = 14;
// A leading underscore followed by a digit is allowed inside a namespace, but the language
// reserves such names at global scope, so these constants have to stay within qv::slcf.
inline constexpr int _13WkRelStrgP = 15;
inline constexpr int _12MonRelStrgP = 16;
// The first four ROI ids lie 6 above the gain ids for the same span: 11 and 17, 12 and 18, 13 and
// 19, 14 and 20. TwoYearROI at 21 has no gain partner.
inline constexpr int A4WeekROI = 17;
inline constexpr int A13WeekROI = 18;
inline constexpr int A26WeekROI = 19;
inline constexpr int TwelveMonROI = 20;
inline constexpr int TwoYearROI = 21;
inline constexpr int SharpeRatio = 22;
inline constexpr int Alpha = 23;
inline constexpr int Beta = 24;
inline constexpr int StdDeviation = 25;
inline constexpr int Correlation = 26;
inline constexpr int _10dayTurnover = 27;
inline constexpr int _3MonAvgTurnover = 28;
inline constexpr int TurnoverRatio = 29;
inline constexpr int TaxEfficiency = 30;
inline constexpr int YieldToCall1P = 31;
inline constexpr int YieldToCall2P = 32;
inline constexpr int YieldToMaturityP = 33;
inline constexpr int YieldToRedemptP = 34;
inline constexpr int AfterTaxYTR = 35;
inline constexpr int DurationToMat = 36;
inline constexpr int DurationToRed = 37;
inline constexpr int BondConvexity = 38;
inline constexpr int NetPresentValue = 39;
inline constexpr int AfterTaxNPV = 40;
inline constexpr int LastEarningsDate = 41;
inline constexpr int EarningsPerShare = 42;
inline constexpr int SalesPerShare = 43;
inline constexpr int EBITDAperShr = 44;
inline constexpr int BookValuePerShare = 45;
inline constexpr int CashPerShare = 46;
inline constexpr int FreeCFPerShr = 47;
inline constexpr int CurrentRatio = 48;
inline constexpr int DebtEquity = 49;
// These three ratios have no counterpart in qv::sfhf and account for the change of offset between
// the two lists.
inline constexpr int DebtvsMktCap = 50;
inline constexpr int DebtvsRevenue = 51;
inline constexpr int DebtvsEarnings = 52;
inline constexpr int SharesOutstanding = 53;
inline constexpr int InstitPercent = 54;
inline constexpr int InsiderPercent = 55;
inline constexpr int FCEarningsPerShr = 56;
inline constexpr int FCSalesPerShr = 57;
inline constexpr int PriceEarningsRatio = 58;
inline constexpr int PriceSalesRatio = 59;
inline constexpr int ThreeYrEarnGrowthP = 60;
inline constexpr int ThreeYrSaleGrowthP = 61;
inline constexpr int OneYrEarnGrowthP = 62;
inline constexpr int OneYrSalesGrowthP = 63;
inline constexpr int FCEarningsGrowthP = 64;
inline constexpr int FCSalesGrowthP = 65;
inline constexpr int PriceVsEpriseValue = 66;
inline constexpr int Revenue = 67;
inline constexpr int MarketCap = 68;
inline constexpr int DataSource = 69;
// The ten user fields are consecutive, so field n has id 69 + n: UserDef1 is 70 and UserDef10 is
// 79. Code that computes an id this way depends on the block staying unbroken.
inline constexpr int UserDef1 = 70;
inline constexpr int UserDef2 = 71;
inline constexpr int UserDef3 = 72;
inline constexpr int UserDef4 = 73;
inline constexpr int UserDef5 = 74;
inline constexpr int UserDef6 = 75;
inline constexpr int UserDef7 = 76;
inline constexpr int UserDef8 = 77;
inline constexpr int UserDef9 = 78;
inline constexpr int UserDef10 = 79;
inline constexpr int ProgCtrlBits = 80;
inline constexpr int TempRecord = 81;
inline constexpr int IsFrozen = 82;
// Stands last, after IsFrozen, far from the other maturity fields at 33 and 36.
inline constexpr int EffectiveMatDate = 83;

}  // namespace qv::slcf
