#include "finops/PFXcalcsIntf.h"

#include <cmath>
#include <utility>

#include "finops/CalcsIntf.h"
#include "finops/FsvOpsWhere.h"
#include "finops/RecClassIntf.h"
#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "platform/db/Field.h"
#include "platform/rtl/Registered.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "service/JobDispatcher.h"

namespace qv {

namespace {

int PfxFld(int rectype, std::string_view name) { return FieldIdByName(rectype, name); }
// The id is resolved by name on the first call and kept for the life of the process, as is the
// symbol column's below.
int PfxAcctFld() {
    static const int id = PfxFld(3, "ADT_ClientAccountNumber");
    return id;
}
int PfxSymbolFld() {
    static const int id = PfxFld(19, "SLF_Symbol");
    return id;
}

// The stored value is trimmed but key is not, so callers pass it trimmed. The record test comes
// first so that no field is read from an empty or exhausted row set.
bool PfxOnKey(TADOrec& rec, int fldId, std::string_view key) {
    return rec.IsOnRecord() && SameText(Trim(rec.TFldValue(fldId).AsString()), key);
}

// Moves to the row whose key column holds key; false (past the end) when no row does.
bool PfxLocate(TADOrec& rec, int fldId, std::string_view key) {
    // Starts at the first row whatever the present position, so rows behind the cursor are found
    // too. On a hit the cursor stays there, and callers read that row.
    for (rec.FsFirst(); !rec.EoforEmpty(); rec.Next())
        if (PfxOnKey(rec, fldId, key)) return true;
    return false;
}

// Being noreturn, it lets the passes below that have a result type end without a return statement.
[[noreturn]] void PfxMissingEngine() { throw NotAvailableError("The valuation engine"); }

// A function-local static is built on first use, so a factory can be installed even while other
// units are still initialising their globals.
Registered<TFinEngineFactory>& EngineFactorySlot() {
    static Registered<TFinEngineFactory> slot;
    return slot;
}

}  // namespace

// With 4 quantity decimals the limit is 0.1 to the power of 6, or 0.000001: a hundredth of the
// smallest quantity those decimals can show, so rounding residue counts as zero but a real holding
// does not.
TPFXcalcs::TPFXcalcs(TFsvOps& FsvOps)
    : MinPositionSize(std::pow(0.1, FsvOps.FSUserPrefs().QtyDecPlaces + 2)), FsvOps_(FsvOps) {}

// If creation raises, CostCalcs stays empty and the next call tries again. The reference is valid
// only while CostCalcs keeps the same object.
TCostCalcs& TPFXcalcs::GetCostCalcs() {
    if (!CostCalcs) CostCalcs = CreateCostCalcs(FsvOps_, 12, false);
    return *CostCalcs;
}

// Each exchange writes the new mode and returns the former one in a single step. The calculator is
// held by reference and must outlive this object.
TCostCalcsModes::TCostCalcsModes(TCostCalcs& Calcs, bool IsRptCostBasis, bool AllowWashRec, bool SuppressWashRule)
    : calcs_(Calcs),
      rpt_(std::exchange(Calcs.IsRptCostBasis, IsRptCostBasis)),
      allow_(std::exchange(Calcs.AllowWashRec, AllowWashRec)),
      suppress_(std::exchange(Calcs.SuppressWashRule, SuppressWashRule)) {}

// Nested guards must end in reverse order, as local variables do; otherwise an inner guard would
// put back modes that the outer one had already undone.
TCostCalcsModes::~TCostCalcsModes() {
    calcs_.IsRptCostBasis = rpt_;
    calcs_.AllowWashRec = allow_;
    calcs_.SuppressWashRule = suppress_;
}

TStandInPFXcalcs::TStandInPFXcalcs(TFsvOps& FsvOps) : TPFXcalcs(FsvOps) {}

// Defined here because the header only forward-declares TADOrec, and freeing the two caches needs
// the full type.
TStandInPFXcalcs::~TStandInPFXcalcs() = default;

// Tries the cached rows, then a query for the whole list, then one for the account alone. AcctNums
// matters only when a query is needed: a cache hit ignores it.
TADOrec* TStandInPFXcalcs::GetRelevantADTrec(std::string_view AcctNum, bool Refetch, std::string_view AcctNums) {
    // The cut to 22 characters comes before the trim, so leading blanks use up part of that
    // length. A blank number returns without disturbing the cache.
    const std::string acct = Trim(AcctNum.substr(0, 22));
    if (acct.empty()) return nullptr;
    const int acctFld = PfxAcctFld();
    // A prefetched list answers every account it holds without a query.
    if (RelevADTrecs && !Refetch && (PfxOnKey(*RelevADTrecs, acctFld, acct) || PfxLocate(*RelevADTrecs, acctFld, acct)))
        return RelevADTrecs.get();
    // Frees the old rows, and with them any pointer handed out earlier. If A and B are cached and
    // C is asked for without a list, both are lost and the next look-up of A queries again. An
    // account that is not found leaves the cache empty, so it is queried each time.
    RelevADTrecs.reset();
    const std::string list = Trim(AcctNums);
    // A list that is just the account itself skips this step, as the query below would only repeat
    // it.
    if (!list.empty() && list != acct) {
        auto rows = TFsvWhere(3).AddAccounts(acctFld, list).Open(&FsvOps_, TRecClass::ADTrec, "*");
        if (rows && PfxLocate(*rows, acctFld, acct)) RelevADTrecs = std::move(rows);
    }
    // Without a list, or with one that does not hold the account: the account alone.
    if (!RelevADTrecs) {
        auto rows = TFsvWhere(3).AddAccounts(acctFld, acct).Open(&FsvOps_, TRecClass::ADTrec, "*");
        if (rows && PfxLocate(*rows, acctFld, acct)) RelevADTrecs = std::move(rows);
    }
    return RelevADTrecs.get();
}

// A Null column yields DefValue here, whereas GetSLFValue passes the Null on. The look-up gives no
// list, so asking for an account outside a prefetched list replaces that list with a single row.
Variant TStandInPFXcalcs::GetADTValue(std::string_view AcctNum, int FldId, const Variant& DefValue) {
    TADOrec* rec = GetRelevantADTrec(AcctNum, false, "");
    if (!rec) return DefValue;
    // Through the column, not TFld: TFld would put a Null Boolean into edit state.
    const Field* f = rec->FindField(FieldNameById(3, FldId));
    if (!f || f->IsNull()) return DefValue;
    return rec->TFldValue(FldId);
}

void TStandInPFXcalcs::ResetRelevantADTrec(std::string_view AcctNums) {
    RelevADTrecs.reset();
    const std::string list = Trim(AcctNums);
    if (list.empty()) return;
    // "A1, A2" gives "A1"; without a comma, find returns npos and substr takes the whole text. A
    // list that starts with a comma gives a blank first account, and the cache then stays empty.
    const std::string first = Trim(list.substr(0, list.find(',')));
    GetRelevantADTrec(first, true, list);
}

// Works as the account look-up does, but with one row at most and a cut to 17 characters. A symbol
// without a row also returns nullptr, because an empty result is not kept.
TADOrec* TStandInPFXcalcs::GetRelevantSLFrec(std::string_view Symbol, bool Refetch) {
    const std::string symbol = Trim(Symbol.substr(0, 17));
    if (symbol.empty()) return nullptr;
    const int symbolFld = PfxSymbolFld();
    if (RelevSLFrec && !Refetch && PfxOnKey(*RelevSLFrec, symbolFld, symbol)) return RelevSLFrec.get();
    RelevSLFrec.reset();
    auto row = TFsvWhere(19).Add(symbolFld, "=", symbol).Open(&FsvOps_, TRecClass::SLFrec, "*");
    if (row && row->IsOnRecord()) RelevSLFrec = std::move(row);
    return RelevSLFrec.get();
}

Variant TStandInPFXcalcs::GetSLFValue(std::string_view Symbol, int FldId, const Variant& DefValue) {
    TADOrec* rec = GetRelevantSLFrec(Symbol, false);
    if (!rec) return DefValue;
    const Field* f = rec->FindField(FieldNameById(19, FldId));
    if (!f) return DefValue;
    if (f->IsNull()) return Variant::Null();
    return rec->TFldValue(FldId);
}

// A blank symbol leaves the cached row alone, unlike a blank account list, which drops the account
// rows. Otherwise the row is read again at once, not on the next look-up.
void TStandInPFXcalcs::ResetRelevantSLFrec(std::string_view Symbol) {
    if (Trim(Symbol).empty()) return;
    GetRelevantSLFrec(Symbol, true);
}

void TStandInPFXcalcs::ResetRelevSLFrecsForAccts(const StringList&, TDateTime, TDateTime) {
    if (!RelevSLFrec) return;
    // Off a record there is no symbol to read again by, so the cache is simply dropped.
    if (!RelevSLFrec->IsOnRecord()) {
        RelevSLFrec.reset();
        return;
    }
    // Copied into a string of its own, because the reset frees the row it was read from before the
    // new query uses it.
    const std::string symbol = RelevSLFrec->TFldValue(PfxSymbolFld()).AsString();
    ResetRelevantSLFrec(symbol);
}

// An unknown account and a Null flag both count as no fund accounting, through the false default.
bool TStandInPFXcalcs::IsFundPortfolio(std::string_view PortfolioId) {
    static const int fundFld = PfxFld(3, "ADT_FundAccounting");
    if (Trim(PortfolioId).empty()) return false;
    return GetADTValue(PortfolioId, fundFld, Variant(false)).AsBoolean();
}

// Ordinary accounts get nullptr and their callers can carry on without the engine; only a fund
// portfolio raises.
TFAcalcs* TStandInPFXcalcs::GetFAcalcs(std::string_view PortfolioId) {
    if (!IsFundPortfolio(PortfolioId)) return nullptr;
    throw NotAvailableError("Fund accounting");
}

// This and the passes below raise before touching an argument, so nothing is written and reference
// parameters keep the caller's values.
void TPFXcalcs::PerturbNextPPOforSymbol(std::string_view, std::string_view, TDateTime, bool) { PfxMissingEngine(); }
void TPFXcalcs::RecalcPVLrecsForAcctFromDate(std::string_view, TDateTime, bool, TDnloadType, bool, bool) {
    PfxMissingEngine();
}
void TPFXcalcs::UpdatePFforPerturbedPTRrecs(std::string_view, bool, TDnloadType, bool, std::int64_t) {
    PfxMissingEngine();
}
void TPFXcalcs::UpdatePFforPerturbedPVLrecs(std::string_view) { PfxMissingEngine(); }
void TPFXcalcs::PerturbDownstreamPFrecs(TXDSrec&) { PfxMissingEngine(); }
void TPFXcalcs::PerturbPfForDeletedPTRrec(std::string_view, TDateTime, std::string_view, TacNum, std::int64_t,
                                          std::string_view, std::int32_t) {
    PfxMissingEngine();
}
void TPFXcalcs::PerturbDownStreamPFforDeletes(const std::vector<std::int64_t>&) { PfxMissingEngine(); }
Currency TPFXcalcs::CalcTrTax(TADOrec*, TDateTime&, Currency&, double&, std::uint8_t&, bool, std::int64_t) {
    PfxMissingEngine();
}
void TPFXcalcs::UpdateforPerturbedPPORecs(std::string_view, TDnloadType) { PfxMissingEngine(); }
void TPFXcalcs::UpdateTrnForSecListStuff(TXDSrec&) { PfxMissingEngine(); }
void TPFXcalcs::TransferATBlotterToPTRrecs(std::string_view, TDataConflictActionType, bool) { PfxMissingEngine(); }
int TPFXcalcs::MoveWrkRecsToPTRrecs(TWrkRec&) { PfxMissingEngine(); }
void TPFXcalcs::AddOrRecalcPVLrecsForDates(const StringList&, StringList&, bool, TDnloadType, bool, bool, bool,
                                           TRecomputeTaxes, bool, std::uint8_t, TMultiValDates, bool) {
    PfxMissingEngine();
}
void TPFXcalcs::PreparePortfoliosForValuations(TDateTime, TDateTime, const StringList&, bool, bool, TRecomputeTaxes,
                                               TDnloadType, const ByteSet&, bool, bool) {
    PfxMissingEngine();
}
void TPFXcalcs::RecalcTaxesForAcctFromDate(std::string_view, TDateTime, TDateTime, const ByteSet&, TRecomputeTaxes,
                                           bool) {
    PfxMissingEngine();
}
void TPFXcalcs::UpdatePVLrecForRepricedPPOrecs(std::string_view, TDateTime, bool) { PfxMissingEngine(); }
void TPFXcalcs::RecalcNextPVLrecPrdSums(std::string_view, TDateTime, Currency, Currency) { PfxMissingEngine(); }
std::unique_ptr<TCFlist> TPFXcalcs::GetCashFlowsForAcctAndSymbol(std::string_view, std::string_view, TDateTime,
                                                                 TDateTime, std::string_view, std::string_view,
                                                                 std::string_view, std::string_view, std::string_view,
                                                                 bool, bool, bool, bool, TDateTime, Currency, double,
                                                                 const TacSet&) {
    PfxMissingEngine();
}
bool TPFXcalcs::UpdateDBforComputedPTRchanges(TADOrec*, TADOrec*, TUpdateKind, bool) { PfxMissingEngine(); }
void TPFXcalcs::FixupPriceFactors(std::string_view) { PfxMissingEngine(); }
void TPFXcalcs::InsertSweepTransactions(std::string_view, std::string_view, std::string_view, TDateTime, TDateTime) {
    PfxMissingEngine();
}
void TPFXcalcs::GetPfMrgnFactors(TADOrec&, TDateTime, TDateTime, double&, double&, double&, double&, Currency&) {
    PfxMissingEngine();
}
void TPFXcalcs::PurgeValuations(const StringList&, TDateTime, TDLPeriodType) { PfxMissingEngine(); }
void TPFXcalcs::UpdatePositionsForBatchPosChanges(const StringList&, TDateTime, const StringList&) {
    PfxMissingEngine();
}
std::unique_ptr<StringList> TPFXcalcs::GetMissingPricesList(std::string_view) { PfxMissingEngine(); }
void TPFXcalcs::GenerateFAdistributions(TGenerateTransactions&, std::string_view) { PfxMissingEngine(); }

// Replaces the whole factory and merges nothing: members left empty lose what was installed
// before. Objects already created are not exchanged.
void SetFinEngineFactory(TFinEngineFactory factory) { EngineFactorySlot().Set(std::move(factory)); }

// Returns a copy. To add one maker and keep the others, read the factory, set the member in the
// copy and install that.
TFinEngineFactory GetFinEngineFactory() { return EngineFactorySlot().Get(); }

std::unique_ptr<TPFXcalcs> CreatePFXcalcs(TFsvOps& FsvOps) {
    // The local copy keeps the maker alive during its call, even if the slot is given another
    // factory meanwhile.
    const TFinEngineFactory f = EngineFactorySlot().Get();
    if (f.MakePFXcalcs) return f.MakePFXcalcs(FsvOps);
    return std::make_unique<TStandInPFXcalcs>(FsvOps);
}

// There is nothing to fall back on, since TCostCalcs has pure virtual methods, so the failure
// shows at creation and not at the first calculation.
std::unique_ptr<TCostCalcs> CreateCostCalcs(TFsvOps& FsvOps, std::uint8_t Rtype, bool IsRptCostBasis) {
    const TFinEngineFactory f = EngineFactorySlot().Get();
    if (f.MakeCostCalcs) return f.MakeCostCalcs(FsvOps, Rtype, IsRptCostBasis);
    throw NotAvailableError("The cost-basis calculator");
}

// The arguments are moved on to the maker. The data set, facade and connection in them are plain
// pointers that must outlive the calculator using them.
std::unique_ptr<TPTLcalcs> CreatePTLcalcs(TPTLcalcsArgs args) {
    const TFinEngineFactory f = EngineFactorySlot().Get();
    if (f.MakePTLcalcs) return f.MakePTLcalcs(std::move(args));
    throw NotAvailableError("The tax-lot calculator");
}

// Never raises for an empty member: TDatOps itself is a working class and serves as the default.
std::unique_ptr<TDatOps> CreateDatOps(TFsvOps& FsvOps) {
    const TFinEngineFactory f = EngineFactorySlot().Get();
    if (f.MakeDatOps) return f.MakeDatOps(FsvOps);
    return std::make_unique<TDatOps>(&FsvOps);
}

std::unique_ptr<TFAcalcs> CreateFAcalcs(TFsvOps& FsvOps) {
    const TFinEngineFactory f = EngineFactorySlot().Get();
    if (f.MakeFAcalcs) return f.MakeFAcalcs(FsvOps);
    throw NotAvailableError("Fund accounting");
}

}  // namespace qv
