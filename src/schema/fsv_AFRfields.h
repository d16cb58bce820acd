/*
 * Gives code a number for each column listed here, so that it need not spell the column's text.
 * TCDSrec::TFld hands the number and the record type to FieldNameById and finds the column by the
 * name it gets back, so a number is not a position in the data set. The constants are plain ints:
 * one taken from another type's namespace still compiles and is resolved against the record type
 * in use.
 */
#pragma once
// Field ids of the fee-rate table (record type 7), by column name without its prefix.
#include <cstdint>

namespace qv::afrf {

inline constexpr std::uint8_t kRecType = 7;

// Has to stay 1, because GetFldValueForSeqNum filters on field id 1 whatever the record type.
inline constexpr int Sequence = 1;
inline constexpr int RepId = 2;
inline constexpr int FeeClass = 3;
inline constexpr int EffectiveDate = 4;
inline constexpr int FeeMethod = 5;
inline constexpr int FeeLayering = 6;
inline constexpr int UseGroupValues = 7;
inline constexpr int MinAmount = 8;
inline constexpr int FeeRate = 9;
inline constexpr int TaxRateOnFee = 10;
inline constexpr int IncentiveRate = 11;
inline constexpr int IncentiveBase = 12;
inline constexpr int MinFee = 13;
inline constexpr int ServiceCharge = 14;
inline constexpr int DownMktThreshhold = 15;
inline constexpr int DownMktFeeRate = 16;
inline constexpr int MinPercentage = 17;
inline constexpr int UseSecFactors = 18;
inline constexpr int SumMinFees = 19;
inline constexpr int MonthEndValsOnly = 20;
inline constexpr int UseMinPercentLayering = 21;
inline constexpr int DaysPerYear = 22;
inline constexpr int BillingMonths = 23;
inline constexpr int HighwaterProfits = 24;
inline constexpr int NonTimeProratedIncentBase = 25;
inline constexpr int AssumeUniformPeriods = 26;
inline constexpr int MultiDateFeeDetail = 27;
inline constexpr int NonMergedFeeRates = 28;
inline constexpr int TempRecord = 29;
inline constexpr int IsFrozen = 30;
inline constexpr int AssetType = 31;
inline constexpr int BillGrossValue = 32;
inline constexpr int IncentFeeMethod = 33;
inline constexpr int SecGroup = 34;
inline constexpr int SecClass = 35;
inline constexpr int SecRegion = 36;
inline constexpr int Currency = 37;
inline constexpr int AccruedFees = 38;
inline constexpr int NonProRatedEndValue = 39;
inline constexpr int BillDate = 40;
inline constexpr int AdvisorName = 41;
inline constexpr int AdvisorPctOfFee = 42;

}  // namespace qv::afrf
