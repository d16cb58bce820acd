#pragma once
// The transactions of a cost-basis computation and what they cost: one normalised transaction class
// whatever table a row comes from (transactions, fund transactions, blotter rows, or a position row
// taken as a sale of the whole position), the cost of a transaction by its code, the short-side rule,
// the running position and cost, the wash-sale ids, and the open lots a relief builds from them.
// Nothing here touches the database beyond the record set it is given.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"

namespace qv {

class TADOrec;

// One transaction of a cost-basis computation.
class TTransRec {
public:
    TTransRec(std::uint8_t iTrRecType, std::string_view iSecCurrency, bool iFornCashAcctg, TOptionsType iOptionType);

    // Fills the transaction from the current row of a transaction (12), fund-transaction (17) or
    // blotter (4) record set, by the set's own record type. A CloseSeqNum above 0 marks the closing
    // row: its date keeps the time of day and OrigSeqNum takes CloseSeqNum (not for blotter rows).
    void DSRecToTranRec(TADOrec& dsTrnRec, std::int64_t CloseSeqNum);
    // A sale (or, for a short position, a cover) of the whole position of the row, dated 0.1 day
    // after the position date, lot -12; never written back. Nothing for nullptr.
    void PosRecToTranRec(TADOrec* PPOrec);
    // Writes the transaction into the current row of a transaction or fund-transaction record set
    // (edited and posted); nothing for a transaction made from a position row or another type.
    void TranRecToDSrec(std::string_view CBAccount, std::string_view CBAcctId, TADOrec& DSrec) const;

    // Amounts in base currency, rounded to Currency.
    Currency GetBaseCurrCommis() const;
    Currency GetBaseCurrAccrued() const;
    Currency GetBaseCurrTrdFees() const;
    Currency GetBaseCurrAuxAmt() const;
    Currency GetNonLocalTaxWH() const;
    // "yymmdd" of the date, "_" and WashSaleId in base 36 ("240315_1Z").
    std::string GetDateWashIdStr() const;
    // CalcTranCost over the transaction's own values, rounded; the local cost in LocCost.
    Currency GetTranCost(Currency& LocCost) const;

    TDateTime Date = 0;
    TacNum TAC = 0;
    std::string Symbol;  // up to 30 characters; for fund transactions the participant account
    std::int32_t Lot = 0;
    double Quantity = 0;
    double TradePrc = 0;
    double PriceFactor = 1.0;
    double Xrate = 1.0;
    Currency Commission;
    Currency TradeFees;
    Currency AccruedInt;
    Currency LocalAmt;
    Currency Amount;  // base currency, negative when cash goes out
    Currency TaxWithheld;
    Currency EstTaxes;
    double ShareBalance = 0;
    bool IsShort = false;
    bool IsForeignCurrency = false;
    bool IsForeignSecurity = false;
    bool ForeignOnlyTransaction = false;
    bool IsCashOrMoneyFund = false;
    std::string TransCurrency;
    std::int32_t WashSaleId = 0;
    std::string Description;  // up to 80 characters
    TDateTime AuxDate = 0;
    Currency AuxBase;
    double AuxXrate = 1.0;
    bool CommisLocal = false;
    bool TradeFeesLocal = false;
    bool AccruedIntLocal = false;
    bool AuxAmtLocal = false;
    bool TaxWHLocal = false;
    TDateTime CostDate = 0;  // AuxDate for an RCV with an AuxDate, else Date
    std::int32_t HoldPeriod = 0;
    TOptionsType OptionType = opt_NotOption;
    bool TaxesUpdated = false;
    bool ManualEstTaxes = false;
    bool ManualAuxBase = false;
    bool TaxWHinEstTax = false;
    std::int64_t OrigSeqNum = -1;
    bool WorkFlag = false;
    bool IsTmpTR = false;  // made from a position row
    std::uint8_t TrRecType = 0;
    std::string SecCurrency;  // up to 3 characters
    bool FornCashAcctg = false;
    bool IsDLVRCVpair = false;
    bool IsTmpFornCurTr = false;
    std::uint16_t FornCurTrdId = 0;
    bool IsCustodianCost = false;
};

// Sets WashSaleId, when it is not above 0, to OrigSeqNum mod 1296 for a transaction of record type
// 12 or 17 with a non-zero quantity, not made from a position row and with a sequence number of 0 or
// more.
void AssignWashSaleId(TTransRec& Tr);

// The option type held in a transaction's or blotter row's control bits (4 bits from bit 25); not an
// option for a value above 6.
TOptionsType OptionTypeOfCtrlBits(std::int64_t CtrlBits);

// Whether a transaction is on the short side.
bool IsShortTransaction(std::uint8_t RecType, TacNum Tac, bool IsForeignCurrency, bool IsReversal, bool ForcedShort,
                        Currency Amount, double Quantity);

// The values CalcTranCost reads of a transaction.
struct TTranCostArgs {
    TacNum Tac = 0;
    TOptionsType OptionType = opt_NotOption;
    bool AccruedIntLocal = false;
    double Quantity = 0;
    double Xrate = 1.0;
    double AuxXrate = 1.0;
    Currency Amount{};
    Currency AuxBase{};
    Currency AccruedInt{};
    Currency TaxWithheld{};
    Currency LocalAmt{};
    bool TaxWHLocal = false;
    bool UseAuxBasis = true;  // every caller passes true
    bool ManualAuxBase = false;
    bool AuxAmtLocal = false;
    bool IsShort = false;
    TDateTime Date = 0;
    TDateTime AuxDate = 0;
};
// The cost of a transaction by its code in base currency (currency units), the local cost in LocCost.
double CalcTranCost(const TTranCostArgs& a, Currency& LocCost);
// The amount of a cost-basis adjustment, rounded; the local amount in LocCost.
Currency CalcCostAdjustment(TacNum Tac, bool AuxAmtLocal, Currency& LocCost, double AuxXrate, Currency LocalAmt,
                            Currency AuxBase, Currency Amount, double Quantity);
// CalcTranCost of the current row of a transaction record set, rounded.
Currency GetPTRrecTranCost(TADOrec& PTRrec, Currency& LocCost);
// Applies a trade of Quantity at UnitCost to a running position of Shares costing Cost.
void CumPositionSharesAndCost(Currency& Cost, double& Shares, double Quantity, double UnitCost);

// One open tax lot.
class TOpenLot {
public:
    TOpenLot() = default;
    // Every number 0 and text empty, except OpXRate, CPIfactor and SplFactor (1.0); no opening transaction.
    void ClearRec();
    // The cost of the opening transaction (currency units), the local cost in LocCost; 0 without one.
    double GetTranCost(Currency& LocCost) const;

    TDateTime Date = 0;  // the opening transaction's CostDate
    Currency RemCost;    // cost still open, base currency
    double RemQty = 0;   // negative for a short or an earlier disposal
    Currency LotCost;    // relieved by the current close
    double LotQty = 0;   // relieved by the current close
    double OpXRate = 1.0;
    double CPIfactor = 1.0;
    double SplFactor = 1.0;
    TacNum OPTAC = 0;
    std::int32_t OPLot = 0;  // lot number or lot-method code; -9..-4 mark average-cost lots
    Currency WashCostAdj;
    std::int32_t WashDaysAdj = 0;
    double WashedShrs = 0;
    Currency OpTr_AuxBase;
    Currency OpTr_Amount;
    double OpTr_Quantity = 0;
    Currency OpTr_Commission;
    Currency OpTr_AccruedInt;
    bool OpTr_IsShort = false;
    std::int32_t OpTr_WashSaleId = 0;
    std::string OpTr_Description;
    double HoldCategory = 0;
    Currency CapGain;
    Currency FCestTaxes;
    TTransRec* OpenTrRec = nullptr;  // not owned
    Currency AdjCostAmt;
};

// The open lots of one relief, in list order; owns them.
class TOpenLots {
public:
    TOpenLots() = default;
    TOpenLots(const TOpenLots&) = delete;
    TOpenLots& operator=(const TOpenLots&) = delete;
    virtual ~TOpenLots() = default;

    using Items = std::vector<std::unique_ptr<TOpenLot>>;
    Items::iterator begin() { return Lots.begin(); }
    Items::iterator end() { return Lots.end(); }
    Items::const_iterator begin() const { return Lots.begin(); }
    Items::const_iterator end() const { return Lots.end(); }
    std::size_t size() const { return Lots.size(); }
    bool empty() const { return Lots.empty(); }
    int Count() const { return static_cast<int>(Lots.size()); }
    TOpenLot& operator[](int i) { return *Lots.at(static_cast<std::size_t>(i)); }
    const TOpenLot& operator[](int i) const { return *Lots.at(static_cast<std::size_t>(i)); }
    void push_back(std::unique_ptr<TOpenLot> lot) { Lots.push_back(std::move(lot)); }
    void Clear() { Lots.clear(); }

    Items Lots;
};

}  // namespace qv
