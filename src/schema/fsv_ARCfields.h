/*
 * Numbers the columns of rows that hold two sets of figures side by side, Recon and PF, with
 * columns for their differences. The record type and an id together select a column through
 * TCDSrec::TFld. A TCDSrec of this type is indexed on its sequence column when built and takes
 * CurMaxSequenceNo from the last row.
 */
#pragma once
// Field ids of the reconciliation rows (record type 5), by column name without its prefix.
#include <cstdint>

namespace qv::arcf {

inline constexpr std::uint8_t kRecType = 5;

inline constexpr int Sequence = 1;
inline constexpr int RepId = 2;
inline constexpr int AcctId = 3;
inline constexpr int BrokerDealerAcctNo = 4;
inline constexpr int Symbol = 5;
inline constexpr int ReconDate = 6;
inline constexpr int ReconQty = 7;
inline constexpr int ReconPrice = 8;
inline constexpr int ReconAccrued = 9;
// FsInsert starts this rate and PFXRate at 1.0 on a new row.
inline constexpr int ReconXRate = 10;
inline constexpr int ReconValue = 11;
inline constexpr int ClientAccountNumber = 12;
inline constexpr int PortfolioDate = 13;
// Ids 14 to 18 repeat the order of 7 to 11, but ReconCostDate 30 and PFCostDate 35 lie only 5
// apart.
inline constexpr int PFQty = 14;
inline constexpr int PFPrice = 15;
inline constexpr int PFAccrued = 16;
inline constexpr int PFXRate = 17;
inline constexpr int PFValue = 18;
inline constexpr int QtyDiff = 19;
inline constexpr int ValDiff = 20;
inline constexpr int UnsettledQty = 21;
inline constexpr int UnsettledValue = 22;
inline constexpr int TempRecord = 23;
inline constexpr int IsFrozen = 24;
inline constexpr int ProgCtrlBits = 25;
inline constexpr int AccountShortName = 26;
inline constexpr int Cusip = 27;
inline constexpr int LongSymbol = 28;
inline constexpr int ReconLongShort = 29;
inline constexpr int ReconCostDate = 30;
inline constexpr int ReconCost = 31;
inline constexpr int ReconLotMethod = 32;
inline constexpr int ReconWashed = 33;
inline constexpr int TaxDeferred = 34;
inline constexpr int PFCostDate = 35;
inline constexpr int PFCostBasis = 36;
inline constexpr int PFLot = 37;
inline constexpr int CostDiff = 38;
inline constexpr int PoolFactor = 39;

}  // namespace qv::arcf
