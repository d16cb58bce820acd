/*
 * Numbers the 36 fields of record type 17 from 1 to 36 without a gap. The names overlap with the
 * transaction ids of qv::ptrf, but the values mostly don't: TAC is 6 here and 8 there.
 */
#pragma once
// Field ids of the fund participant transactions (record type 17), by column name without its prefix.
#include <cstdint>

namespace qv::pftf {

inline constexpr std::uint8_t kRecType = 17;

inline constexpr int Sequence = 1;
inline constexpr int PortfolioId = 2;
inline constexpr int Date = 3;
inline constexpr int FAccountNum = 4;
inline constexpr int FundClass = 5;
inline constexpr int TAC = 6;
inline constexpr int Amount = 7;
inline constexpr int Commission = 8;
inline constexpr int Fee = 9;
inline constexpr int NAVprice = 10;
inline constexpr int Quantity = 11;
inline constexpr int EstTax = 12;
inline constexpr int TaxWithHeld = 13;
inline constexpr int IncomeDistribs = 14;
inline constexpr int TaxLot = 15;
inline constexpr int AuxDate = 16;
inline constexpr int AuxAmount = 17;
inline constexpr int HoldPeriod = 18;
inline constexpr int CumAcctQuantity = 19;
inline constexpr int CumTotQuantity = 20;
inline constexpr int Description = 21;
inline constexpr int WashSaleId = 22;
inline constexpr int Perturbed = 23;
// The four calculation switches run quantity, amount, fee, commission, at 24 to 27. In qv::ptrf
// the order is different, with commission right after quantity and amount last.
inline constexpr int NoQtyCalc = 24;
inline constexpr int NoAmtCalc = 25;
inline constexpr int NoFeeCalc = 26;
inline constexpr int NoCommisCalc = 27;
inline constexpr int MrgnFactor = 28;
inline constexpr int TaxWHinEstTax = 29;
inline constexpr int ProgCtrlBits = 30;
inline constexpr int PercentofFund = 31;
inline constexpr int TaxBits = 32;
inline constexpr int TempRecord = 33;
inline constexpr int IsFrozen = 34;
inline constexpr int LinkToPTR = 35;
// Same name as in qv::pfsf, but 36 here and 26 there.
inline constexpr int PFA_AcctName = 36;

}  // namespace qv::pftf
