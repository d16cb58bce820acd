/*
 * Maps the columns of record type 11 to numbers that TCDSrec and TXDSrec accept as field ids. The
 * type is kept in sequence order, so a new TCDSrec ends on the row with the highest sequence
 * number.
 */
#pragma once
// Field ids of the tax rates (record type 11), by column name without its prefix.
#include <cstdint>

namespace qv::atxf {

inline constexpr std::uint8_t kRecType = 11;

// GetFldValueForSeqNum(LTGainsRate, 5) filters on this field equal to 5, reads field 11 and
// restores the filter; the result is Null when no row matches.
inline constexpr int Sequence = 1;
inline constexpr int RepId = 2;
inline constexpr int TaxRateClass = 3;
inline constexpr int Date = 4;
inline constexpr int SecType = 5;
inline constexpr int OrdFedRate = 6;
inline constexpr int OrdStateRate = 7;
inline constexpr int OrdLocalRate = 8;
inline constexpr int STGainsRate = 9;
// From here to id 15 each holding period is followed by its rate: 10 and 11, 12 and 13, 14 and 15.
inline constexpr int LTGainsHoldMons = 10;
inline constexpr int LTGainsRate = 11;
inline constexpr int VLTGainsHoldMons = 12;
inline constexpr int VLTGainsRate = 13;
inline constexpr int ULTGainsHoldMons = 14;
inline constexpr int ULTGainsRate = 15;
inline constexpr int WashLossDays = 16;
inline constexpr int MaxLossDeduction = 17;
inline constexpr int DivTaxRate = 18;
inline constexpr int QualifDivHoldDays = 19;
inline constexpr int QualifDivTaxRate = 20;
inline constexpr int IntTaxRate = 21;
inline constexpr int OrdIncTacSet = 22;
inline constexpr int GainsTacSet = 23;
inline constexpr int DivTacSet = 24;
inline constexpr int IntTacSet = 25;
inline constexpr int ZeroTaxTacSet = 26;
inline constexpr int CrossDeductions = 27;
inline constexpr int UseCPIndex = 28;
inline constexpr int CPIndexSymbol = 29;
inline constexpr int MinCPIndexHold = 30;
inline constexpr int NotesKeywords = 31;
inline constexpr int TempRecord = 32;
inline constexpr int IsFrozen = 33;

}  // namespace qv::atxf
