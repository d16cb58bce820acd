#pragma once
// The cost-basis calculator and its lot machinery: the transactions of one security that a relief
// replays, the option contracts on it, the open lots built from them and their relief (FIFO, LIFO,
// specific lot or average cost), the net open cost and gains of a close, and the wash-sale rule that
// follows a loss. A relief always rebuilds the lots from the first transaction; the calculator keeps
// the fetched rows and the transaction list between closes of the same account and security.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/fsv_CostB.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"

namespace qv {

class TADOrec;
class TATXrec;
class TEngineCostCalcs;
class TFsvOps;

// One option contract on the calculation's security.
struct TCBOptionRec {
    std::string OptionSymbol;  // up to 30 characters
    TOptionsType OptionType = opt_NotOption;
    TDateTime OptionExpDate = 0;
    double OptionContractPrice = 0;
    double OptionPrcFactor = 0;
};

// The option contracts whose underlying is the symbol; loaded only when the wash-sale rule is on.
class TCBOptionsList {
public:
    TCBOptionsList(TFsvOps& FsvOps, std::string_view CBSymbol, bool WashRuleEnabled);
    std::vector<std::unique_ptr<TCBOptionRec>> Items;
};

// The replayed transactions of one security, in replay order; owns them.
class TCBTransList {
public:
    // Filled from the calculator's fetched rows (and, for foreign cash, the account's trades in the
    // currency).
    TCBTransList(TEngineCostCalcs& CCalc, TCBOptionsList& CBoptions);
    // An empty list, for transactions the caller appends.
    TCBTransList() = default;
    TCBTransList(const TCBTransList&) = delete;
    TCBTransList& operator=(const TCBTransList&) = delete;

    int Count() const { return static_cast<int>(Items.size()); }
    TTransRec& operator[](int i) const { return *Items.at(static_cast<std::size_t>(i)); }
    // -1 when the transaction is not listed.
    int IndexOf(const TTransRec* Tr) const;
    TTransRec* Append(std::unique_ptr<TTransRec> Tr);
    TTransRec* Insert(int Index, std::unique_ptr<TTransRec> Tr);
    // Removes and frees the transaction; nothing when it is not listed.
    void Remove(const TTransRec* Tr);

    std::vector<std::unique_ptr<TTransRec>> Items;
};

// The open lots of one security for one close, and their relief.
class TOpenLotList final : public TOpenLots {
public:
    // Copies the calculator's record type; ForceCB true, LifoOn false, AvgOn iAvgOn, AvgXrate 1.0;
    // makes the options list and then the transaction list.
    TOpenLotList(TEngineCostCalcs& iCCalc, bool iAvgOn);
    // The same over transactions the caller holds (no options are loaded).
    TOpenLotList(TEngineCostCalcs& iCCalc, bool iAvgOn, std::unique_ptr<TCBTransList> Trans);
    ~TOpenLotList() override;

    // Makes the closing transaction (from the calculator's position row or closing row), adds it to
    // the transaction list and makes it CloseTr.
    void SetCloseTrnsRec(std::int64_t CloseSeqNum);
    // Inserts a lot made from the transaction (RemCost 0: the caller sets it) and returns it.
    TOpenLot* AddToList(TTransRec& Tr);
    // Relieves the lots for the close; both amounts start at 0.
    void CalcTaxBaseForTrn(TTransRec* CurCloseRec, Currency& NetOpenCost, Currency& NetLocCost, bool ForTaxLots);
    // Multiplies the remaining quantity and split factor of every lot dated on or before Date.
    void ApplySplit(TDateTime Date);
    // Pools average cost, relieves, fills the per-lot results; the net open cost.
    Currency CalcNetOpenCost(Currency& NetLocCost, bool ForTaxLots);
    // Nets earlier disposals, applies adjustment lots and relieves the close; the base cost relieved.
    Currency RelieveLots(Currency& NetLocCost, bool ForTaxLots);
    // Adds the adjustment of T (the opening transaction of an adjustment lot) to the lots it belongs to.
    void ApplyCostAdjustment(TTransRec& T);
    // The short lots behind a short position row, and the covering lots of a short sale (reports).
    void AddShortPositionsToList(TADOrec& PPOrec);
    void AddShortTransToList(TADOrec& PTRrec, TDateTime RptEndDate);

    // ---- wash sales
    // Applies the rule to one close with a loss: lowers its basis by the disallowed loss and records
    // the carry-forwards.
    void CalcWashSaleAdjustments(TTransRec& Close, Currency& NetOpenCost, Currency& NetLocCost, double Position);
    // Matches one sold lot against one replacement purchase.
    void AddWashCarryForward(TTransRec& Purchase, TOpenLot& Lot, double& WashedShrs, double& MatchedShrs,
                             double LossPerShr, Currency& NetOpenCost, Currency& NetLocCost);
    // The fraction of the purchase already matched by carry-forwards.
    double GetWashedFraction(TTransRec& Purchase);
    // A transaction of that date and lot with a code in the set whose Amount is within 0.01 of Amount.
    bool WashRecExists(const TacSet& Tacs, std::int32_t Lot, Currency Amount, TDateTime Date) const;
    // The carry-forward part of ApplyCostAdjustment: T is a "CBA" or "WCF" naming "Wash Carryfwd_".
    void ApplyWashCarryForward(TTransRec& T);

    std::uint8_t RecType = 12;
    bool CBSplitOn = false;
    double CBSplitQty = 0;
    double CBposition = 0;
    double CBpreSplitPosit = 0;
    TTransRec* CloseTr = nullptr;       // held by the transaction list
    TTransRec* CBtmpRec = nullptr;      // cursor of the replay
    TTransRec* PrevCloseRec = nullptr;  // cleared at the end of every relief
    bool PastClose = false;
    bool LifoOn = false;
    bool AvgOn = false;
    double AvgXrate = 1.0;
    bool ForceCB = true;
    int WashRecCt = 0;
    std::unique_ptr<TCBOptionsList> CBOptions;
    std::unique_ptr<TCBTransList> CBTransList;
    TEngineCostCalcs* CCalc = nullptr;  // the owner

private:
    void ReliefCashOrMoneyFund(TTransRec& Close, Currency& NetOpenCost, Currency& NetLocCost);
    void ReliefForeignCash(TTransRec& Close, Currency& NetOpenCost, Currency& NetLocCost, bool ForTaxLots);
    void ReliefReplay(TTransRec& Close, Currency& NetOpenCost, Currency& NetLocCost, bool ForTaxLots);

    TDateTime LastSplitDate_ = 0;
    // The list was made for average cost: a relief keeps it averaged whatever AvgOn a close left.
    bool CreatedAvgOn_ = false;
    // The wash window of the close being tested (CalcWashSaleAdjustments sets them).
    TDateTime WashStart_ = 0;
    TDateTime WashEnd_ = 0;
};

// The cost-basis calculator of a job.
class TEngineCostCalcs final : public TCostCalcs {
public:
    TEngineCostCalcs(TFsvOps& iFsvOps, std::uint8_t iRtype, bool iIsRptCostBasis);
    ~TEngineCostCalcs() override;

    TDateTime CalcTaxBasis(std::int64_t CloseSeqNum, Currency& NetOpenCost, Currency& NetLocCost, TADOrec* PPOcloseRec,
                           std::uint8_t Rectype, bool ForTaxLots) override;
    double GetAverageCostPerShare(const TOpenLots& Lots, double& AmortAmt, double& AmortPerShr) override;
    // Loads the close, the account and security settings and the transactions, each only when what
    // it depends on changed.
    void ReInitializeForAcctSymbolEtc(std::int64_t CloseSeqNum, std::uint8_t iTrRecType, TADOrec* PPOCloseRec,
                                      bool ForTaxLots);
    // Keeps or rebuilds the open-lot list and sets its close; false when the close has no symbol.
    bool SetOpenLotList(std::int64_t CloseSeqNum);
    // The open-lot list as its own class; nullptr while there is none.
    TOpenLotList* LotList() const { return static_cast<TOpenLotList*>(OpLotList.get()); }
    // Whether the wash-sale rule runs for this call: the account's switch, unless suppressed.
    bool WashRuleOn() const { return CBWashRuleEnabled && !SuppressWashRule; }
    // Frees the closing row it fetched, the fetched transactions and the open lots made from them (a
    // caller's closing row stays the caller's); the next close reads its rows afresh.
    void FreeRecordSets();

    std::uint8_t TrRecType = 12;
    std::int64_t CBCloseSeqNum = -1;
    TFsvOps& FsvOps;
    TADOrec* CloseTrRec = nullptr;  // the closing row: OwnedCloseTrRec, or the caller's
    std::unique_ptr<TADOrec> TrnRecs;
    int SeqFldId = 1;
    std::string CBAccount;
    std::string CBSymbol;  // up to 30 characters
    std::string CBAcctId;  // up to 10
    std::string CBSecType;
    std::string CBSecCurrency;
    std::string CBAcctCurrency;
    double CBLocTRfactor = 1.0;
    double CBFedTRfactor = 1.0;
    TIncomeTypes CBIncType = TIncomeTypes::inctype_TacDefault;
    std::string CBTaxRateClass;
    bool CBisMMFsymb = false;
    bool CBIsTaxDeferred = false;
    bool CBNoTaxComputations = false;
    bool CBIsForeignCash = false;
    bool CBWashRuleEnabled = false;
    bool CBAcctIDActive = false;
    bool CBForeignCashAcctg = false;
    bool CBCGIndexActive = false;
    std::uint8_t CBAmtDecimalPlaces = 2;
    TOptionsType CBOptionType = opt_NotOption;
    TDateTime CBFetchEndDate = 0;
    std::string TrnSymbFldIdStr;
    std::unique_ptr<TATXrec> ATXrecs;
    TADOrec* PPORec = nullptr;  // the closing position row; not owned
    TADOrec* ATBrec = nullptr;  // the closing blotter row; not owned
    bool FreeCloseRecOnDestroy = false;

private:
    // The account's settings and tax-rate rows, for an account other than the previous one.
    void LoadAcctSettings(TDateTime CloseDate);
    // The transactions of the account and symbol up to EndDate that adjust cost basis or change the
    // shares, with the reversal pairs marked lot -10 in the fetched set.
    void GetRelevCostPTRrecs(TDateTime EndDate);

    std::unique_ptr<TADOrec> OwnedCloseTrRec;
    std::string LoadedAcct_;  // the account whose settings are loaded
    TDateTime FetchedTo_ = 0;  // the last day TrnRecs reach
};

}  // namespace qv
