/*
 * Supplies the ids with which record type 4 is read and written through TCDSrec::TFldValue and
 * SeTFld. Both resolve an id to a column name first, so a changed number silently points callers
 * at another column. Names shared with other record types carry their own numbers here, such as
 * Symbol, which is 7 here and 5 in the reconciliation rows.
 */
#pragma once
// Field ids of the transaction blotter (record type 4), by column name without its prefix.
#include <cstdint>

namespace qv::atbf {

// Type 4 is not among the types TCDSrec puts in sequence order, so CurMaxSequenceNo stays 0 after
// construction until something sets it.
inline constexpr std::uint8_t kRecType = 4;

inline constexpr int Sequence = 1;
// Spelt RepID here but RepId in the fee, reconciliation and tax-rate ids, which matters when code
// moves between namespaces.
inline constexpr int RepID = 2;
inline constexpr int BrokerDealerAcctNo = 3;
inline constexpr int ClientAccountNumber = 4;
inline constexpr int ExecDate = 5;
inline constexpr int ExecTime = 6;
inline constexpr int Symbol = 7;
inline constexpr int AcctID = 8;
inline constexpr int CashMargin = 9;
inline constexpr int Strategy = 10;
inline constexpr int TAC = 11;
inline constexpr int Lot = 12;
inline constexpr int Quantity = 13;
inline constexpr int Price = 14;
// FsInsert sets this and XRate to 1.0 on a new row.
inline constexpr int PriceFactor = 15;
inline constexpr int Commis = 16;
inline constexpr int TradeFees = 17;
inline constexpr int AccruedInt = 18;
inline constexpr int LocalAmt = 19;
inline constexpr int TaxWithheld = 20;
inline constexpr int XRate = 21;
inline constexpr int Amount = 22;
inline constexpr int EstTaxes = 23;
inline constexpr int AuxDate = 24;
inline constexpr int AuxAmount = 25;
inline constexpr int HoldPeriod = 26;
inline constexpr int Description = 27;
inline constexpr int SettleDays = 28;
inline constexpr int OrderDate = 29;
inline constexpr int OrderTime = 30;
inline constexpr int LimitPrice = 31;
inline constexpr int StopPrice = 32;
inline constexpr int Expires = 33;
inline constexpr int CUSIP = 34;
inline constexpr int Solicited = 35;
inline constexpr int Discretionary = 36;
inline constexpr int NoQtyCalc = 37;
inline constexpr int NoCommisCalc = 38;
inline constexpr int NoTrFeeCalc = 39;
inline constexpr int NoAcrIntCalc = 40;
inline constexpr int NoAmtCalc = 41;
// The Local ids have no fixed distance from their counterparts: Commis 16 goes with 42,
// TaxWithheld 20 with 45.
inline constexpr int CommisLocal = 42;
inline constexpr int OtherFeesLocal = 43;
inline constexpr int AccruedIntLocal = 44;
inline constexpr int TaxWithheldLocal = 45;
inline constexpr int Reversal = 46;
inline constexpr int AuxAmountLocal = 47;
inline constexpr int IsDuplicate = 48;
inline constexpr int ProgCtrlBits = 49;
inline constexpr int TempRecord = 50;
inline constexpr int IsFrozen = 51;
inline constexpr int TradeId = 52;
inline constexpr int ExtendedDescription = 53;
inline constexpr int PoolFactor = 54;
inline constexpr int TradeCounterParty = 55;
inline constexpr int IsShort = 56;
inline constexpr int IsinDLVRCVPair = 57;
inline constexpr int TransCurrency = 58;
inline constexpr int ImportSource = 59;

}  // namespace qv::atbf
