#pragma once
// The job's valuation and cost-basis engine, one per facade: its account and security row caches
// (the rest of the program asks it for one column of an account or security row, and relies on a
// repeated ask costing no query), the current account's first transaction and closing dates, the
// account's tax and cost-basis settings, the fund calculator of one fund portfolio at a time, and the
// snapshot of a position row that the position rebuild keeps; the perturbation marks, the estimated
// tax, the propagation passes, the blotter transfer and the valuation passes.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

namespace qv {

class TADOrec;
class TATXrec;
class TDatOps;
class TFsvOps;
class TPPOrec;
class TPVLrec;
class TQVStrObjList;

// What GetAcctStuff gives of an account; every field starts at its default.
struct TAcctStuff {
    std::string TaxRateClass;
    std::string AcctCurrency = "$";
    bool WashRuleEnabled = false;
    bool AcctIdActive = false;
    bool FornCashAcctg = false;
    bool IsTaxDeferred = false;
    bool WithHoldTax = false;
    bool NoTaxComputations = false;
    double TaxWHRate = 0;
    std::string RepId;  // never filled: an empty representative selects every one's tax rows
};

class TEnginePFXcalcs final : public TPFXcalcs {
public:
    explicit TEnginePFXcalcs(TFsvOps& iFsvOps);
    ~TEnginePFXcalcs() override;

    // ---- row caches
    // The security rows of the symbol (a cached single-row set, or the prefetched set positioned on
    // it; not owned), or nullptr for a blank symbol or a missing security. A "~CLOSED~" symbol
    // without a row gets one.
    TADOrec* GetRelevantSLFrec(std::string_view Symbol, bool Refetch) override;
    // A Null column gives Null; DefValue stands in only for a missing security.
    Variant GetSLFValue(std::string_view Symbol, int SLFfld, const Variant& DefValue) override;
    // The cached account rows positioned on the account (not owned); nullptr when it has no row or
    // its first row names no client. With AcctNums the rows of all those accounts are fetched at once
    // (the account alone when the list lacks it); Refetch reads the cached rows again, a list whole.
    TADOrec* GetRelevantADTrec(std::string_view AcctNum, bool Refetch, std::string_view AcctNums) override;
    // A Null column becomes DefValue's text read as the column's type (Null for an empty text).
    Variant GetADTValue(std::string_view AcctNum, int ADTfld, const Variant& DefValue) override;
    void ResetRelevantADTrec(std::string_view AcctNums) override;
    void ResetRelevantSLFrec(std::string_view Symbol) override;
    void ResetRelevSLFrecsForAccts(const StringList& AcctList, TDateTime FromDate, TDateTime ToDate) override;
    // The fund calculator bound to the portfolio, made through the engine factory for an account that
    // keeps fund accounting; nullptr otherwise (a calculator held for another portfolio stays).
    TFAcalcs* GetFAcalcs(std::string_view PortfolioId) override;
    // The fund calculator held now, whichever fund it is bound to; nullptr when none. Binds nothing.
    TFAcalcs* HeldFAcalcs() const { return FAcalcs.get(); }

    // The account's first transaction day (0 without transactions), kept with its closing date; an
    // ADT_DateOpened of another day is rewritten to it.
    TDateTime SetCurAcct(std::string_view AcctNum);
    // The date of the account's latest valuation row, 0 when it has none.
    TDateTime GetLastPVLdate(std::string_view AcctNum);
    // The account's tax and cost-basis settings; for record type 17 the tax-rate class of the fund
    // account's last participant-account row when it has one.
    void GetAcctStuff(std::uint8_t RecType, std::string_view AcctNum, std::string_view FAcctNum, TAcctStuff& Stuff);
    // Entering or leaving a pass of saved rows drops what was kept for the pass.
    void SetTaxRowsAsSaved(bool On) override;

    // ---- the position rebuild
    // Rebuilds the account's position rows of ValDate (all holdings for Symbol "*", else one symbol,
    // "(CASH)" or a foreign currency) from the latest earlier valued date and the transactions since,
    // prices them, updates the date's valuation and, for one symbol, carries the change into every
    // later valued date. True when a position or valuation changed. With ChainBaseSets (all holdings
    // only) the rebuilt rows and valuation come back through BasePPOrecs and BasePVLrecs and serve as
    // the next date's base; otherwise both are freed. Exits before the base search leave them as
    // they are. Without ForceRecalc a date with nothing perturbed is left alone.
    bool RecalcPPOrecsForAcctAndDate(std::string_view AcctNum, bool ChainBaseSets, TDateTime ValDate,
                                     std::unique_ptr<TPPOrec>& BasePPOrecs, std::unique_ptr<TPVLrec>& BasePVLrecs,
                                     TDnloadType& DnloadType, std::string_view Symbol, bool ForceRecalc,
                                     bool StalePriceOk);

    // ---- transactions the position rebuild writes
    // Replaces the account's estimated-tax adjustment row (ETX) of the tax year ending on AdjDate: the
    // year's realized gains netted by holding period under the maximum loss deduction and priced at the
    // account's capital-gains rates, less the estimated taxes already booked; its description records
    // the losses carried forward. With ADT_LossCarryover the year starts from the carryovers of the
    // adjustment row dated a year earlier. Nothing for a zero date.
    void GenerateEndOfYrTaxAdjustmentPTRrec(std::string_view AcctNum, TDateTime AdjDate);
    // For the expired option position of the current row (with GenerateExpiredOptions on): writes the
    // closing row (SLL, or BYC for a short position) of the whole position at 0 when no sale or cover
    // is dated near the expiry, and deletes stale expiry rows that leave shares. The row's position
    // ends at 0 in every case (posted, not saved).
    void InsertOptionExpireTransaction(std::string_view AcctNum, TPPOrec& PPOrecs);

    // ---- perturbation marks (fsv_PFXcalcs_perturb.cpp)
    void PerturbNextPPOforSymbol(std::string_view AcctNum, std::string_view Symbol, TDateTime Date,
                                 bool PerturbCash) override;
    void PerturbDownstreamPFrecs(TXDSrec& Change) override;
    void PerturbPfForDeletedPTRrec(std::string_view AcctNum, TDateTime DelDate, std::string_view Symbol,
                                   TacNum DelTAC, std::int64_t DelRecSeqNum, std::string_view AcctId,
                                   std::int32_t Lot) override;
    void PerturbDownStreamPFforDeletes(const std::vector<std::int64_t>& SeqNumList) override;
    // end of the marks

    // ---- estimated tax (fsv_PFXcalcs_tax.cpp)
    Currency CalcTrTax(TADOrec* ObjADOrec, TDateTime& PurchDate, Currency& BaseAmt, double& AuxXrate,
                       std::uint8_t& TaxBits, bool AllowWashCalc, std::int64_t CloseSeqNum) override;
    // The tax-rate class, representative and day RelevATXrecs were selected for: the rows in force
    // on another day may differ.
    std::string RelevATXkey;
    // end of the estimated tax

    // ---- propagation passes (fsv_PFXcalcs_propagate.cpp)
    void UpdatePFforPerturbedPTRrecs(std::string_view AcctNum, bool UpdatePertPPOrecs, TDnloadType DnloadType,
                                     bool CalcTaxes, std::int64_t DeletedSeqNum) override;
    void UpdateforPerturbedPPORecs(std::string_view AcctNum, TDnloadType DnloadType) override;
    void UpdateTrnForSecListStuff(TXDSrec& XPTRrec) override;
    bool UpdateDBforComputedPTRchanges(TADOrec* OldRec, TADOrec* NewRec, TUpdateKind UpdateKind,
                                       bool RecalcPositions) override;
    // end of the propagation passes

    // ---- blotter and imported transactions (fsv_PFXcalcs_blotter.cpp)
    void TransferATBlotterToPTRrecs(std::string_view AccountNum, TDataConflictActionType DataAction,
                                    bool CheckForDupTrns) override;
    int MoveWrkRecsToPTRrecs(TWrkRec& WrkRecs) override;
    // Adds security rows for the blotter rows' symbols that the security list lacks.
    void UpdateSecurityListForATBrecs(TADOrec& ATBrecs);
    // end of the blotter

    // ---- valuations (fsv_PFXcalcs_valuation.cpp)
    void RecalcPVLrecsForAcctFromDate(std::string_view AcctNum, TDateTime FrmDate, bool ForceRecalc,
                                      TDnloadType DnloadType, bool StalePricesOk, bool ShowProgressPct) override;
    void AddOrRecalcPVLrecsForDates(const StringList& AcctnumList, StringList& DateList, bool ForceRecalc,
                                    TDnloadType DnloadType, bool StalePricesOk, bool XferFromBlotter, bool RemoveDups,
                                    TRecomputeTaxes RecomputeTaxes, bool Reconcile, std::uint8_t BondAmortSpec,
                                    TMultiValDates MultiValDates, bool CheckForDupTrns) override;
    void PreparePortfoliosForValuations(TDateTime StartValDate, TDateTime EndValdate, const StringList& AcctList,
                                        bool XferFromBlotter, bool RemoveDups, TRecomputeTaxes RecomputeTaxes,
                                        TDnloadType DnLoadType, const ByteSet& TacSet, bool ForceRecalc,
                                        bool CheckForDupTrns) override;
    void RecalcTaxesForAcctFromDate(std::string_view AcctNum, TDateTime FromDate, TDateTime EndDate,
                                    const ByteSet& TacSet, TRecomputeTaxes RecomputeTaxes, bool ForceRecalc) override;
    void UpdatePFforPerturbedPVLrecs(std::string_view AcctNum) override;
    void UpdatePVLrecForRepricedPPOrecs(std::string_view AcctNum, TDateTime Date,
                                        bool UpdateSPHrecsforManualPrices) override;
    void RecalcNextPVLrecPrdSums(std::string_view AcctNum, TDateTime FromDate, Currency DelPrdEstTaxes,
                                 Currency DelPrdMarginInt) override;
    // The batch valuation's date expansion: adds to DateList (whole-day serial texts) the dates the
    // mode names around its first date, up to the day before Now; nothing for mvd_SingleDate or a
    // first date of 1 or less. Dates already listed are not added again.
    static void AddMultiValDates(StringList& DateList, TMultiValDates MultiValDates, TDateTime Now);

private:
    // The symbols of RelevSLFrecs as stored, sorted without regard to case; a symbol read again on its
    // own leaves the list, so the prefetched row no longer answers for it.
    std::unique_ptr<StringList> RelevSLFsymbols;

public:
    // end of the valuations

    // ---- bond accretion and amortisation (fsv_PFXcalcs_bonds.cpp): the batch valuation's bond pass
    // over an account and period; true when a position's cost was adjusted.
    bool AddBondAmortTransactions(std::string_view AcctNum, std::uint8_t BondAmortSpec, TDateTime FromDate,
                                  TDateTime ToDate);

    // ---- upkeep (fsv_PFXcalcs_upkeep.cpp): margin factors, valuation purge, sweeps, batch position
    // changes, price factors, missing prices, fund distributions
    void GetPfMrgnFactors(TADOrec& ADTrecs, TDateTime MgnBaseDate, TDateTime MgnCloseDate, double& MgnFactor,
                          double& TWMgnFactor, double& LvrgFactor, double& TWLvrgFactor,
                          Currency& AllAcctsTotMgnPaid) override;
    void PurgeValuations(const StringList& AcctNumList, TDateTime PriorToDate, TDLPeriodType RetainPrdType) override;
    void InsertSweepTransactions(std::string_view AcctNum, std::string_view AcctId, std::string_view SweepMMF,
                                 TDateTime FromDate, TDateTime ToDate) override;
    void UpdatePositionsForBatchPosChanges(const StringList& AcctList, TDateTime ABPdate,
                                           const StringList& ChangedValueList) override;
    void FixupPriceFactors(std::string_view AcctNum) override;
    std::unique_ptr<StringList> GetMissingPricesList(std::string_view AcctNum) override;
    void GenerateFAdistributions(TGenerateTransactions& Gen, std::string_view PortfolioId) override;
    // end of the upkeep

    // ---- cash flows (fsv_PFXcalcs_cashflows.cpp)
    std::unique_ptr<TCFlist> GetCashFlowsForAcctAndSymbol(
        std::string_view AcctNum, std::string_view Symbol, TDateTime FromDate, TDateTime ToDate,
        std::string_view AcctId, std::string_view CashMargin, std::string_view ShortLong, std::string_view Strategy,
        std::string_view AcctBaseCurrency, bool UseAcctId, bool UseStrat, bool UseLiqTaxes, bool FornCashAcctg,
        TDateTime OptionExpDate, Currency ContractPrice, double MgmtFeeFactor, const TacSet& MgmtFeeTacSet) override;
    // end of the cash flows

    TFsvOps& FsvOps() const { return FsvOps_; }

    // The security rows of many symbols at once (the valuation preparation fills it); owned.
    std::unique_ptr<TADOrec> RelevSLFrecs;
    // Tax-rate rows of the estimated-tax computation; owned.
    std::unique_ptr<TATXrec> RelevATXrecs;
    TDatOps* DatOps = nullptr;  // the facade's, as it was at creation; not owned
    std::string CurAcct;
    TDateTime CurAcctFirstPTRdate = 0;
    TDateTime CurAcctCloseDate = 0;

private:
    // Drops the single-security sets and the alias to the last one.
    void ForgetSecurities();

    TADOrec* RelevSLFrec = nullptr;  // the set that served the last security look-up; never owned here
    std::unique_ptr<TADOrec> RelevADTrecs;
    std::string RelevADTlist;  // the accounts RelevADTrecs was read for, so a refetch reads them all again
    // Symbol (case-insensitive) -> single-security record set; owns the sets.
    std::unique_ptr<TQVStrObjList> SLFdataList;
    std::unique_ptr<TFAcalcs> FAcalcs;
    // Kept while a pass of saved rows runs (see TaxRowsAsSaved): the settings of each record type,
    // account and participant looked up, and the symbols found to have no security row.
    std::map<std::string, TAcctStuff> PassAcctStuff;
    std::set<std::string> PassMissingSLF;
};

// The snapshot of one position row that the position rebuild keeps.
class TPPOdata {
public:
    // All zero and empty for nullptr. A row whose control bit 29 is set has its security fields and
    // price factor refreshed (and the bit cleared) first.
    explicit TPPOdata(TPPOrec* iPPOrec);
    // The magnitudes of the quantity and amounts add up to 0.0001 or more.
    bool HasNonZeroData() const;

    std::string AcctId;      // up to 10 characters
    std::string Symbol;      // up to 17
    std::string CashMargin;  // up to 4
    std::string LongShort;   // up to 4
    std::string Strategy;    // up to 8
    double MktPrice = 0;
    double Xrate = 0;
    double PriceFactor = 0;
    double AcrPerShr = 0;   // accrued per unit when the position is larger than QtyDecPlaces x 0.01
    Currency TransAccrual;  // the accrued kept whole otherwise
    double Position = 0;
    Currency LocCost;
    Currency Cost;
    Currency Value;
    Currency CumAdditions;
    Currency CumRemovals;
    std::string PriceSource;  // up to 4
    std::uint8_t PosRtype = 0;
    std::int32_t ProgCtrlBits = 0;
    std::int32_t StalePriceDays = 0;
};

// Installs the engine's factory: every facade bound afterwards gets a TEnginePFXcalcs, and cost
// calculators are TEngineCostCalcs.
void InstallEngine();

}  // namespace qv
