#pragma once
// What the facade and the record classes ask of the valuation and cost-basis engine: the job's
// valuation object with its row caches and recalculation passes, the cost-basis and tax-lot
// calculators, and (from the fund-accounting calculations) the calculator of one fund portfolio.
// The engine lives above this library and installs its factory at start-up; until it does, the
// stand-in valuation object keeps real row caches and raises NotAvailableError for the
// recalculation work, and the cost-basis and tax-lot calculators cannot be made. The transactions
// and open lots of a cost-basis computation are in fsv_CostB.h.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "finops/FAcalcsIntf.h"
#include "finops/fsv_CostB.h"
#include "foundation/ByteSet.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "platform/db/DbTypes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "schema/FsvOpsIntf.h"

namespace qv {

class Connection;
class DataSet;
class StringList;
class TADOrec;
class TCFlist;
class TDatOps;
class TFsvOps;
class TWrkRec;
class TXDSrec;

// The cost-basis calculator.
class TCostCalcs {
public:
    virtual ~TCostCalcs() = default;
    // Rebuilds OpLotList with the open lots of the closing row's account and symbol as of its date;
    // the lot date, and the net open cost in base and local currency.
    virtual TDateTime CalcTaxBasis(std::int64_t CloseSeqNum, Currency& NetOpenCost, Currency& NetLocCost,
                                   TADOrec* PPOcloseRec, std::uint8_t Rectype, bool ForTaxLots) = 0;
    // The average cost per share over the list's average-cost lots, with the amortised amount and
    // its share of each unit (both in currency units).
    virtual double GetAverageCostPerShare(const TOpenLots& Lots, double& AmortAmt, double& AmortPerShare) = 0;

    // Report cost basis: no wash-sale processing and no stored wash records.
    bool IsRptCostBasis = false;
    // Wash carry-forward rows may be saved.
    bool AllowWashRec = true;
    // The wash-sale rule is not applied, whatever the account says (set for one call only).
    bool SuppressWashRule = false;
    // The open lots of the last computation; a caller may free the list (reset) before a new one.
    std::unique_ptr<TOpenLots> OpLotList;
};

// The modes of one computation on a shared calculator: sets them, and puts the former ones back when
// it ends, also on an exception.
class TCostCalcsModes {
public:
    TCostCalcsModes(TCostCalcs& Calcs, bool IsRptCostBasis, bool AllowWashRec, bool SuppressWashRule = false);
    ~TCostCalcsModes();
    TCostCalcsModes(const TCostCalcsModes&) = delete;
    TCostCalcsModes& operator=(const TCostCalcsModes&) = delete;

private:
    TCostCalcs& calcs_;
    bool rpt_;
    bool allow_;
    bool suppress_;
};

// The constructor arguments of the tax-lot calculator.
struct TPTLcalcsArgs {
    std::uint8_t RecType = 12;
    std::int64_t CloseSeqNum = 0;
    DataSet* LotDataSet = nullptr;  // not owned
    std::int32_t Command = 0;
    TFsvOps* FsvOps = nullptr;  // not owned
    std::string UserId;
    Connection* DBConnection = nullptr;  // not owned
};

// Whether lot relief may roll the closing transaction up.
enum TRollupType : std::uint8_t { rollup_Dont, rollup_Allow };

// Automatic lot relief of one closing transaction.
class TPTLcalcs {
public:
    explicit TPTLcalcs(TPTLcalcsArgs args) : Args(std::move(args)) {}
    virtual ~TPTLcalcs() = default;
    virtual void BuildPTLrecs(TRollupType RollupType) = 0;
    virtual void AutoLotAssign(std::int32_t AssignmentType, TRollupType RollupType) = 0;
    TPTLcalcsArgs Args;
};

// The job's valuation engine, one per facade, made by the facade's SetCallback.
class TPFXcalcs : public TPFXcalcsIntf {
public:
    // Takes MinPositionSize from the facade's quantity decimals: its preferences are loaded first.
    explicit TPFXcalcs(TFsvOps& FsvOps);

    // ---- row caches
    // One column of the account's cached row; DefValue when the account or the value is missing or Null.
    virtual Variant GetADTValue(std::string_view AcctNum, int FldId, const Variant& DefValue) = 0;
    // The cached account row set of an account (not owned); nullptr when the account does not exist.
    virtual TADOrec* GetRelevantADTrec(std::string_view AcctNum, bool Refetch, std::string_view AcctNums) = 0;
    // Drops the cached account rows ("" for all).
    virtual void ResetRelevantADTrec(std::string_view AcctNums) = 0;
    virtual Variant GetSLFValue(std::string_view Symbol, int FldId, const Variant& DefValue) = 0;
    // The cached security row of a symbol (not owned), read again for another symbol or with
    // Refetch; nullptr for a blank symbol.
    virtual TADOrec* GetRelevantSLFrec(std::string_view Symbol, bool Refetch) = 0;
    virtual void ResetRelevantSLFrec(std::string_view Symbol) = 0;
    virtual void ResetRelevSLFrecsForAccts(const StringList& AcctList, TDateTime FromDate, TDateTime ToDate) = 0;
    // The fund calculator of a fund portfolio (not owned): the cached one for that id, else a new one
    // that replaces and frees it; nullptr for accounts without fund accounting.
    virtual TFAcalcs* GetFAcalcs(std::string_view PortfolioId) = 0;

    // ---- recalculation passes: until the engine builds one it raises NotAvailableError
    // -- marks
    void PerturbNextPPOforSymbol(std::string_view AcctNum, std::string_view Symbol, TDateTime Date,
                                 bool PerturbCash) override;
    // Marks what one inserted, changed or deleted transaction makes stale.
    virtual void PerturbDownstreamPFrecs(TXDSrec& Change);
    virtual void PerturbPfForDeletedPTRrec(std::string_view AcctNum, TDateTime DelDate, std::string_view Symbol,
                                           TacNum DelTAC, std::int64_t DelRecSeqNum, std::string_view AcctId,
                                           std::int32_t Lot);
    // Marks for deleted transactions given by their sequence numbers (read before the rows go).
    virtual void PerturbDownStreamPFforDeletes(const std::vector<std::int64_t>& SeqNumList);
    // -- estimated tax
    // The estimated tax of the current row of ObjADOrec (record type 12, 4 or 17) with the basis,
    // purchase date, aux exchange rate and tax bits it rests on; the caller stores them in the row.
    virtual Currency CalcTrTax(TADOrec* ObjADOrec, TDateTime& PurchDate, Currency& BaseAmt, double& AuxXrate,
                               std::uint8_t& TaxBits, bool AllowWashCalc, std::int64_t CloseSeqNum);
    // Set, through TTaxRowsAsSaved, by a pass that computes taxes on rows it read with every column
    // after its last save and writes back only once it is done, writing no account, client or
    // security row meanwhile: an unchanged row it hands CalcTrTax is used as it is instead of being
    // read again, and what the computation looks up of accounts and missing securities is kept
    // until the pass ends.
    bool TaxRowsAsSaved() const { return TaxRowsAsSaved_; }
    virtual void SetTaxRowsAsSaved(bool On) { TaxRowsAsSaved_ = On; }
    // -- propagation
    virtual void UpdatePFforPerturbedPTRrecs(std::string_view AcctNum, bool UpdatePertPPOrecs, TDnloadType DnloadType,
                                             bool CalcTaxes, std::int64_t DeletedSeqNum);
    virtual void UpdateforPerturbedPPORecs(std::string_view AcctNum, TDnloadType DnloadType);
    // Fills the security-derived fields of a transaction under change.
    virtual void UpdateTrnForSecListStuff(TXDSrec& XPTRrec);
    // -- blotter and imported transactions
    virtual void TransferATBlotterToPTRrecs(std::string_view AccountNum, TDataConflictActionType DataAction,
                                            bool CheckForDupTrns);
    // Books imported transaction work records; the number of work records, 0 for another record type.
    virtual int MoveWrkRecsToPTRrecs(TWrkRec& WrkRecs);
    // -- valuations
    virtual void RecalcPVLrecsForAcctFromDate(std::string_view AcctNum, TDateTime FrmDate, bool ForceRecalc,
                                              TDnloadType DnloadType, bool StalePricesOk, bool ShowProgressPct);
    // Batch valuation; DateList (whole-day serial texts) may be extended by the call.
    virtual void AddOrRecalcPVLrecsForDates(const StringList& AcctnumList, StringList& DateList, bool ForceRecalc,
                                            TDnloadType DnloadType, bool StalePricesOk, bool XferFromBlotter,
                                            bool RemoveDups, TRecomputeTaxes RecomputeTaxes, bool Reconcile,
                                            std::uint8_t BondAmortSpec, TMultiValDates MultiValDates,
                                            bool CheckForDupTrns);
    virtual void PreparePortfoliosForValuations(TDateTime StartValDate, TDateTime EndValdate, const StringList& AcctList,
                                                bool XferFromBlotter, bool RemoveDups, TRecomputeTaxes RecomputeTaxes,
                                                TDnloadType DnLoadType, const ByteSet& TacSet, bool ForceRecalc,
                                                bool CheckForDupTrns);
    virtual void RecalcTaxesForAcctFromDate(std::string_view AcctNum, TDateTime FromDate, TDateTime EndDate,
                                            const ByteSet& TacSet, TRecomputeTaxes RecomputeTaxes, bool ForceRecalc);
    virtual void UpdatePFforPerturbedPVLrecs(std::string_view AcctNum);
    virtual void UpdatePVLrecForRepricedPPOrecs(std::string_view AcctNum, TDateTime Date,
                                                bool UpdateSPHrecsforManualPrices);
    // Period sums of the valuation after FromDate once the valuation of a period was removed.
    virtual void RecalcNextPVLrecPrdSums(std::string_view AcctNum, TDateTime FromDate, Currency DelPrdEstTaxes,
                                         Currency DelPrdMarginInt);
    // -- cash flows
    // The cash-flow list of an account ("*"), its cash ("(CASH)") or one symbol over a period, owned by
    // the caller: a valuation per position row and a flow per transaction.
    virtual std::unique_ptr<TCFlist> GetCashFlowsForAcctAndSymbol(
        std::string_view AcctNum, std::string_view Symbol, TDateTime FromDate, TDateTime ToDate,
        std::string_view AcctId, std::string_view CashMargin, std::string_view ShortLong, std::string_view Strategy,
        std::string_view AcctBaseCurrency, bool UseAcctId, bool UseStrat, bool UseLiqTaxes, bool FornCashAcctg,
        TDateTime OptionExpDate, Currency ContractPrice, double MgmtFeeFactor, const TacSet& MgmtFeeTacSet);
    // True when the database took the change.
    virtual bool UpdateDBforComputedPTRchanges(TADOrec* OldRec, TADOrec* NewRec, TUpdateKind UpdateKind,
                                               bool RecalcPositions);
    // An empty hook.
    virtual bool UpdateDBforComputedPFTchanges(TADOrec* /*OldRec*/, TADOrec* /*NewRec*/, TUpdateKind /*UpdateKind*/) {
        return false;
    }
    virtual void FixupPriceFactors(std::string_view AcctNum);
    virtual void InsertSweepTransactions(std::string_view AcctNum, std::string_view AcctId, std::string_view SweepMMF,
                                         TDateTime FromDate, TDateTime ToDate);
    // -- upkeep
    // The margin and leverage factors of the accounts of ADTrecs over a period.
    virtual void GetPfMrgnFactors(TADOrec& ADTrecs, TDateTime MgnBaseDate, TDateTime MgnCloseDate, double& MgnFactor,
                                  double& TWMgnFactor, double& LvrgFactor, double& TWLvrgFactor,
                                  Currency& AllAcctsTotMgnPaid);
    // Removes the valuations before PriorToDate that the retention period does not keep.
    virtual void PurgeValuations(const StringList& AcctNumList, TDateTime PriorToDate, TDLPeriodType RetainPrdType);
    virtual void UpdatePositionsForBatchPosChanges(const StringList& AcctList, TDateTime ABPdate,
                                                   const StringList& ChangedValueList);
    // Date=symbols entries of the account's positions without a price; owned by the caller.
    virtual std::unique_ptr<StringList> GetMissingPricesList(std::string_view AcctNum);
    virtual void GenerateFAdistributions(TGenerateTransactions& Gen, std::string_view PortfolioId);

    // The job's one cost calculator, made on first use for transaction rows (record type 12) with the
    // report basis off; callers set its modes for a call through TCostCalcsModes.
    TCostCalcs& GetCostCalcs();
    std::unique_ptr<TCostCalcs> CostCalcs;
    // A quantity smaller than this in magnitude counts as zero: 0.1 to the power of the quantity
    // decimals + 2.
    double MinPositionSize = 0;

protected:
    TFsvOps& FsvOps_;
    bool TaxRowsAsSaved_ = false;
};

// Marks the rows a pass hands CalcTrTax as saved while it lives (see TPFXcalcs::TaxRowsAsSaved).
class TTaxRowsAsSaved {
public:
    explicit TTaxRowsAsSaved(TPFXcalcs* iEngine) : Engine(iEngine), Was(iEngine && iEngine->TaxRowsAsSaved()) {
        if (Engine) Engine->SetTaxRowsAsSaved(true);
    }
    ~TTaxRowsAsSaved() {
        if (Engine) Engine->SetTaxRowsAsSaved(Was);
    }
    TTaxRowsAsSaved(const TTaxRowsAsSaved&) = delete;
    TTaxRowsAsSaved& operator=(const TTaxRowsAsSaved&) = delete;

private:
    TPFXcalcs* Engine;
    bool Was;
};

// The valuation object until the engine is installed. Its row caches are real: the account rows
// (one account, or a prefetched list positioned on the one asked for) and one security row, read
// through the facade's connection and kept until a refetch, a reset or a look-up of another account
// or symbol. Fund accounting and the recalculation passes raise NotAvailableError.
class TStandInPFXcalcs : public TPFXcalcs {
public:
    explicit TStandInPFXcalcs(TFsvOps& FsvOps);
    ~TStandInPFXcalcs() override;

    Variant GetADTValue(std::string_view AcctNum, int FldId, const Variant& DefValue) override;
    TADOrec* GetRelevantADTrec(std::string_view AcctNum, bool Refetch, std::string_view AcctNums) override;
    // With a list, the rows of all its accounts are fetched again at once, positioned on the first.
    void ResetRelevantADTrec(std::string_view AcctNums) override;
    // A Null column stays Null; DefValue only stands in for a missing security or column.
    Variant GetSLFValue(std::string_view Symbol, int FldId, const Variant& DefValue) override;
    TADOrec* GetRelevantSLFrec(std::string_view Symbol, bool Refetch) override;
    void ResetRelevantSLFrec(std::string_view Symbol) override;
    // One security row is cached at most: it is read again whatever the accounts hold.
    void ResetRelevSLFrecsForAccts(const StringList& AcctList, TDateTime FromDate, TDateTime ToDate) override;
    TFAcalcs* GetFAcalcs(std::string_view PortfolioId) override;

protected:
    // Whether the account keeps fund accounting (ADT_FundAccounting through the account cache).
    bool IsFundPortfolio(std::string_view PortfolioId);

private:
    std::unique_ptr<TADOrec> RelevADTrecs;
    std::unique_ptr<TADOrec> RelevSLFrec;
};

// How the engine's objects are made. An empty member leaves that object's stand-in.
struct TFinEngineFactory {
    std::function<std::unique_ptr<TPFXcalcs>(TFsvOps&)> MakePFXcalcs;
    std::function<std::unique_ptr<TCostCalcs>(TFsvOps&, std::uint8_t Rtype, bool IsRptCostBasis)> MakeCostCalcs;
    std::function<std::unique_ptr<TPTLcalcs>(TPTLcalcsArgs)> MakePTLcalcs;
    std::function<std::unique_ptr<TDatOps>(TFsvOps&)> MakeDatOps;
    std::function<std::unique_ptr<TFAcalcs>(TFsvOps&)> MakeFAcalcs;
};
// Set at start-up by the engine and the import libraries (tests set doubles); an empty factory brings
// back every stand-in.
void SetFinEngineFactory(TFinEngineFactory factory);
TFinEngineFactory GetFinEngineFactory();
std::unique_ptr<TPFXcalcs> CreatePFXcalcs(TFsvOps& FsvOps);
std::unique_ptr<TCostCalcs> CreateCostCalcs(TFsvOps& FsvOps, std::uint8_t Rtype, bool IsRptCostBasis);
std::unique_ptr<TPTLcalcs> CreatePTLcalcs(TPTLcalcsArgs args);
std::unique_ptr<TDatOps> CreateDatOps(TFsvOps& FsvOps);
// An unbound fund calculator; raises NotAvailableError until the fund-accounting calculations are installed.
std::unique_ptr<TFAcalcs> CreateFAcalcs(TFsvOps& FsvOps);

}  // namespace qv
