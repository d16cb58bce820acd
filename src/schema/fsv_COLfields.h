/*
 * Names the column numbers of the custodian open lots for use wherever a field id is expected,
 * such as the FldId of TXDSrec. The ids run from 1 to 47 without a gap. Several names also occur
 * among the client ids with other numbers, for example IsFrozen, 45 here and 52 there, so the
 * namespace has to match the record type in hand. A mix-up still compiles, since both sets are
 * plain int.
 */
#pragma once
// Field ids of the custodian open lots (record type 28), by column name without its prefix.
#include <cstdint>

namespace qv::colf {

inline constexpr std::uint8_t kRecType = 28;

inline constexpr int Sequence = 1;
// The same name is 4 in the client set.
inline constexpr int RepId = 2;
inline constexpr int AsOfDate = 3;
inline constexpr int CustodianId = 4;
inline constexpr int CustodAcctNum = 5;
inline constexpr int Symbol = 6;
inline constexpr int OpenQuantity = 7;
inline constexpr int MktValue = 8;
inline constexpr int AccruedInt = 9;
inline constexpr int AcquisDate = 10;
inline constexpr int PurchDate = 11;
inline constexpr int OrigPrice = 12;
inline constexpr int PurchPrice = 13;
inline constexpr int UnAmortCost = 14;
inline constexpr int AmortCost = 15;
inline constexpr int UnAmortGain = 16;
inline constexpr int AmortGain = 17;
inline constexpr int DaysHeld = 18;
inline constexpr int HoldTerm = 19;
inline constexpr int CBtype = 20;
inline constexpr int CBFullyKnown = 21;
inline constexpr int CBtaxable = 22;
inline constexpr int CBcertified = 23;
inline constexpr int OrigFaceVal = 24;
inline constexpr int LotCostMethod = 25;
inline constexpr int EquivQVLot = 26;
inline constexpr int Washed = 27;
inline constexpr int CustodTAC = 28;
inline constexpr int LongShort = 29;
inline constexpr int SecType = 30;
inline constexpr int ProdCode = 31;
inline constexpr int CategCode = 32;
inline constexpr int TaxCode = 33;
inline constexpr int PfAcctNumber = 34;
inline constexpr int PFLot = 35;
inline constexpr int PFQuantity = 36;
inline constexpr int PFValue = 37;
inline constexpr int PFOpenDate = 38;
inline constexpr int PFUnAmortCost = 39;
inline constexpr int PFAmortCost = 40;
inline constexpr int PFGain = 41;
inline constexpr int PFWashCost = 42;
inline constexpr int TempRecord = 43;
// Differs from the client id of the same name, 50, which is why XGetCtrlBit looks the id up by
// record type.
inline constexpr int ProgCtrlBits = 44;
inline constexpr int IsFrozen = 45;
// This name and the next keep a prefix of their own, unlike those above.
inline constexpr int SLF_Description = 46;
inline constexpr int ADT_IsTaxDeferred = 47;

}  // namespace qv::colf
