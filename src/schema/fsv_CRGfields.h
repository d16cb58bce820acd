/*
 * Gives compile-time numbers to the 51 fields of record type 27, so that code can name a field and
 * pass a plain int. The ids run from 1 to 51 with no gap or repeat, and a number means something
 * only together with its namespace: 51 is IsFrozen here but OpenDate in qv::pfaf.
 */
#pragma once
// Field ids of the custodian realized gains (record type 27), by column name without its prefix.
#include <cstdint>

namespace qv::crgf {

// An eight-bit unsigned value, which a C++ stream prints as a character, so convert it to int
// before writing it as text.
inline constexpr std::uint8_t kRecType = 27;

inline constexpr int Sequence = 1;
inline constexpr int RepId = 2;
inline constexpr int AsOfDate = 3;
inline constexpr int CustodianId = 4;
inline constexpr int CustodAcctNum = 5;
inline constexpr int Symbol = 6;
inline constexpr int CloseDate = 7;
inline constexpr int CloseQuantity = 8;
inline constexpr int Proceeds = 9;
inline constexpr int AcquisDate = 10;
inline constexpr int PurchDate = 11;
inline constexpr int OrigPrice = 12;
inline constexpr int PurchPrice = 13;
// In each of the four cost and gain pairs the UnAmort id sits one below its Amort partner: 14 and
// 15, 16 and 17, 30 and 31, 45 and 46.
inline constexpr int UnAmortCost = 14;
inline constexpr int AmortCost = 15;
inline constexpr int UnAmortGain = 16;
inline constexpr int AmortGain = 17;
inline constexpr int DaysHeld = 18;
inline constexpr int HoldTerm = 19;
inline constexpr int CBtype = 20;
inline constexpr int CBFullyKnown = 21;
inline constexpr int ProcsFullyKnwn = 22;
inline constexpr int RGfullyKnown = 23;
inline constexpr int RGtaxable = 24;
inline constexpr int RGcertified = 25;
inline constexpr int OrigFaceVal = 26;
inline constexpr int LotCostMethod = 27;
inline constexpr int EquivQVLot = 28;
inline constexpr int Washed = 29;
inline constexpr int WashUnAmortCost = 30;
inline constexpr int WashAmortCost = 31;
inline constexpr int CustodTAC = 32;
inline constexpr int LongShort = 33;
inline constexpr int SecType = 34;
inline constexpr int ProdCode = 35;
inline constexpr int CategCode = 36;
inline constexpr int TaxCode = 37;
// The spelling is Pf for ids 38 to 40 and PF for 41 to 48, and C++ names are case-sensitive.
inline constexpr int PfAcctNumber = 38;
inline constexpr int PfCloseDate = 39;
inline constexpr int PfCloseTAC = 40;
inline constexpr int PFLot = 41;
inline constexpr int PFQuantity = 42;
inline constexpr int PFProceeds = 43;
inline constexpr int PFOpenDate = 44;
inline constexpr int PFUnAmortCost = 45;
inline constexpr int PFAmortCost = 46;
inline constexpr int PFGain = 47;
inline constexpr int PFWashCost = 48;
inline constexpr int TempRecord = 49;
inline constexpr int ProgCtrlBits = 50;
inline constexpr int IsFrozen = 51;

}  // namespace qv::crgf
