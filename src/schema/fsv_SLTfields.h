/*
 * Numbers the 25 fields of record type 21 from 1 to 25 without a gap. Several factor names also
 * occur in other field headers with other values: PriceFactor is 6 here, 15 in qv::ppof and 13 in
 * qv::ptrf.
 */
#pragma once
// Field ids of the security types (record type 21), by column name without its prefix.
#include <cstdint>

namespace qv::sltf {

inline constexpr std::uint8_t kRecType = 21;

inline constexpr int Sequence = 1;
inline constexpr int TypeGrpEtc = 2;
inline constexpr int Category = 3;
inline constexpr int Description = 4;
inline constexpr int BenchmarkIndex = 5;
inline constexpr int PriceFactor = 6;
inline constexpr int VolumeDivisor = 7;
inline constexpr int FeeFactor = 8;
inline constexpr int CashFactor = 9;
inline constexpr int TaxLotMethod = 10;
inline constexpr int AccrualMethod = 11;
inline constexpr int MarginFactor = 12;
inline constexpr int FedTaxFactor = 13;
inline constexpr int LocalTaxFactor = 14;
inline constexpr int TaxWithHFactor = 15;
inline constexpr int MinTradeAmt = 16;
inline constexpr int MinTradeQty = 17;
inline constexpr int MinHoldDays = 18;
inline constexpr int SettleDays = 19;
inline constexpr int PlotColor = 20;
inline constexpr int TempRecord = 21;
inline constexpr int IsFrozen = 22;
// The three Rpt ids follow IsFrozen, so the highest id is RptROI at 25 and not IsFrozen at 22.
inline constexpr int RptOrder = 23;
inline constexpr int RptHide = 24;
inline constexpr int RptROI = 25;

}  // namespace qv::sltf
