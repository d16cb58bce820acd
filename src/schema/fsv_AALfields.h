/*
 * Gives compile-time names to the field ids of one table, for use where a record set expects a
 * FldId. The ids run from 1 to 48 without a gap, matching the 48 fields the view test expects for
 * type 6. They are schema ids, not column indexes: TADOrec turns an id into its column name and
 * finds that name in the rows it holds, so a constant stays right under a partial select.
 */
#pragma once
// Field ids of the account allocations (record type 6), by column name without its prefix.
#include <cstdint>

namespace qv::aalf {

inline constexpr std::uint8_t kRecType = 6;

// Ids start at 1 because TADOrec::FieldOfId gives nullptr for 0 and below.
inline constexpr int Sequence = 1;
inline constexpr int RepId = 2;
inline constexpr int AllocationDate = 3;
inline constexpr int InvestmentStyle = 4;
inline constexpr int Symbol = 5;
inline constexpr int SecType = 6;
inline constexpr int SecGroup = 7;
inline constexpr int SecClass = 8;
inline constexpr int SecStyle = 9;
inline constexpr int SecCurrency = 10;
inline constexpr int AllocationPct = 11;
inline constexpr int MinValue = 12;
inline constexpr int MinBuyAmount = 13;
inline constexpr int MinSellAmount = 14;
inline constexpr int MinQuantity = 15;
inline constexpr int MinPlusPct = 16;
inline constexpr int MinMinusPct = 17;
inline constexpr int MinHoldPeriod = 18;
inline constexpr int AllocationPrice = 19;
inline constexpr int AllocationXrate = 20;
inline constexpr int BuySellSpec = 21;
inline constexpr int ByTypeFlag = 22;
inline constexpr int ByGroupFlag = 23;
inline constexpr int ByClassFlag = 24;
inline constexpr int BySecStyleFlag = 25;
inline constexpr int ByCurrencyFlag = 26;
inline constexpr int ByTaxIDFlag = 27;
inline constexpr int ByFamilyFlag = 28;
inline constexpr int ByClientGroupFlag = 29;
inline constexpr int ByAccountGroupFlag = 30;
inline constexpr int TaxQualifiedOnlyFlag = 31;
inline constexpr int TempRecord = 32;
inline constexpr int IsFrozen = 33;
// From here on the names keep a prefix, SLF_ or SLC_, while the id sequence simply continues.
inline constexpr int SLF_Description = 34;
inline constexpr int SLC_YieldPercent = 35;
inline constexpr int SLC_PriceEarningsRatio = 36;
inline constexpr int SLC_PriceSalesRatio = 37;
inline constexpr int SLC_DebtEquity = 38;
inline constexpr int SLC_DebtvsRevenue = 39;
inline constexpr int SLC_InstitPercent = 40;
inline constexpr int SLC_InsiderPercent = 41;
inline constexpr int SLC_FCEarningsGrowthP = 42;
inline constexpr int SLC_FCSalesGrowthP = 43;
inline constexpr int SLC_PriceVsEpriseValue = 44;
inline constexpr int SLC_Alpha = 45;
inline constexpr int SLC_Beta = 46;
inline constexpr int SLC_StdDeviation = 47;
inline constexpr int SLC_SharpeRatio = 48;

}  // namespace qv::aalf
