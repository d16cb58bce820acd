/*
 * Answers look-ups in account and security rows through caches that spare repeated queries, and
 * builds on them the account settings, the current account's dates, the fund calculator and
 * position snapshots. A security ask tries the set served last, the per-symbol list, a filtered
 * view of the prefetched rows and then the database. Account asks share one row set whose cursor
 * moves, so a pointer handed out earlier shows the account asked for last. The caches own what
 * they return: a reset, a refetch or an ask for an account outside the cached set can destroy it.
 */
#include "engine/fsv_PFXcalcs.h"

#include <cmath>
#include <utility>

#include "finops/RecClassIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/ByteSet.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils_text.h"
#include "foundation/fs_Fins.h"
#include "platform/db/Field.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_ATXrec.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_Types.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_CDTfields.h"
#include "schema/fsv_PFAfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"
#include "schema/fsv_SLFfields.h"
#include "service/JobDispatcher.h"

namespace qv {

namespace {

constexpr std::uint8_t kPfxADT = 3;
constexpr std::uint8_t kPfxSLF = 19;
constexpr std::size_t kPfxAcctChars = 22;
constexpr std::size_t kPfxSymbolChars = 17;
// Position rows whose security columns await a refresh.
constexpr int kPfxRefreshSecurityBit = 29;

// One cached single-security record set; the list entry owns it.
class TPfxSLFentry : public TObject {
public:
    explicit TPfxSLFentry(std::unique_ptr<TADOrec> rec) : Rec(std::move(rec)) {}
    std::unique_ptr<TADOrec> Rec;
};

// Expects key already trimmed, as only the column is trimmed here. Case is ignored, and a set that
// is on no record does not match.
bool PfxOnKey(TADOrec& rec, int fldId, std::string_view key) {
    return rec.IsOnRecord() && SameText(Trim(rec.TFldValue(fldId).AsString()), key);
}

// Moves to the row whose key column holds key; false (past the end) when no row does.
bool PfxLocate(TADOrec& rec, int fldId, std::string_view key) {
    if (PfxOnKey(rec, fldId, key)) return true;
    for (rec.FsFirst(); !rec.EoforEmpty(); rec.Next())
        if (PfxOnKey(rec, fldId, key)) return true;
    return false;
}

// The column of the field id, read without TFld's edit of a NULL Boolean; nullptr when the rows
// lack it.
const Field* PfxColumn(TADOrec& rec, int fldId) {
    const std::string_view name = FieldNameById(rec.Rectype, fldId);
    return name.empty() ? nullptr : rec.FindField(name);
}

// One security's rows out of the prefetched set: a cursor of its own that shows that row only, so a
// caller holding it is not moved by a look-up of another symbol. Costs no query.
std::unique_ptr<TADOrec> PfxSecurityView(TFsvOps& ops, TADOrec& prefetched, const std::string& storedSymbol) {
    TRecMakeArgs args;
    args.FsvOps = &ops;
    args.RecType = kPfxSLF;
    auto view = CreateRecOfClass(RecClassFor(kPfxSLF, TRecLookupKind::ForValue), args);
    view->Clone(prefetched);
    // The filter compares with the symbol as spelled in the prefetched rows rather than as the
    // caller typed it; QuotedStr keeps a quote inside a symbol from ending the literal.
    view->SetFilter(std::string(FieldNameById(kPfxSLF, slff::Symbol)) + " = " + QuotedStr(storedSymbol, '\''));
    view->SetFiltered(true);
    // The cursor need not stand on a row the filter lets through, so it moves to the first visible
    // one; without a match the view is on no record, which the caller tests.
    view->FsFirst();
    return view;
}

}  // namespace

TEnginePFXcalcs::TEnginePFXcalcs(TFsvOps& iFsvOps)
    : TPFXcalcs(iFsvOps), DatOps(iFsvOps.DatOps()), SLFdataList(std::make_unique<TQVStrObjList>()) {
    SLFdataList->SetSorted(true);
    SLFdataList->SetCaseSensitive(false);
}

TEnginePFXcalcs::~TEnginePFXcalcs() {
    FAcalcs.reset();
    CostCalcs.reset();
    // The alias points into a set that SLFdataList owns, so it is cleared before the list goes.
    RelevSLFrec = nullptr;
    SLFdataList.reset();
    RelevADTrecs.reset();
    RelevSLFsymbols.reset();
    RelevSLFrecs.reset();
    RelevATXrecs.reset();
}

// ---- security rows

void TEnginePFXcalcs::ForgetSecurities() {
    RelevSLFrec = nullptr;
    SLFdataList->Clear();
    PassMissingSLF.clear();
}

void TEnginePFXcalcs::SetTaxRowsAsSaved(bool On) {
    PassAcctStuff.clear();
    PassMissingSLF.clear();
    TPFXcalcs::SetTaxRowsAsSaved(On);
}

TADOrec* TEnginePFXcalcs::GetRelevantSLFrec(std::string_view Symbol, bool Refetch) {
    const std::string symbol = Trim(Utf8Truncate(Symbol, kPfxSymbolChars));
    if (symbol.empty()) return nullptr;
    // "*" would select every security and answer with the first.
    if (symbol == "*") return nullptr;
    // Consecutive asks for one symbol end here without a list search; a refetch must not, as it
    // has to reach the delete below.
    if (!Refetch && RelevSLFrec && RelevSLFrec->Rectype == kPfxSLF && RelevSLFrec->TFindField(slff::Symbol) &&
        PfxOnKey(*RelevSLFrec, slff::Symbol, symbol))
        return RelevSLFrec;
    // A refetch forgets that the symbol was missing, so a security row added during a pass can be
    // found.
    if (Refetch) {
        PassMissingSLF.erase(symbol);
    } else if (PassMissingSLF.count(symbol)) {
        RelevSLFrec = nullptr;
        return nullptr;
    }

    TADOrec* result = nullptr;
    int at = -1;
    if (SLFdataList->Find(symbol, at)) {
        if (Refetch) {
            // The alias may point into the entry about to be deleted.
            RelevSLFrec = nullptr;
            SLFdataList->DeleteItemAndObj(at);
        } else {
            result = static_cast<TPfxSLFentry*>(SLFdataList->Objects(at))->Rec.get();
        }
    }
    // A refetch reads the database: the prefetched row stops answering for the symbol.
    if (Refetch && RelevSLFsymbols && RelevSLFsymbols->Find(symbol, at)) RelevSLFsymbols->Delete(at);
    if (!result) {
        RelevSLFrec = nullptr;
        std::unique_ptr<TADOrec> rows;
        if (RelevSLFsymbols && RelevSLFrecs && RelevSLFsymbols->Find(symbol, at)) {
            rows = PfxSecurityView(FsvOps_, *RelevSLFrecs, RelevSLFsymbols->Strings(at));
            if (!rows->IsOnRecord()) rows.reset();
        }
        // For these symbols GetSLFrec is asked with true, and a row whose description is blank is
        // given one and saved at once; a row that already has a description stays as it is.
        if (!rows && StartsText("~CLOSED~", symbol)) {
            rows = FsvOps_.GetSLFrec(symbol, "*", true);
            if (rows && rows->IsOnRecord() && Trim(rows->TFldValue(slff::Description).AsString()).empty()) {
                rows->SeTFld(slff::Description, Variant("Closed out holdings"));
                rows->UpdateBatch(arAll);
            }
        } else if (!rows) {
            rows = FsvOps_.GetSLFrec(symbol, "*", false);
            // Only a pass of saved rows remembers a missing symbol; otherwise the next ask queries
            // again, so a row added meanwhile is found. A null result is logged but not
            // remembered.
            if (!rows) FsvOps_.Progress(symbol + " SLFrec=Nil");
            else if (TaxRowsAsSaved_ && !rows->IsOnRecord()) PassMissingSLF.insert(symbol);
        }
        if (rows && rows->IsOnRecord()) {
            // Only a set that is on a record is cached. The pointer is taken before release()
            // hands the entry to the list, which owns it from then on.
            auto entry = std::make_unique<TPfxSLFentry>(std::move(rows));
            result = entry->Rec.get();
            SLFdataList->AddObject(symbol, entry.release());
        }
    }
    RelevSLFrec = result;
    return result;
}

Variant TEnginePFXcalcs::GetSLFValue(std::string_view Symbol, int SLFfld, const Variant& DefValue) {
    TADOrec* rec = GetRelevantSLFrec(Symbol, false);
    if (!rec) return DefValue;
    const Field* f = PfxColumn(*rec, SLFfld);
    if (!f) return DefValue;
    if (f->IsNull()) return Variant::Null();
    return rec->TFldValue(SLFfld);
}

// Reads the row again at once instead of merely dropping it. The set cached for the symbol is
// destroyed on the way, so a pointer to it must not be used afterwards.
void TEnginePFXcalcs::ResetRelevantSLFrec(std::string_view Symbol) { GetRelevantSLFrec(Symbol, true); }

void TEnginePFXcalcs::ResetRelevSLFrecsForAccts(const StringList& AcctList, TDateTime FromDate, TDateTime ToDate) {
    // Everything is dropped before the early returns, so with no accounts or no held symbols later
    // asks go to the database one symbol at a time instead of meeting old rows.
    ForgetSecurities();
    RelevSLFsymbols.reset();
    RelevSLFrecs.reset();
    FsvOps_.Progress("  ResetRelevSLFrecsForAccts AcctList.Count=" + std::to_string(AcctList.Count()));
    // No accounts would read the symbols of every account.
    std::unique_ptr<StringList> held;
    if (!AcctList.IsEmpty())
        held = FsvOps_.GetSymbolsHeldList(AcctList.CommaText(), ByteSet{rt::PTR, rt::PPO}, FromDate, ToDate);
    const int count = held ? held->Count() : 0;
    FsvOps_.Progress("  ResetRelevSLFrecsForAccts - RelevSymbolsList.Count=" + std::to_string(count));
    if (count == 0) return;
    // The held list's entries are quoted literals, as the "in" list of the look-up takes them.
    std::string symbols;
    for (int i = 0; i < count; ++i) symbols += (i == 0 ? "" : ",") + held->Strings(i);
    RelevSLFrecs = FsvOps_.GetSLFrecs(symbols, "*");
    if (!RelevSLFrecs) return;
    RelevSLFsymbols = std::make_unique<StringList>();
    RelevSLFsymbols->SetSorted(true);
    RelevSLFsymbols->SetCaseSensitive(false);
    RelevSLFsymbols->SetDuplicates(dupIgnore);
    for (RelevSLFrecs->FsFirst(); !RelevSLFrecs->EoforEmpty(); RelevSLFrecs->Next()) {
        const std::string symbol = Trim(RelevSLFrecs->TFldValue(slff::Symbol).AsString());
        if (!symbol.empty()) RelevSLFsymbols->Add(symbol);
    }
}

// ---- account rows

TADOrec* TEnginePFXcalcs::GetRelevantADTrec(std::string_view AcctNum, bool Refetch, std::string_view AcctNums) {
    // The settings kept by GetAcctStuff derive from account columns, so they go whenever those are
    // to be read again.
    if (Refetch) PassAcctStuff.clear();
    const std::string acct = Trim(Utf8Truncate(AcctNum, kPfxAcctChars));
    if (acct.empty()) return nullptr;
    if (RelevADTrecs && !Refetch && PfxOnKey(*RelevADTrecs, adtf::ClientAccountNumber, acct))
        return RelevADTrecs.get();

    std::string list = Trim(AcctNums);
    // With the rows of A1 and A2 cached from one list, an ask for A2 just moves the cursor, an ask
    // for B7 drops the set and fetches anew, and a refetch of A2 without a list reads A1 and A2
    // again. The single-security sets are dropped here only when no account set is held at all.
    if (!RelevADTrecs) {
        ForgetSecurities();
    } else if (!PfxLocate(*RelevADTrecs, adtf::ClientAccountNumber, acct)) {
        RelevADTrecs.reset();
    } else if (Refetch) {
        // Read again what is cached: the prefetched list stays a list.
        if (list.empty()) list = RelevADTlist;
        RelevADTrecs.reset();
    }
    if (RelevADTrecs) return RelevADTrecs.get();

    // A set is kept only when it holds the account and its first row names a client.
    const auto fetch = [&](const std::string& accts) {
        auto rows = FsvOps_.GetADTrecs(accts, "*");
        if (!rows || !rows->IsOnRecord()) return;
        rows->FsFirst();
        const Field* taxId = PfxColumn(*rows, adtf::TaxIdentifier);
        if (!taxId || taxId->IsNull()) return;
        if (!PfxLocate(*rows, adtf::ClientAccountNumber, acct)) return;
        RelevADTrecs = std::move(rows);
        RelevADTlist = accts;
    };
    RelevADTlist.clear();
    if (!list.empty()) fetch(list);
    // A list that lacks the account does not make the account missing.
    if (!RelevADTrecs && !SameText(list, acct)) fetch(acct);
    return RelevADTrecs.get();
}

Variant TEnginePFXcalcs::GetADTValue(std::string_view AcctNum, int ADTfld, const Variant& DefValue) {
    TADOrec* rec = GetRelevantADTrec(AcctNum, false, "");
    if (!rec) return DefValue;
    const Field* f = PfxColumn(*rec, ADTfld);
    if (!f) return DefValue;
    if (!f->IsNull()) return rec->TFldValue(ADTfld);
    // A Null base currency asked for with DefValue "$" thus reads as "$", where GetSLFValue would
    // answer Null for a Null column.
    const std::string text = DefValue.AsString();
    if (text.empty()) return Variant::Null();
    return rec->TFldValueWNullChk(ADTfld, text);
}

void TEnginePFXcalcs::ResetRelevantADTrec(std::string_view AcctNums) {
    PassAcctStuff.clear();
    RelevADTrecs.reset();
    RelevADTlist.clear();
    const std::string list = Trim(AcctNums);
    if (list.empty()) return;
    // The list's first account, freed of its quotes, is the one the cursor lands on. As the
    // account set is already gone, this call also drops the single-security sets.
    GetRelevantADTrec(Trim(UnquoteText(GetCommaItem(0, list))), true, list);
}

// ---- the current account

TDateTime TEnginePFXcalcs::SetCurAcct(std::string_view AcctNum) {
    CurAcct = Utf8Truncate(AcctNum, kPfxAcctChars);
    CurAcctFirstPTRdate = 0;
    auto first = FsvOps_.GetEarliestNextPTRrec(CurAcct, 0, "*", TacSet(), false, FieldNameById(rt::PTR, ptrf::Date));
    if (first && first->IsOnRecord()) CurAcctFirstPTRdate = DateOf(first->TFldValue(ptrf::Date).AsDate());

    const TDateTime opened = GetADTValue(CurAcct, adtf::DateOpened, Variant(0)).AsDate();
    // Whole days are compared, so a time of day in the stored date causes no rewrite. An account
    // without transactions has 0 here, and a stored opening date is then rewritten to 0.
    if (DateOf(opened) != CurAcctFirstPTRdate) {
        if (TADOrec* account = GetRelevantADTrec(CurAcct, false, "")) {
            account->SeTFld(adtf::DateOpened, Variant::FromDate(CurAcctFirstPTRdate));
            try {
                account->UpdateBatch(arAll);
            } catch (...) {
                // The cache must not go on answering with a value the database refused.
                RelevADTrecs.reset();
                RelevADTlist.clear();
                throw;
            }
            // Reading back replaces the cached set, so the pointer in account is no longer valid
            // after this; the closing date below comes from the fresh row.
            GetRelevantADTrec(CurAcct, true, "");
        }
    }
    CurAcctCloseDate = GetADTValue(CurAcct, adtf::DateClosed, Variant(0)).AsDate();
    return CurAcctFirstPTRdate;
}

TDateTime TEnginePFXcalcs::GetLastPVLdate(std::string_view AcctNum) {
    // A bound 36500 days ahead, about a hundred years, lets valuations dated in the future count
    // too.
    const TDateTime bound = DateOf(TheClock().Now()) + 36500;
    auto last = FsvOps_.GetLatestPVLrecPriorToDate(AcctNum, bound, ByteSet(), FieldNameById(pvlf::kRecType, pvlf::Date));
    return last && last->IsOnRecord() ? last->TFldValue(pvlf::Date).AsDate() : 0;
}

void TEnginePFXcalcs::GetAcctStuff(std::uint8_t RecType, std::string_view AcctNum, std::string_view FAcctNum,
                                   TAcctStuff& Stuff) {
    std::string key;
    if (TaxRowsAsSaved_) {
        // The newline keeps the parts apart: account 12 with fund account 3 and account 1 with
        // fund account 23 would otherwise both end in 123.
        key = std::to_string(RecType) + '\n' + std::string(AcctNum) + '\n' + std::string(FAcctNum);
        if (const auto kept = PassAcctStuff.find(key); kept != PassAcctStuff.end()) {
            Stuff = kept->second;
            return;
        }
    }
    // Stuff may carry another account's values from an earlier call, so defaults such as "$" have
    // to stand again before the rows are read.
    Stuff = TAcctStuff{};
    Stuff.TaxRateClass = Trim(FsvOps_.GetCDTdataForAccountNum(AcctNum, cdtf::TaxRateClass).AsString());
    if (RecType == 17) {
        auto fundAccts = FsvOps_.GetPFArecs(AcctNum, FAcctNum, "", FieldNameById(pfaf::kRecType, pfaf::TaxRateClass));
        if (fundAccts) {
            fundAccts->FsLast();
            if (fundAccts->IsOnRecord()) {
                const std::string cls = Trim(fundAccts->TFldValue(pfaf::TaxRateClass).AsString());
                if (!cls.empty()) Stuff.TaxRateClass = cls;
            }
        }
    }
    const auto flag = [&](int fld) { return GetADTValue(AcctNum, fld, Variant(false)).AsBoolean(); };
    Stuff.WashRuleEnabled = flag(adtf::WashLossAdj);
    Stuff.AcctIdActive = flag(adtf::AcctIDActive);
    Stuff.FornCashAcctg = flag(adtf::ForeignCashAcctg);
    Stuff.IsTaxDeferred = flag(adtf::IsTaxDeferred);
    Stuff.WithHoldTax = flag(adtf::TaxWitholding);
    Stuff.NoTaxComputations = flag(adtf::NoTaxComputations);
    Stuff.TaxWHRate = GetADTValue(AcctNum, adtf::TaxWithholdPct, Variant(0)).AsDouble();
    const std::string currency = Trim(GetADTValue(AcctNum, adtf::BaseCurrency, Variant("$")).AsString());
    if (!currency.empty()) Stuff.AcctCurrency = currency;
    if (TaxRowsAsSaved_) PassAcctStuff.emplace(std::move(key), Stuff);
}

// ---- the fund calculator

TFAcalcs* TEnginePFXcalcs::GetFAcalcs(std::string_view PortfolioId) {
    const std::string id = Trim(PortfolioId);
    if (FAcalcs && SameText(FAcalcs->GetPortfolioId(), id)) return FAcalcs.get();
    if (id.empty() || !GetADTValue(id, adtf::FundAccounting, Variant(false)).AsBoolean()) return nullptr;
    // The calculator of the previous portfolio is freed before the new one is made, so a pointer
    // to it must not be kept across calls for different portfolios.
    FAcalcs.reset();
    FAcalcs = CreateFAcalcs(FsvOps_);
    FsvOps_.Progress("SetPortfolioId for " + id);
    FAcalcs->SetPortfolioId(id);
    return FAcalcs.get();
}

// ---- the position snapshot

TPPOdata::TPPOdata(TPPOrec* iPPOrec) {
    if (!iPPOrec || !iPPOrec->IsOnRecord()) return;
    TPPOrec& rec = *iPPOrec;
    const auto text = [&](int fld, std::size_t chars) { return Utf8Truncate(rec.TFldValue(fld).AsString(), chars); };
    const auto number = [&](int fld) { return rec.TFldValue(fld).AsDouble(); };
    const auto money = [&](int fld) { return rec.TFldValue(fld).AsCurrency(); };
    AcctId = text(ppof::AcctID, 10);
    Symbol = text(ppof::Symbol, 17);
    CashMargin = text(ppof::CashMargin, 4);
    LongShort = text(ppof::ShortLong, 4);
    Strategy = text(ppof::Strategy, 8);
    MktPrice = number(ppof::MktPrice);
    Xrate = number(ppof::XRate);
    PriceFactor = number(ppof::PriceFactor);
    Position = number(ppof::Position);
    LocCost = money(ppof::LocCost);
    Cost = money(ppof::Cost);
    Value = money(ppof::Value);
    CumAdditions = money(ppof::CumAdditions);
    CumRemovals = money(ppof::CumRemovals);
    PriceSource = text(ppof::PriceSource, 4);
    PosRtype = static_cast<std::uint8_t>(rec.TFldValue(ppof::RType).AsInteger());
    ProgCtrlBits = rec.TFldValue(ppof::ProgCtrlBits).AsInteger();
    StalePriceDays = rec.TFldValue(ppof::StalePriceDays).AsInteger();

    // The bound is the quantity decimals times 0.01, not a power of ten: a tiny position keeps its
    // accrued whole, a larger one per unit.
    const Currency accrued = money(ppof::LocalAccrued);
    const double bound = FsvOpsOf(rec).FSUserPrefs().QtyDecPlaces * 0.01;
    // With 3 quantity decimals the bound is 0.03: a position of 0.02 keeps its accrued in
    // TransAccrual, while 250 accrued on 100 units gives an AcrPerShr of 2.5. Signs are dropped in
    // that division, so a short position gets a positive rate too. A zero position takes the first
    // branch, which avoids dividing by zero.
    if (std::fabs(Position) <= bound)
        TransAccrual = accrued;
    else
        AcrPerShr = std::fabs(accrued.ToDouble()) / std::fabs(Position);

    // This changes the row itself as well as the snapshot. PriceFactor is read a second time
    // because the copy above was taken before the refresh; clearing the bit keeps the next
    // snapshot of the row from repeating the work.
    if (rec.GetCtrlBit(kPfxRefreshSecurityBit)) {
        rec.InitSLFbasedstuff();
        rec.GetPriceFactor(true);
        PriceFactor = number(ppof::PriceFactor);
        rec.SetCtrlBit(kPfxRefreshSecurityBit, false);
    }
}

bool TPPOdata::HasNonZeroData() const {
    // Magnitudes are added so that opposite signs cannot cancel: a cost of 50 and a value of -50
    // give 100, not 0. AcrPerShr is left out, being set only beside a nonzero Position, which is
    // already counted.
    const double sum = std::fabs(Position) + LocCost.Abs().ToDouble() + Cost.Abs().ToDouble() +
                       Value.Abs().ToDouble() + CumAdditions.Abs().ToDouble() + CumRemovals.Abs().ToDouble() +
                       TransAccrual.Abs().ToDouble();
    return sum >= 0.0001;
}

}  // namespace qv
