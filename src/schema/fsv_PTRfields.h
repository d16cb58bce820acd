/*
 * Numbers the 55 fields of the transaction table from 1 to 55 without a gap. Unlike the other
 * field headers, this one declares no kRecType, so generic code can't read the record type from
 * this namespace. That is also why it needs no include for a fixed-width integer type.
 */
#pragma once
// Field ids of the transaction table (record type 12), by column name without its prefix.
namespace qv::ptrf {

inline constexpr int Sequence = 1;
inline constexpr int ClientAccountNumber = 2;
inline constexpr int Date = 3;
inline constexpr int Symbol = 4;
inline constexpr int AcctID = 5;
inline constexpr int CashMargin = 6;
inline constexpr int Strategy = 7;
inline constexpr int TAC = 8;
inline constexpr int Lot = 9;
inline constexpr int Description = 10;
inline constexpr int Quantity = 11;
inline constexpr int TradePrc = 12;
inline constexpr int PriceFactor = 13;
inline constexpr int Commission = 14;
inline constexpr int TradeFees = 15;
inline constexpr int AccruedInt = 16;
// Sits between AccruedInt and TaxWithheld, which breaks the even spacing to the Local fields
// further down.
inline constexpr int LocalAmt = 17;
inline constexpr int TaxWithheld = 18;
inline constexpr int XRate = 19;
inline constexpr int Amount = 20;
inline constexpr int EstTaxes = 21;
inline constexpr int ShareBalance = 22;
inline constexpr int CashBalance = 23;
inline constexpr int AuxDate = 24;
inline constexpr int AuxBase = 25;
inline constexpr int HoldPeriod = 26;
inline constexpr int WashSaleId = 27;
inline constexpr int SettleDays = 28;
inline constexpr int AuxXRate = 29;
// The Local ids have no single offset from their counterparts. Commission, trade fees and accrued
// interest are 16 apart (14 to 30, 15 to 31, 16 to 32), but withheld tax is 15 apart (18 to 33).
inline constexpr int CommissionLocal = 30;
inline constexpr int TradeFeesLocal = 31;
inline constexpr int AccruedIntLocal = 32;
inline constexpr int TaxWithheldLocal = 33;
// No AuxAmount exists in this namespace; the nearest names are AuxDate at 24 and AuxBase at 25.
inline constexpr int AuxAmountLocal = 34;
inline constexpr int TaxWHinEstTax = 35;
inline constexpr int IsShort = 36;
inline constexpr int NoQtyCalc = 37;
inline constexpr int NoCommisCalc = 38;
inline constexpr int NoTrFeeCalc = 39;
inline constexpr int NoAcrIntCalc = 40;
inline constexpr int NoAmtCalc = 41;
inline constexpr int Reversal = 42;
inline constexpr int IsDuplicate = 43;
inline constexpr int IsinDLVRCVPair = 44;
inline constexpr int Perturbed = 45;
inline constexpr int ProgCtrlBits = 46;
inline constexpr int TaxBits = 47;
inline constexpr int TempRecord = 48;
inline constexpr int IsFrozen = 49;
inline constexpr int TradeId = 50;
inline constexpr int TradeCounterParty = 51;
inline constexpr int MiscStatus = 52;
inline constexpr int TransCurrency = 53;
inline constexpr int LocalCashBal = 54;
inline constexpr int ImportSource = 55;

}  // namespace qv::ptrf
