// The position rebuild of one account and date: the stored rows are not trusted; the positions of the
// latest earlier valued date are carried forward, every transaction since is replayed into them, the
// rows are priced and compared with the ones they replace, and the date's valuation is brought up to
// date (for one symbol, every later valued date too).
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "finops/TFsvOps.h"
#include "finops/fsv_CostB.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/fs_Fins.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_PVLrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace {

// ---- the progress lines of the rebuild

namespace rebuildtext {

std::string NoAccountRow(std::string_view Acct) {
    return std::string(Acct) + " has no account record. Bypassing Position computations..";
}
std::string Excluded(std::string_view Acct) {
    return std::string(Acct) + " is a \"NOTRANSACTIONS\" account. Bypassing Position computations..";
}
std::string Announce(std::string_view Acct, TDateTime ValDate, std::string_view Symbol) {
    return "RecalcPPOrecsForAcctAndDate=" + std::string(Acct) + " for " + FormatUserDate(ValDate) +
           " Symbol=" + std::string(Symbol);
}
std::string CashChunkFetch(std::string_view Acct) { return "FsvOps.GetPTRRecsForDateRange #1=" + std::string(Acct); }
std::string CashChunkFetched() { return "FsvOps.GetPTRRecsForDateRange  #1=done"; }
std::string ReplayStart(std::string_view Acct) { return "RecalcPPOrecsForAcctAndDate #2=" + std::string(Acct); }
std::string ReplaySymbolsFetched() { return "RecalcPPOrecsForAcctAndDate #2=done"; }
std::string ReplayDone(std::string_view Acct) {
    return "RecalcPPOrecsForAcctAndDate #2=" + std::string(Acct) + " done";
}
std::string FirstTrAfterBase(TDateTime BaseDate) { return "FirstTrDate > Base Date = " + FormatUserDate(BaseDate); }
std::string CompareChanges() { return "  Compute Changes & Update PVLrecs "; }
std::string Done(std::string_view Acct) {
    return "RecalcPPOrecsForAcctAndDate done for AcctNum " + std::string(Acct);
}

}  // namespace rebuildtext

constexpr const char* kCash = "(CASH)";
constexpr const char* kCallingName = "RecalcPPOrecsForAcctAndDate";
constexpr const char* kAnd = " AND ";

// Position control bits.
constexpr int kPpoBitPerturbedLow = 0;
// ResetKeptRows leaves LocValue, Value and PriceSource alone on a row with this bit.
constexpr int kPpoBitValueByHand = 4;
constexpr int kPpoBitForeignSecurity = 5;
// Keeps Accrued and LocalAccrued through the reset, unless the row also has the accrual balance
// bit, which clears them anyway.
constexpr int kPpoBitAccruedByHand = 6;
// Protects only the price source in the reset. It is copied from the snapshot when an old price is
// reused, so that it outlives the rebuild.
constexpr int kPpoBitPriceKept = 8;
constexpr int kPpoBitPrice12 = 12;
constexpr int kPpoBitIntraday = 13;
// This bit or the next one lets a row with no quantity survive: CarryBaseForward still carries it
// while something is accrued, and CompleteRows still values it.
constexpr int kPpoBitAccruing = 22;
constexpr int kPpoBitAccrualBalance = 26;
// Cleared together with bit 0, both in the reset and on the later dates, so a rebuilt row does not
// ask for another rebuild.
constexpr int kPpoBitPerturbed = 30;
// Valuation control bits.
constexpr int kPvlBitStale = 5;
constexpr int kPvlBitFromRecon = 8;
constexpr int kPvlBitAmountMissing = 9;
// Transaction control bit: a foreign-currency transaction.
constexpr int kPtrBitForeignCash = 15;

// 36,500 days is about a hundred years; it serves as an open end when no later valuation limits
// the orphan range.
constexpr double kOrphanHorizonDays = 36500;
constexpr double kLaterHorizonDays = 365000;
// A span longer than this is read in steps of twelve months, so that a long cash history is not
// fetched in one set.
constexpr double kCashOnlyChunkDays = 366;
// An option that expired this many days or more before the row's date gets no expiry transaction.
constexpr double kExpiryLookBackDays = 90;

TDateTime TodayDate() { return DateOf(Now()); }

void Trace(int level, const std::string& text) {
    if (cDebugLevel >= level) DebugTrace(text);
}

// Posts whatever edit or insert the row is in, opened here or by a record operation.
void PostRow(TADOrec& rec) {
    // The state is looked at after FsPost, so a row that is still open for edit or insert gets the
    // plain Post as well, and a row in neither state is left alone.
    rec.FsPost();
    if (rec.State() == dsEdit || rec.State() == dsInsert) rec.Post();
}

// Rows that tie on the standard position order come in the order they were written, on either engine.
template <class T>
std::unique_ptr<T> TiesBySequence(std::unique_ptr<T> rows) {
    // A null set passes through, and a set without a sort, or one that already names PPO_Sequence,
    // keeps its order. After the sort changes the cursor goes back to the first row.
    if (rows && !rows->Sort().empty() && PosText("PPO_Sequence", rows->Sort()) == 0) {
        rows->SetSort(rows->Sort() + ", PPO_Sequence ASC");
        rows->FsFirst();
    }
    return rows;
}

std::string Equal(int fld, std::string_view value) { return BuildFieldCondition(rt::PPO, fld, kSqlOpEquals, value); }

std::string Text(TADOrec& rec, int fld) { return rec.TFldValue(fld).AsString(); }
TDateTime Day(TADOrec& rec, int fld) { return DateOf(rec.TFldValue(fld).AsDate()); }
int RType(TADOrec& rec) { return rec.TFldValue(ppof::RType).AsInteger(); }
double Qty(TADOrec& rec) { return rec.TFldValue(ppof::Position).AsDouble(); }
Currency Money(TADOrec& rec, int fld) { return rec.TFldValue(fld).AsCurrency(); }

// An empty list gives false. The codes are looked up on each call, so the lists at the call sites
// can stay readable text.
bool IsOneOf(TacNum tac, std::initializer_list<const char*> codes) {
    for (const char* code : codes)
        if (tac == TacFromCode(code)) return true;
    return false;
}

// The dimensions a security row is told apart by, for each switch that is on; "*" on either side
// matches anything.
struct TDimSwitches {
    // The order of these members matters: CompareWithSaved and FixupLaterDates fill the struct by
    // position, so swapping two of them would compile and compare the wrong dimensions.
    bool AcctId = false, Strategy = false, CashMargin = false, ShortLong = false;
    // With no switch on, this is true for any pair, so the symbol alone decides. With only
    // Strategy on, a row of strategy "A" meets a snapshot of "A" or "*", but not one of "B".
    bool Match(TADOrec& row, const TPPOdata& d) const {
        return (!AcctId || MatchesOrWildcard(Trim(Text(row, ppof::AcctID)), Trim(d.AcctId), false)) &&
               (!Strategy || MatchesOrWildcard(Trim(Text(row, ppof::Strategy)), Trim(d.Strategy), false)) &&
               (!CashMargin || MatchesOrWildcard(Trim(Text(row, ppof::CashMargin)), Trim(d.CashMargin), false)) &&
               (!ShortLong || MatchesOrWildcard(Trim(Text(row, ppof::ShortLong)), Trim(d.LongShort), false));
    }
};

// One call of the rebuild: its arguments, the account's switches and the working sets.
class TPositionRebuild {
public:
    // The engine and the download type are kept by reference and the account and symbol are
    // copied, so the object must not outlive the call that creates it.
    TPositionRebuild(TEnginePFXcalcs& Engine, std::string_view AcctNum, TDnloadType& DnloadType, std::string_view Symbol,
                     bool StalePriceOk)
        : E(Engine), Ops(Engine.FsvOps()), Acct(AcctNum), Dnload(DnloadType), Sym(Symbol), StaleOk(StalePriceOk) {}

    bool Run(bool Chain, TDateTime ValDate, std::unique_ptr<TPPOrec>& BasePPOrecs,
             std::unique_ptr<TPVLrec>& BasePVLrecs, bool ForceRecalc);

private:
    bool AllHoldings() const { return Sym == "*"; }
    bool SymIsCash() const { return SameText(Sym, kCash); }
    // Writes the pending rows of a set inside one Atomically call. Posting a row is not enough;
    // changes count as stored only after this.
    void Save(TADOrec& rec) {
        Ops.Atomically([&] { rec.UpdateBatch(); });
    }
    // Leaves the new row open for insert with the cursor on it, so the caller can fill it further
    // and must then post it. The types used here are 10 for the base cash, 15 for a foreign
    // currency and 20 for a security.
    void InsertRow(std::string_view symbol, std::uint8_t postype) {
        Ppo->FsAppend();
        Ppo->InitializeNotNullFlds(Acct, ValDate_, symbol, postype);
    }

    bool IsPerturbed();
    bool PrepareValuation();  // false: stop with Changed
    std::unique_ptr<TPPOrec> RowsOf(TDateTime day);
    void ReadSwitches();
    void SaveOldRows();
    void ResetKeptRows();
    void FindBase(bool Chain, std::unique_ptr<TPPOrec>& BasePPOrecs, std::unique_ptr<TPVLrec>& BasePVLrecs);
    void CarryBaseForward();
    void ReplayCashOnly();
    void ReplayGeneral();
    std::string CashOnlySymbol(TPTRrec& tr, TacNum tac);
    std::string GeneralCashSymbol(TPTRrec& tr, TacNum tac, const std::string& symbol, const std::string& secCash);
    void CumCash(TPTRrec& tr, const std::string& cashSymbol);
    void CompleteRows();
    void CompareWithSaved();
    void UpdateValuation();
    void FixupLaterDates();

    TEnginePFXcalcs& E;
    TFsvOps& Ops;
    std::string Acct;
    TDnloadType& Dnload;
    std::string Sym;
    bool StaleOk;

    // Zero means none: a BaseDate of 0 makes the replay start from the first transaction, and a
    // TaxAdjDate of 0 turns the year-end step off. PrepareValuation may move ValDate_ to a later
    // date, so later steps must use it and not the argument of Run.
    TDateTime ValDate_ = 0, FirstTrDate = 0, BaseDate = 0, FromDate = 0, TaxAdjDate = 0;
    std::unique_ptr<TPPOrec> Ppo;
    std::unique_ptr<TPVLrec> Pvl;
    std::unique_ptr<TPPOrec> BasePpo;
    std::unique_ptr<TPVLrec> BasePvl;
    // Holds the old rows first. CompareWithSaved overwrites matching entries with new minus old
    // and appends rows that had no counterpart; FixupLaterDates then applies the entries to the
    // later dates.
    std::vector<TPPOdata> Saved;
    // Runs parallel to Saved, so an entry added to one must be added to the other.
    std::vector<bool> SavedIsChange;  // the snapshot was turned into the change of a rebuilt row

    bool AcctIdActive = false, CashMarginActive = false, StrategyActive = false, ShortAcctg = false;
    bool TrustAcctg = false, ValueAccruals = false, FornCash = false, NoTaxComputations = false;
    bool LossCarryover = false, SymbolIsCurrency = false, CashOnly = false;
    std::string BaseCurrency;

    // Filled in two ways. For all holdings the flows, interest and taxes are collected during the
    // replay; for one symbol the differences come from CompareWithSaved, and interest and taxes
    // from UpdateValuation.
    Currency DeltaValue, DeltaCost, DeltaLocCost, DeltaAddns, DeltaRemovals, DeltaMrgnInt, DeltaEstTax, DeltaCash;
    const Currency DeltaMrgnAvail;
    // Changed is the result of the call and is only ever raised, so a step that finds no
    // difference cannot hide an earlier one.
    bool Changed = false, CashRowSeen = false, AmountMissing = false;
    // Raised while the rows are priced and handed on to the valuations in the single-symbol case.
    bool MissingPrice = false, IntradayPrice = false, StalePrice = false;
};

// Snapshots and clears the date's rows, refills them from the base date plus the transactions
// since, prices them, and passes the differences to the valuation. The result tells whether
// something changed; an early exit with false also covers a missing date, a missing or excluded
// account and a date that needs no rebuild.
bool TPositionRebuild::Run(bool Chain, TDateTime ValDate, std::unique_ptr<TPPOrec>& BasePPOrecs,
                           std::unique_ptr<TPVLrec>& BasePVLrecs, bool ForceRecalc) {
    PauseMs(1);
    ValDate_ = DateOf(ValDate);
    // Only a full rebuild can be the base of the next date; the rows of one symbol would lack the
    // other holdings.
    Chain = Chain && AllHoldings();
    if (ValDate_ == 0) return false;

    // An account without its row has no switches to rebuild by.
    if (!E.GetRelevantADTrec(Acct, false, "")) {
        Ops.Progress(rebuildtext::NoAccountRow(Acct));
        return false;
    }
    if (SameText(Trim(E.GetADTValue(Acct, adtf::MiscUserFields3, Variant("")).AsString()), "NOTRANSACTIONS")) {
        Ops.Progress(rebuildtext::Excluded(Acct));
        return false;
    }
    Ops.Progress(rebuildtext::Announce(Acct, ValDate_, Sym));
    // Comes before PrepareValuation, because that step already edits, adds or deletes records.
    if (!ForceRecalc && !IsPerturbed()) return false;
    if (!PrepareValuation()) return Changed;
    Ppo = RowsOf(ValDate_);

    FirstTrDate = E.SetCurAcct(Acct);
    // The date lies more than a day before the first transaction, so the account holds nothing on
    // it. With a first transaction on 10 March, 8 March is emptied (10 > 9), while 9 March is
    // still rebuilt (10 > 10 fails).
    if (FirstTrDate > ValDate_ + 1) {
        // Deleting moves the cursor on to the following row, so the loop has no step of its own.
        for (Ppo->FsFirst(); !Ppo->EoforEmpty();) Ppo->FsDelete();
        Save(*Ppo);
        Ops.Atomically([&] {
            // PrepareValuation can leave the valuation open for edit or insert; it is closed
            // before the delete.
            PostRow(*Pvl);
            if (Pvl->IsOnRecord()) Pvl->DeleteWithDependents();
            Pvl->UpdateBatch();
        });
        return true;
    }

    // The order of these steps is fixed: the reset needs the switches, the snapshot must be taken
    // before the reset zeroes the amounts, and the base is added to rows that are already zero.
    ReadSwitches();
    SaveOldRows();
    ResetKeptRows();
    FindBase(Chain, BasePPOrecs, BasePVLrecs);
    CarryBaseForward();
    // A full rebuild always ends up with a cash row, even without cash in the old rows or in the
    // base. The flag prevents a second one.
    if (AllHoldings() && !CashRowSeen) {
        InsertRow(kCash, 10);
        PostRow(*Ppo);
    }
    // With a base the replay continues from its date. Without one it starts the day before the
    // first transaction, so that this transaction is inside the range.
    FromDate = BaseDate > 1 ? BaseDate : FirstTrDate - 1;
    // An account without transactions has nothing to replay.
    if (FirstTrDate > 0) {
        if (CashOnly) ReplayCashOnly();
        else ReplayGeneral();
    }
    Ppo->FsFirst();
    if (Ppo->IsOnRecord()) Ppo->ApplyACLtacAccruals(BaseDate, FornCash, BaseCurrency);

    // Pricing comes before the comparison, which needs the new values, and zeroed rows go only
    // after it. A holding of 100 that was sold must still be there with 0 to meet its old row and
    // give a change of -100.
    CompleteRows();
    CompareWithSaved();
    Ppo->DeleteZeroedRecords();
    // Only the calculator of this very fund adds its assigned income; one held for another fund stays idle.
    if (TFAcalcs* fa = E.HeldFAcalcs(); fa && SameText(fa->GetPortfolioId(), Acct))
        fa->InsertAssignedIncomePPOrecs(*Ppo, ValDate_);
    // Runs only when the rebuilt date is the fiscal year end itself. An account without tax
    // computations takes part only if it carries losses over.
    if (TaxAdjDate != 0 && ValDate_ == TaxAdjDate && (!NoTaxComputations || LossCarryover))
        E.GenerateEndOfYrTaxAdjustmentPTRrec(Acct, TaxAdjDate);
    UpdateValuation();

    // Set in both directions, so the mark disappears once the amounts have been filled in.
    Pvl->SetCtrlBit(kPvlBitAmountMissing, AmountMissing);
    PostRow(*Pvl);
    Save(*Pvl);

    BasePpo.reset();
    BasePvl.reset();
    BasePPOrecs.reset();
    BasePVLrecs.reset();
    // The rebuilt sets become the base of the caller's next date, which saves reading them back.
    // Chain implies all holdings, so nothing below still needs the sets that are moved away here.
    if (Chain) {
        Ppo->FsFirst();
        BasePPOrecs = std::move(Ppo);
        BasePVLrecs = std::move(Pvl);
    }
    if (!AllHoldings()) FixupLaterDates();

    Trace(1, "    RecalcPPOrecsForAcctAndDate done for AcctNum " + Acct);
    Ops.Progress(rebuildtext::Done(Acct));
    return Changed;
}

// A mark on a position row or on the valuation is enough. A date with neither, including one
// without a valuation, is left as it is unless the caller forces the rebuild.
bool TPositionRebuild::IsPerturbed() {
    auto perturbed = Ops.GetPerturbedPPOrecs(Acct, ValDate_, "PPO_Sequence,PPO_Date", -1);
    if (perturbed && perturbed->IsOnRecord()) return true;
    auto valuation = Ops.GetPVLrecsForDateRange(Acct, ValDate_, ValDate_, "PVL_Sequence,PVL_Date,PVL_Perturbed");
    return valuation && valuation->IsOnRecord() && valuation->TFldValue(pvlf::Perturbed).AsBoolean();
}

// Has three outcomes: the valuation exists and is used, a full rebuild adds a missing one, or a
// single symbol moves on to the next valued date.
bool TPositionRebuild::PrepareValuation() {
    Pvl = RecAs<TPVLrec>(Ops.GetPVLrecsForDateRange(Acct, ValDate_, ValDate_, "*"));
    if (Pvl->IsOnRecord()) {
        if (Pvl->GetCtrlBit(kPvlBitFromRecon)) return false;  // a reconciled valuation is never rebuilt
        // Only a full rebuild starts these totals from zero; for one symbol the stored totals stay
        // and receive differences. FindBase later refills three of them from the base valuation.
        if (AllHoldings()) {
            Pvl->FsEdit();
            for (int fld : {pvlf::CumAdditions, pvlf::CumRemovals, pvlf::MarginInterest, pvlf::PeriodEstTaxes,
                            pvlf::NetInvestment, pvlf::InvGain})
                Pvl->SeTFld(fld, Variant(Currency()));
            Pvl->SeTFld(pvlf::InvGainP, Variant(0.0));
        }
        return true;
    }
    if (AllHoldings()) {
        Pvl->FsAppend();
        Pvl->InitializeNonCumulativeFlds(Acct, ValDate_);
        Pvl->FsEdit();
        // A valuation that did not exist before is a change in itself, whatever the comparison
        // finds.
        Changed = true;
        return true;
    }
    // Positions of one symbol on a date without a valuation are orphans: up to the next valued date
    // every position row of the account goes, and that date is rebuilt instead.
    auto next = RecAs<TPVLrec>(Ops.GetNextPVLrecAfterDate(Acct, ValDate_, ByteSet(), "*"));
    const bool hasNext = next && next->IsOnRecord();
    // The range deleted below ends the day before this date, so the rows of the next valued date
    // stay. For a symbol on 5 March and a next valuation on 8 March, the rows of 5 to 7 March go
    // and 8 March is rebuilt.
    const TDateTime until = hasNext ? Day(*next, pvlf::Date) : TodayDate() + kOrphanHorizonDays;
    auto orphans = Ops.GetPPOrecsForDateRange(Acct, "*", ValDate_, until - 1, "*");
    for (orphans->FsFirst(); !orphans->EoforEmpty();) orphans->FsDelete();
    Save(*orphans);
    if (!hasNext) return false;
    Pvl = std::move(next);
    Pvl->FsEdit();
    // From here on the rebuild works on the later date; Run reads its rows only after this.
    ValDate_ = Day(*Pvl, pvlf::Date);
    return true;
}

// The rows of the date that the symbol rebuilds: those of the symbol, for the cash those of the cash types.
std::unique_ptr<TPPOrec> TPositionRebuild::RowsOf(TDateTime day) {
    // With "*" as the symbol this is the whole date. FixupLaterDates uses the same selection for
    // later dates, so both sides of a change cover the same kind of rows.
    if (!SymIsCash()) return TiesBySequence(RecAs<TPPOrec>(Ops.GetPPOrecsForDateAndSymbol(Acct, Sym, day, "*")));
    ByteSet cashTypes;
    for (int t : {10, 11, 12}) cashTypes.Include(t);
    return TiesBySequence(RecAs<TPPOrec>(Ops.GetPPOrecsForDateAndPosTypes(Acct, cashTypes, day, "*")));
}

void TPositionRebuild::ReadSwitches() {
    // A switch that has no stored value counts as off.
    const auto flag = [&](int fld) { return E.GetADTValue(Acct, fld, Variant(false)).AsBoolean(); };
    AcctIdActive = flag(adtf::AcctIDActive);
    CashMarginActive = flag(adtf::CashMarginActive);
    StrategyActive = flag(adtf::StrategyActive);
    ShortAcctg = flag(adtf::ShortAcctg);
    TrustAcctg = flag(adtf::TrustAccounting);
    // The stored switch is the negative one, so an account without it does value accruals.
    ValueAccruals = !flag(adtf::NoValueAccruals);
    FornCash = flag(adtf::ForeignCashAcctg);
    BaseCurrency = E.GetADTValue(Acct, adtf::BaseCurrency, Variant("")).AsString().substr(0, 4);
    NoTaxComputations = flag(adtf::NoTaxComputations);
    LossCarryover = flag(adtf::LossCarryover);
    TaxAdjDate = 0;
    if (flag(adtf::TaxAdjust)) {
        int y = 0, m = 0, d = 0, fy = 0, fm = 0, fd = 0;
        // Takes the year from the rebuilt date and only month and day from the account. A fiscal
        // year end stored as 30 June 2020 gives 30 June 2024 for any date in 2024.
        DecodeDate(ValDate_, y, m, d);
        DecodeDate(E.GetADTValue(Acct, adtf::FiscalYE, Variant(0)).AsDate(), fy, fm, fd);
        // A month outside 1 to 12 leaves TaxAdjDate at 0, and no year-end transaction is made.
        if (fm >= 1 && fm <= 12) {
            // A fiscal year ending on 29 February ends on the 28th in other years.
            const int day = std::min(fd, DaysInAMonth(y, fm));
            if (!TryEncodeDate(y, fm, day, TaxAdjDate)) TaxAdjDate = 0;
        }
    }
    // True for a symbol whose own currency is the symbol itself, that is, a foreign cash balance
    // held as a position.
    SymbolIsCurrency = FornCash && !AllHoldings() &&
                       SameText(Sym, E.GetSLFValue(Sym, slff::Currency, Variant("")).AsString());
    // Selects the replay: the cash or a currency is moved by transactions of other symbols too, so
    // reading those of its own symbol would not be enough.
    CashOnly = SymIsCash() || SymbolIsCurrency;
}

// Takes the snapshot of the date as it was stored, and drops further rows of type 10 and rows
// without a symbol. A dropped row is in the snapshot too, so its amounts still count as part of
// the old state.
void TPositionRebuild::SaveOldRows() {
    bool cashTypeMet = false;
    for (Ppo->FsFirst(); !Ppo->EoforEmpty();) {
        const bool cashType = RType(*Ppo) == 10;
        const bool drop = (cashType && cashTypeMet) || Trim(Text(*Ppo, ppof::Symbol)).empty();
        Saved.emplace_back(Ppo.get());
        if (drop) {
            Ppo->FsDelete();
            // The delete has already moved to the following row; a Next here would skip it.
            continue;
        }
        if (cashType) {
            cashTypeMet = true;
            CashRowSeen = true;
        }
        Ppo->Next();
    }
    SavedIsChange.assign(Saved.size(), false);
}

// The rows are emptied, not deleted, so that what the replay cannot restore, such as prices and
// amounts set by hand, stays on them. All that the base and the transactions will add up must be
// zero here, or it would count twice.
void TPositionRebuild::ResetKeptRows() {
    ForEachRecRow(*Ppo, true, [&] {
        TPPOrec& r = *Ppo;
        r.FsEdit();
        r.SeTFld(ppof::Position, Variant(0.0));
        r.SeTFld(ppof::LocCost, Variant(Currency()));
        r.SeTFld(ppof::Cost, Variant(Currency()));
        // With accruals not valued by the account, the stored accrual stays too, since nothing
        // here would compute it again. An accrual balance is the exception and is cleared in
        // either case.
        const bool keepAccrued = (r.GetCtrlBit(kPpoBitAccruedByHand) || !ValueAccruals) &&
                                 !r.GetCtrlBit(kPpoBitAccrualBalance);
        if (!keepAccrued) {
            r.SeTFld(ppof::Accrued, Variant(Currency()));
            r.SeTFld(ppof::LocalAccrued, Variant(Currency()));
        }
        if (!r.GetCtrlBit(kPpoBitValueByHand)) {
            r.SeTFld(ppof::LocValue, Variant(Currency()));
            r.SeTFld(ppof::Value, Variant(Currency()));
            if (!r.GetCtrlBit(kPpoBitPriceKept)) r.SeTFld(ppof::PriceSource, Variant(""));
        }
        r.SeTFld(ppof::CumAdditions, Variant(Currency()));
        r.SeTFld(ppof::CumRemovals, Variant(Currency()));
        r.SeTFld(ppof::UnSettledAmt, Variant(Currency()));
        r.SetCtrlBit(kPpoBitPerturbed, false);
        r.SetCtrlBit(kPpoBitPerturbedLow, false);
        PostRow(r);
    });
}

// Finds the positions to start from and sets BaseDate, using the sets of the previous chained call
// if they fit and the stored rows otherwise.
void TPositionRebuild::FindBase(bool Chain, std::unique_ptr<TPPOrec>& BasePPOrecs,
                                std::unique_ptr<TPVLrec>& BasePVLrecs) {
    BaseDate = ValDate_;
    const std::string baseSymbol = AllHoldings() ? "*" : Sym;
    bool handedIn = false;
    // Both sets must have a row and agree on the date, because positions of one day with totals of
    // another would give a wrong start.
    if (Chain && BasePPOrecs && BasePVLrecs && BasePPOrecs->IsOnRecord() && BasePVLrecs->IsOnRecord() &&
        Day(*BasePPOrecs, ppof::Date) == Day(*BasePVLrecs, pvlf::Date)) {
        BasePpo = std::move(BasePPOrecs);
        BasePvl = std::move(BasePVLrecs);
        handedIn = true;
    } else {
        BasePPOrecs.reset();
        BasePVLrecs.reset();
        // Positions on a date without a valuation are orphans; one such date goes per call.
        auto orphans = Ops.GetLatestPPOrecsPriorToDate(Acct, BaseDate, baseSymbol, "PPO_Sequence,PPO_Date", true);
        // The two reads are needed in this order: a date whose rows are deleted here must not be
        // found again as the base by the lookup that follows.
        if (orphans && orphans->IsOnRecord()) {
            const TDateTime d = Day(*orphans, ppof::Date);
            auto valuation = Ops.GetPVLrecsForDateRange(Acct, d, d, "PVL_Sequence,PVL_Date");
            if (!valuation->IsOnRecord()) {
                Trace(2, "  In RecalcPPOrecsForAcctAndDate {deal with orphan PPOrecs} " + Acct +
                             ", RecordCount = " + std::to_string(orphans->RecordCount()));
                for (orphans->FsFirst(); !orphans->EoforEmpty();) orphans->FsDelete();
                Save(*orphans);
            }
        }
        BasePpo = TiesBySequence(RecAs<TPPOrec>(Ops.GetLatestPPOrecsPriorToDate(Acct, BaseDate, baseSymbol, "*", false)));
        BasePpo->FsFirst();
    }
    // No earlier rows, or rows of the rebuilt date itself, cannot serve as a base; the replay then
    // covers the whole history.
    if (!BasePpo->IsOnRecord() || Day(*BasePpo, ppof::Date) == ValDate_) {
        BaseDate = 0;
    } else {
        BaseDate = Day(*BasePpo, ppof::Date);
        if (!handedIn)
            BasePvl = RecAs<TPVLrec>(Ops.GetPVLrecsForDateRange(
                Acct, BaseDate, BaseDate,
                "PVL_Date,PVL_NetInvestment,PVL_PeriodEstTaxes,PVL_MarginInterest,PVL_CumAdditions,PVL_CumRemovals,"
                "PVL_Perturbed"));
        // The running totals continue from the base, and UpdateValuation adds the replayed flows.
        // Additions of 1,000 at the base and a deposit of 250 since give 1,250. Margin interest
        // and taxes belong to the period and stay at zero.
        if (AllHoldings() && BasePvl && BasePvl->IsOnRecord()) {
            Pvl->FsEdit();
            for (int fld : {pvlf::CumAdditions, pvlf::CumRemovals, pvlf::NetInvestment})
                Pvl->SeTFld(fld, Variant(Money(*BasePvl, fld)));
        }
    }
    Trace(1, "    Base Date=" + FormatUserDate(BaseDate));
    if (cDebugLevel >= 1 && BaseDate < FirstTrDate) Ops.Progress(rebuildtext::FirstTrAfterBase(BaseDate));
}

// Adds each base holding to its row of the rebuilt date, creating the row where the date has none.
// A base older than the first transaction is not carried.
void TPositionRebuild::CarryBaseForward() {
    if (BaseDate == 0 || !BasePpo || !BasePpo->IsOnRecord() || BaseDate < FirstTrDate) return;
    TPPOrec& base = *BasePpo;
    const double minSize = E.MinPositionSize;
    int n = 0;
    for (base.FsFirst(); !base.EoforEmpty(); base.Next()) {
        if (++n % 10 == 0) PauseMs(1);
        if (Day(base, ppof::Date) != BaseDate || ValDate_ <= BaseDate) break;
        const std::string symbol = Text(base, ppof::Symbol);
        Trace(1, "  BaseSymbol=" + symbol + " BaseDate=" + FormatUserDate(Day(base, ppof::Date)));
        const int rtype = RType(base);
        const bool accrues = base.GetCtrlBit(kPpoBitAccruing) || base.GetCtrlBit(kPpoBitAccrualBalance);
        // Drops positions too small to keep, except cash and currencies (types 10 and 15). A row
        // with 0 shares, the accruing bit and 12.50 accrued is still carried, because the income
        // is outstanding; without either accrual bit it is skipped.
        if (std::fabs(Qty(base)) < minSize && rtype != 10 && rtype != 15 &&
            (std::fabs(base.TFldValue(ppof::LocalAccrued).AsDouble()) <= 0.0001 || !accrues))
            continue;

        const std::string acctId = Text(base, ppof::AcctID);
        // Narrows the rows to the counterpart of this base row. Types up to 12 are told apart by
        // symbol and trust account only; the other dimensions apply to higher types and only if
        // the account uses them.
        std::string filter = Equal(ppof::Symbol, symbol);
        if (TrustAcctg && !Trim(acctId).empty()) filter += kAnd + Equal(ppof::AcctID, acctId);
        if (rtype > 12) {
            if (CashMarginActive) filter += kAnd + Equal(ppof::CashMargin, Text(base, ppof::CashMargin));
            if (AcctIdActive && !TrustAcctg) filter += kAnd + Equal(ppof::AcctID, acctId);
            if (ShortAcctg) filter += kAnd + Equal(ppof::ShortLong, Text(base, ppof::ShortLong));
            if (StrategyActive) filter += kAnd + Equal(ppof::Strategy, Text(base, ppof::Strategy));
        }
        Ppo->PushFilter(filter);
        Ppo->FsFirst();
        // One option symbol can stand for several contracts, so expiry and contract price must
        // agree as well. A zero in the target row counts as not yet known and matches.
        if (base.GetOptionType() != opt_NotOption && GetOptionSymbolMarker(symbol) != 0) {
            const double expiry = base.TFldValue(ppof::OptionExpDate).AsDouble();
            const Currency contract = Money(base, ppof::ContractPrice);
            while (!Ppo->EoforEmpty()) {
                const double e = Ppo->TFldValue(ppof::OptionExpDate).AsDouble();
                const Currency c = Money(*Ppo, ppof::ContractPrice);
                if ((e == expiry || e == 0) && (c == contract || c.IsZero())) break;
                Ppo->Next();
            }
        }
        // Also reached when the option search ran past the last row, so a different contract gets
        // its own row instead of being merged.
        if (Ppo->EoforEmpty()) InsertRow(symbol, static_cast<std::uint8_t>(rtype));
        Ppo->InitFromBasePos(base, ShortAcctg);
        PostRow(*Ppo);
        if (SameText(symbol, kCash)) CashRowSeen = true;
        // Each pushed filter must be popped before the next base row; a filter left behind would
        // hide the other rows from all later steps.
        Ppo->PopFilter(false);
    }
}

// Names the cash row a transaction settles in. Anything without a usable foreign currency goes to
// the base cash, and so do BFC and SFC.
std::string TPositionRebuild::CashOnlySymbol(TPTRrec& tr, TacNum tac) {
    const std::string symbol = Text(tr, ptrf::Symbol);
    const std::string currency = Text(tr, ptrf::TransCurrency);
    if (Trim(symbol).empty() || SameText(symbol, kCash) || !FornCash || IsOneOf(tac, {"BFC", "SFC"}) ||
        SameText(currency, BaseCurrency))
        return kCash;
    // The currency on the transaction has priority; the one derived from the symbol is only the
    // fallback.
    const std::string candidate =
        !currency.empty() ? currency : Ops.GetCurrencyFromSymbol(BaseCurrency, symbol, Acct);
    // With base currency USD, a EUR transaction goes to the EUR row only if the record counts as
    // foreign only; otherwise it goes to the base cash.
    if (!candidate.empty() && !SameText(candidate, BaseCurrency) && tr.ForeignOnlyTransaction(tac, FornCash))
        return candidate;
    return kCash;
}

// Starts from the currency of the security, lets the transaction's own currency override it, and
// falls back to the base cash for the base currency.
std::string TPositionRebuild::GeneralCashSymbol(TPTRrec& tr, TacNum tac, const std::string& symbol,
                                                const std::string& secCash) {
    std::string cash = secCash;
    const std::string currency = Text(tr, ptrf::TransCurrency);
    if (FornCash && !Trim(currency).empty() && !IsOneOf(tac, {"BFC", "SFC"}))
        cash = SameText(currency, BaseCurrency) ? std::string(kCash) : currency;
    if (SameText(cash, kCash) || SameText(cash, BaseCurrency)) return kCash;
    // Here the currency is the thing being traded. Its own row is booked as a position by
    // ReplayGeneral, so the opposite side must go to the base cash; returning the currency would
    // book both sides in one row.
    if (SameText(symbol, cash) &&
        IsOneOf(tac, {"BUY", "SLL", "BYC", "SLS", "BOP", "SOP", "BFC", "SFC", "DFC", "WFC", "MAT"}))
        return kCash;
    return cash;
}

// Books the transaction's cash into the row of cashSymbol (and of its trust account id), adding the
// row when the date has none.
void TPositionRebuild::CumCash(TPTRrec& tr, const std::string& cashSymbol) {
    std::string filter = Equal(ppof::Symbol, cashSymbol);
    const std::string acctId = Text(tr, ptrf::AcctID);
    if (TrustAcctg && !Trim(acctId).empty()) filter += kAnd + Equal(ppof::AcctID, acctId);
    // Must be popped on leaving; in between, the cursor stays on the row that was found or has
    // just been added.
    Ppo->PushFilter(filter);
    Ppo->FsFirst();
    if (Ppo->EoforEmpty()) {
        InsertRow(cashSymbol, SameText(cashSymbol, kCash) ? 10 : 15);
    } else {
        Trace(1, "  " + cashSymbol + " PPOrec found: " + Text(*Ppo, ppof::Symbol) + " " +
                     FormatUserDate(Day(*Ppo, ppof::Date)) + " " + FloatToStr(Qty(*Ppo)));
    }
    Ppo->CumTrnRecCash(tr, FornCash, TrustAcctg);
    PostRow(*Ppo);
    Ppo->PopFilter(false);
}

// Rebuilds one cash or currency row by reading the transactions of all symbols and keeping those
// that settle in it.
void TPositionRebuild::ReplayCashOnly() {
    Trace(1, "  ObjSymbolIsCurrency " + Sym);
    TDateTime from = FromDate, to = ValDate_;
    do {
        // From 1 January 2020 to 1 July 2022 the ranges end on 1 January 2021, 1 January 2022 and
        // 1 July 2022. The last one has 181 days left and goes straight to the rebuilt date.
        to = ValDate_ - from > kCashOnlyChunkDays ? IncMonth(from, 12) : ValDate_;
        Trace(1, "  RecalcPPOrecsForAcctAndDate #1 PTRrecs FromDate=" + FormatUserDate(from) +
                     " ToDate=" + FormatUserDate(to));
        Ops.Progress(rebuildtext::CashChunkFetch(Acct));
        auto trs = RecAs<TPTRrec>(Ops.GetPTRRecsForDateRange(Acct, "*", TacSet(), from, to, "*"));
        Ops.Progress(rebuildtext::CashChunkFetched());
        // The next range starts on the day this one ended, so the fetch must leave out its first
        // day; otherwise the cash of that day would be booked twice.
        from = to;
        for (trs->FsFirst(); !trs->EoforEmpty(); trs->Next()) {
            const TacNum tac = trs->TacVal(ptrf::TAC);
            // Transactions that do not move plain cash matter only if they are in this very
            // symbol.
            if (!IsTacSimpleCash(tac) && !SameText(Text(*trs, ptrf::Symbol), Sym)) continue;
            const std::string cash = CashOnlySymbol(*trs, tac);
            if (SameText(cash, Sym)) CumCash(*trs, cash);
        }
    } while (to < ValDate_);
}

// Lists the symbols with transactions since the base, then replays them one by one: first the flow
// totals, then the security's own row, then the cash. For one symbol only its own row is touched,
// and the flows come from the comparison.
void TPositionRebuild::ReplayGeneral() {
    Trace(1, "  RecalcPPOrecsForAcctAndDate #2");
    Ops.Progress(rebuildtext::ReplayStart(Acct));
    auto symbols = Ops.GetPTRRecsForDateRange(Acct, AllHoldings() ? "*" : Sym, TacSet(), BaseDate, ValDate_,
                                              "PTR_Symbol", -1, nullptr, true);
    Ops.Progress(rebuildtext::ReplaySymbolsFetched());
    std::set<std::string> handled;  // upper case
    const std::string lastBaseDate = FormatUserDate(BaseDate);
    for (symbols->FsFirst(); !symbols->EoforEmpty(); symbols->Next()) {
        const std::string symbol = Trim(Text(*symbols, ptrf::Symbol));
        // The same symbol in another case is skipped, since replaying it again would double its
        // shares.
        if (!handled.insert(UpperCase(symbol)).second) continue;
        std::string secCash = kCash;
        bool symIsCurrency = false;
        if (!symbol.empty() && !SameText(symbol, kCash) && FornCash) {
            const std::string currency = Ops.GetCurrencyFromSymbol(BaseCurrency, symbol, Acct);
            if (!currency.empty() && !SameText(currency, BaseCurrency)) {
                // The default cash side for this symbol. If the symbol is the currency itself, its
                // position row must be of type 15 and not a security row.
                secCash = currency;
                symIsCurrency = SameText(symbol, currency);
            }
        }
        Trace(1, "  RecalcPPOrecsForAcctAndDate #3: " + lastBaseDate + " " + symbol);
        // Transactions without a symbol need an explicit condition on the empty field; the branch
        // keeps them from being read as a request for some symbol.
        auto trs = RecAs<TPTRrec>(
            symbol.empty()
                ? Ops.GetPTRRecsForDateRange(Acct, "*", TacSet(), FromDate, ValDate_, "*", -1,
                                             std::make_unique<TWhereFldListObj>("PTR_Symbol", ftString, "=", ""))
                : Ops.GetPTRRecsForDateRange(Acct, symbol, TacSet(), FromDate, ValDate_, "*"));
        PauseMs(1);
        for (trs->FsFirst(); !trs->EoforEmpty(); trs->Next()) {
            TPTRrec& tr = *trs;
            const TacNum tac = tr.TacVal(ptrf::TAC);
            const Currency amount = Money(tr, ptrf::Amount);
            if (AllHoldings()) {
                // Transfers between sub-accounts are no flows, except into or out of the cash.
                const bool pairedTransfer = IsOneOf(tac, {"RCV", "DLV"}) &&
                                            tr.TFldValue(ptrf::IsinDLVRCVPair).AsBoolean() &&
                                            !SameText(symbol, kCash);
                if (!pairedTransfer) {
                    const int sign = GetTacAmtSignFactor(tac, amount);
                    // The factor brings the sign and the amount only its size, so a deposit stored
                    // with either sign is counted by its kind. Paid expenses are not counted as
                    // withdrawals.
                    if (IsTacDeposit(tac)) DeltaAddns += amount.Abs() * static_cast<std::int64_t>(sign);
                    else if (IsTacWithdrawal(tac) && !IsTacExpensePaid(tac))
                        DeltaRemovals += amount.Abs() * static_cast<std::int64_t>(sign);
                }
                // Only the negative side counts, stored as a positive number: an amount of -35
                // adds 35 to the margin interest.
                if (tac == TacFromCode("IOB") && amount < Currency()) DeltaMrgnInt += amount.Abs();
                // Signed: a tax credit lowers the period's taxes.
                DeltaEstTax += Money(tr, ptrf::EstTaxes);
            }
            if (!symbol.empty() && !SameText(symbol, kCash)) {
                // Always false without short accounting and for currencies, so these are kept in a
                // single row per remaining dimension.
                const bool isShort =
                    ShortAcctg && !symIsCurrency &&
                    IsShortTransaction(rt::PTR, tac, tr.GetCtrlBit(kPtrBitForeignCash),
                                       tr.TFldValue(ptrf::Lot).AsInteger() == kLotReversal,
                                       tr.TFldValue(ptrf::IsShort).AsBoolean(), amount,
                                       tr.TFldValue(ptrf::Quantity).AsDouble());
                Ppo->PushFilter(Equal(ppof::Symbol, symbol));
                bool found = false;
                for (Ppo->FsFirst(); !Ppo->EoforEmpty(); Ppo->Next()) {
                    if (Day(*Ppo, ppof::Date) != ValDate_) break;
                    // A currency may only be added to a row of type 15, even if a row of another
                    // type has the same symbol and dimensions.
                    if (Ppo->MatchingTrnRec(&tr, AcctIdActive, CashMarginActive, StrategyActive, ShortAcctg, isShort) &&
                        (!symIsCurrency || RType(*Ppo) == 15)) {
                        found = true;
                        break;
                    }
                }
                if (!found) {
                    // The row is posted before the transaction is added, so both ways reach the
                    // next step with a stored current row.
                    InsertRow(symbol, symIsCurrency ? 15 : 20);
                    if (isShort) Ppo->SeTFld(ppof::ShortLong, Variant("S"));
                    PostRow(*Ppo);
                }
                Ppo->CumTrnRecSharesAndCost(tr, tac, symIsCurrency, isShort);
                // Distinguishes an amount that was not entered from a real zero; Run passes the
                // mark to the valuation.
                if (IsTacHasAmount(tac) && tr.TFldValue(ptrf::Amount).IsNull()) AmountMissing = true;
                PostRow(*Ppo);
                Ppo->PopFilter(false);
            }
            // A transaction in a security can move cash as well, so it may be booked twice on
            // purpose: once in its own row above and once here.
            if (AllHoldings() && (IsTacSimpleCash(tac) || SameText(symbol, kCash)))
                CumCash(tr, GeneralCashSymbol(tr, tac, symbol, secCash));
        }
    }
    Ops.Progress(rebuildtext::ReplayDone(Acct));
}

void TPositionRebuild::CompleteRows() {
    Trace(1, "  Fix Missing Pricing, etc");
    const TDateTime today = TodayDate();
    ForEachRecRow(*Ppo, true, [&] {
        TPPOrec& r = *Ppo;
        const TDateTime rowDate = Day(r, ppof::Date);
        // Cash has a price, rate and factor of 1 and costs what it is worth. A position of
        // 1,000.004 becomes 1,000.00, and with 2.50 accrued the value is 1,002.50 while the cost
        // stays 1,000.00.
        if (RType(r) == 10) {
            r.FsEdit();
            for (int fld : {ppof::MktPrice, ppof::XRate, ppof::PriceFactor}) r.SeTFld(fld, Variant(1.0));
            const double position = RoundVariantTo(Qty(r), 2);
            r.SeTFld(ppof::Position, Variant(position));
            const Currency value = Money(r, ppof::Accrued) + Currency::FromDouble(position);
            r.SeTFld(ppof::Value, Variant(value));
            r.SeTFld(ppof::LocValue, Variant(value));
            r.SeTFld(ppof::Cost, Variant(Currency::FromDouble(position)));
            r.SeTFld(ppof::LocCost, Variant(Currency::FromDouble(position)));
            r.SeTFld(ppof::SortType, Variant("*"));
            PostRow(r);
            if (ValueAccruals) r.ComputeAccrued();
            return;
        }
        // An empty row needs no price. It stays for the comparison and is left for
        // DeleteZeroedRecords afterwards.
        if (Qty(r) == 0 && !r.GetCtrlBit(kPpoBitAccruing) && !r.GetCtrlBit(kPpoBitAccrualBalance)) return;

        const Variant price = r.TFldValue(ppof::MktPrice);
        if (price.IsNull() || price.AsDouble() == 0) {
            const std::string symbol = Text(r, ppof::Symbol);
            // Takes the first old row of the symbol with a price above zero. Strategy or
            // sub-account do not matter here, because only the symbol is compared.
            for (const TPPOdata& old : Saved) {
                if (!SameText(old.Symbol, symbol) || old.MktPrice <= 0) continue;
                r.FsEdit();
                r.SeTFld(ppof::MktPrice, Variant(old.MktPrice));
                r.SeTFld(ppof::XRate, Variant(old.Xrate));
                r.SeTFld(ppof::StalePriceDays, Variant(old.StalePriceDays));
                if (old.ProgCtrlBits & (1 << kPpoBitIntraday)) {
                    // An intraday price holds only for today.
                    if (rowDate == today) {
                        r.SetCtrlBit(kPpoBitIntraday, true);
                    } else {
                        r.SetCtrlBit(kPpoBitIntraday, false);
                        r.SeTFld(ppof::MktPrice, Variant::Null());
                        r.SeTFld(ppof::PriceSource, Variant(""));
                    }
                }
                r.SetCtrlBit(kPpoBitPriceKept, (old.ProgCtrlBits & (1 << kPpoBitPriceKept)) != 0);
                r.SetCtrlBit(kPpoBitPrice12, (old.ProgCtrlBits & (1 << kPpoBitPrice12)) != 0);
                // The old accrual per share is applied to the new quantity: 0.25 on 100 shares
                // gives 25.00 local, and at a rate of 1.10 set just above, 27.50 in the base
                // currency.
                const Currency local = Currency::FromDouble(old.AcrPerShr * Qty(r));
                r.SeTFld(ppof::LocalAccrued, Variant(local));
                r.SeTFld(ppof::Accrued, Variant(local * r.TFldValue(ppof::XRate).AsDouble()));
                r.SeTFld(ppof::PriceSource, Variant(old.PriceSource));
                PostRow(r);
                break;
            }
        }

        const TOptionsType ot = r.GetOptionType();
        const TDateTime expiry = r.TFldValue(ppof::OptionExpDate).AsDate();
        // The option counts as expired from the next business day on. With an expiry on Friday and
        // no holiday, a Saturday row keeps it and a Monday row closes it.
        if ((ot == opt_PutOption || ot == opt_CallOption) && expiry > 0 && expiry > rowDate - kExpiryLookBackDays &&
            rowDate >= NextBusinessDay(expiry)) {
            E.InsertOptionExpireTransaction(Acct, r);
            // The expiry transaction was added after the replay, so this rebuild has not seen it;
            // the position must be closed by hand to agree with it.
            r.SeTFld(ppof::Position, Variant(0.0));
            PostRow(r);
        }
        if (RType(r) == 15) r.SeTFld(ppof::Position, Variant(RoundVariantTo(Qty(r), 2)));

        const Variant xrate = r.TFldValue(ppof::XRate);
        // A foreign security at exactly 1.0 is treated like one without a rate, and its prices are
        // then allowed to be replaced.
        const bool overridePrices =
            xrate.IsNull() || (r.GetCtrlBit(kPpoBitForeignSecurity) && xrate.AsDouble() == 1.0);
        r.ComputeValues(overridePrices, StaleOk, Dnload, rowDate < today);
        PostRow(r);
        MissingPrice = MissingPrice || r.IsMissingPrice();
        // An intraday price marks the result only when today itself is rebuilt.
        if (today == ValDate_) IntradayPrice = IntradayPrice || r.GetCtrlBit(kPpoBitIntraday);
        StalePrice = StalePrice || r.TFldValue(ppof::StalePriceDays).AsInteger() > 0;
    });
}

// Pairs each rebuilt row with its snapshot and turns the snapshot into the change. It must run
// while zeroed rows still exist, otherwise closed positions would not be compared.
void TPositionRebuild::CompareWithSaved() {
    Trace(1, "  Compute Changes & Update PVLrecs");
    Ops.Progress(rebuildtext::CompareChanges());
    const TDimSwitches dims{AcctIdActive, StrategyActive, CashMarginActive, ShortAcctg};
    const bool single = !AllHoldings();
    for (Ppo->FsFirst(); !Ppo->EoforEmpty(); Ppo->Next()) {
        TPPOrec& r = *Ppo;
        const std::string symbol = Text(r, ppof::Symbol);
        const int rtype = RType(r);
        std::size_t i = 0;
        // Types 10 to 15 are matched by symbol alone; other rows must agree in the active
        // dimensions as well. The index ends at the size of the list if nothing matches.
        while (i < Saved.size() &&
               !(SameText(Saved[i].Symbol, symbol) && ((rtype >= 10 && rtype <= 15) || dims.Match(r, Saved[i]))))
            ++i;
        const double position = Qty(r);
        const Currency locCost = Money(r, ppof::LocCost), cost = Money(r, ppof::Cost);
        const Currency adds = Money(r, ppof::CumAdditions), removals = Money(r, ppof::CumRemovals);
        const Currency value = Money(r, ppof::Value);
        if (i < Saved.size()) {
            TPPOdata& d = Saved[i];
            // New minus old: 100 shares before and 150 now leave 50, the amount each later date
            // must receive.
            d.Position = position - d.Position;
            d.LocCost = locCost - d.LocCost;
            d.Cost = cost - d.Cost;
            d.CumAdditions = adds - d.CumAdditions;
            d.CumRemovals = removals - d.CumRemovals;
            d.Value = value - d.Value;
            SavedIsChange[i] = true;
            // Summed: the symbol's rows of several sub-accounts can all change, and the later dates
            // take every one of those changes.
            if (single) {
                DeltaLocCost += d.LocCost;
                DeltaCost += d.Cost;
                DeltaAddns += d.CumAdditions;
                DeltaRemovals += d.CumRemovals;
                DeltaValue += d.Value;
            }
            Changed = Changed || d.HasNonZeroData();
        } else {
            // A row without an old counterpart is a change in full, so it is stored as it stands.
            Saved.emplace_back(&r);
            SavedIsChange.push_back(true);
            Changed = true;
            if (single) {
                DeltaLocCost += locCost;
                DeltaCost += cost;
                DeltaAddns += adds;
                DeltaRemovals += removals;
                DeltaValue += value;
            }
        }
        // A full rebuild only needs to know that something differs and stops there. The remaining
        // snapshots are then not changes, which is fine because only a single symbol uses them
        // later.
        if (!single && Changed) break;
    }
}

// For one symbol the stored valuation is adjusted by differences; for all holdings it is summed
// again from the rows.
void TPositionRebuild::UpdateValuation() {
    TPVLrec& v = *Pvl;
    if (!AllHoldings()) {
        auto prior = Ops.GetLatestPVLrecPriorToDate(Acct, ValDate_, ByteSet(), "PVL_Date");
        // Interest and taxes belong to the period since the previous valuation, and to the base
        // date if there is none.
        const TDateTime from = prior && prior->IsOnRecord() ? Day(*prior, pvlf::Date) : BaseDate;
        Trace(1, "  RecalcPPOrecsForAcctAndDate #4");
        auto trs = Ops.GetPTRRecsForDateRange(Acct, "*", TacSet(), from, ValDate_,
                                              "PTR_Sequence,PTR_Date,PTR_TAC,PTR_Amount,PTR_EstTaxes");
        const TacNum iob = TacFromCode("IOB");
        Currency marginInterest, estTaxes;
        for (trs->FsFirst(); !trs->EoforEmpty(); trs->Next()) {
            const Currency amount = Money(*trs, ptrf::Amount);
            if (trs->TacVal(ptrf::TAC) == iob && amount < Currency()) marginInterest += amount.Abs();
            estTaxes += Money(*trs, ptrf::EstTaxes);
        }
        // The sum covers all symbols, so only its difference from the stored figure may be passed
        // on: 35 found and 20 stored gives 15.
        DeltaMrgnInt = marginInterest - Money(v, pvlf::MarginInterest);
        DeltaEstTax = estTaxes - Money(v, pvlf::PeriodEstTaxes);
        DeltaCash = SymIsCash() ? DeltaValue : Currency();
        // The other holdings were not looked at, so a mark they caused must stay.
        MissingPrice = MissingPrice || v.TFldValue(pvlf::MissingPrices).AsBoolean();
        IntradayPrice = IntradayPrice || v.TFldValue(pvlf::ValuationOnly).AsBoolean();
        StalePrice = StalePrice || v.GetCtrlBit(kPvlBitStale);
        const double navShares = v.TFldValue(pvlf::NAVShares).AsDouble();
        Save(*Ppo);
        v.UpdatePVLrecForPPOchange(DeltaValue, DeltaCost, DeltaCash, DeltaEstTax, DeltaMrgnInt, DeltaAddns,
                                   DeltaRemovals, DeltaMrgnAvail, MissingPrice, IntradayPrice, StalePrice,
                                   kCallingName);
        Changed = Changed || !DeltaValue.IsZero() || !DeltaCost.IsZero() || !DeltaLocCost.IsZero() ||
                  !DeltaAddns.IsZero() || !DeltaRemovals.IsZero() || !DeltaMrgnInt.IsZero() ||
                  !DeltaEstTax.IsZero() || v.TFldValue(pvlf::NAVShares).AsDouble() != navShares;
        return;
    }
    v.FsEdit();
    v.SeTFld(pvlf::CumAdditions, Variant(Money(v, pvlf::CumAdditions) + DeltaAddns));
    v.SeTFld(pvlf::CumRemovals, Variant(Money(v, pvlf::CumRemovals) + DeltaRemovals));
    if (Money(v, pvlf::MarginInterest) != DeltaMrgnInt) {
        v.SeTFld(pvlf::MarginInterest, Variant(DeltaMrgnInt));
        Changed = true;
    }
    if (Money(v, pvlf::PeriodEstTaxes) != DeltaEstTax) {
        v.SeTFld(pvlf::PeriodEstTaxes, Variant(DeltaEstTax));
        Changed = true;
    }
    PostRow(v);
    // Read before the rows are summed, so that a valuation that only differs in its shares is
    // still reported as changed.
    const double navShares = v.TFldValue(pvlf::NAVShares).AsDouble();
    Changed = Changed || !DeltaValue.IsZero() || !DeltaAddns.IsZero() || !DeltaRemovals.IsZero() ||
              !DeltaCost.IsZero() || !DeltaLocCost.IsZero();
    v.SumPVLrecFromPPOrecs(Ppo.get(), kCallingName, false);
    Changed = Changed || v.TFldValue(pvlf::NAVShares).AsDouble() != navShares;
    Save(*Ppo);
}

// Applies the symbol's changes to each later valued date instead of rebuilding those dates. Rows
// are adjusted and valued again with the price of their own date, then the valuation gets the
// difference.
void TPositionRebuild::FixupLaterDates() {
    Trace(1, "  " + Sym + ", Single Symbol, fixup downstream PPO/PVL recs ");
    const TDateTime today = TodayDate();
    // A stored row the rebuild no longer has counts as its removal.
    for (std::size_t i = 0; i < Saved.size(); ++i) {
        // Afterwards each entry is a change: new minus old from the comparison, or minus old for a
        // row that has gone.
        if (SavedIsChange[i]) continue;
        TPPOdata& d = Saved[i];
        d.Position = -d.Position;
        d.LocCost = -d.LocCost;
        d.Cost = -d.Cost;
        d.CumAdditions = -d.CumAdditions;
        d.CumRemovals = -d.CumRemovals;
        d.Value = -d.Value;
        d.AcrPerShr = 0;
        d.TransAccrual = Currency();
    }
    const TDimSwitches dims{AcctIdActive, StrategyActive, CashMarginActive, ShortAcctg};
    auto later = RecAs<TPVLrec>(Ops.GetPVLrecsForDateRange(Acct, ValDate_ + 1, today + kLaterHorizonDays, "*"));
    int n = 0;
    for (later->FsFirst(); !later->EoforEmpty(); later->Next()) {
        if (++n % 10 == 0) PauseMs(1);
        const TDateTime date = Day(*later, pvlf::Date);
        // Measured for each date, since the same change in shares has a different value at each
        // date's price; cost and flows are the same on all dates.
        Currency deltaValue;
        auto rows = RowsOf(date);
        TPPOrec& r = *rows;
        for (const TPPOdata& d : Saved) {
            // The cash selection can contain snapshots of other symbols, which are not carried on.
            if (!SameText(d.Symbol, Sym)) continue;
            bool found = false;
            for (r.FsFirst(); !r.EoforEmpty(); r.Next()) {
                if (SameText(Text(r, ppof::Symbol), d.Symbol) &&
                    (CashOnly || RType(r) <= 12 || SymIsCash() || dims.Match(r, d))) {
                    found = true;
                    break;
                }
            }
            if (found) {
                r.FsEdit();
            } else {
                // The later date has no such row yet, so it is built from the change, including
                // the price and rate of the rebuilt date as a start.
                r.FsAppend();
                r.SeTFld(ppof::ProgCtrlBits, Variant(d.ProgCtrlBits));
                r.SeTFld(ppof::PriceSource, Variant(d.PriceSource));
                r.SeTFld(ppof::PriceFactor, Variant(d.PriceFactor));
                r.InitializeNotNullFlds(Acct, date, d.Symbol, d.PosRtype);
                r.SeTFld(ppof::AcctID, Variant(d.AcctId));
                r.SeTFld(ppof::Strategy, Variant(d.Strategy));
                if (!d.CashMargin.empty()) r.SeTFld(ppof::CashMargin, Variant(d.CashMargin));
                r.SeTFld(ppof::ShortLong, Variant(d.LongShort));
                r.SeTFld(ppof::MktPrice, Variant(d.MktPrice));
                r.SeTFld(ppof::XRate, Variant(d.Xrate));
                r.SeTFld(ppof::StalePriceDays, Variant(d.StalePriceDays));
                // An intraday price is valid only for today, so the mark is not copied to another
                // date.
                r.SetCtrlBit(kPpoBitIntraday, (d.ProgCtrlBits & (1 << kPpoBitIntraday)) != 0 && date == today);
                r.SetCtrlBit(kPpoBitPriceKept, (d.ProgCtrlBits & (1 << kPpoBitPriceKept)) != 0);
                r.SetCtrlBit(kPpoBitPrice12, (d.ProgCtrlBits & (1 << kPpoBitPrice12)) != 0);
            }
            r.SeTFld(ppof::Position, Variant(Qty(r) + d.Position));
            for (auto [fld, delta] : {std::pair{ppof::LocCost, d.LocCost}, std::pair{ppof::Cost, d.Cost},
                                      std::pair{ppof::CumAdditions, d.CumAdditions},
                                      std::pair{ppof::CumRemovals, d.CumRemovals}})
                r.SeTFld(fld, Variant(Money(r, fld) + delta));
            // A transaction accrual of at least a cent is taken as it is; below that, the accrual
            // is the new quantity times the rate per share.
            const Currency local = d.TransAccrual.Abs() < Currency::FromDouble(0.01)
                                       ? Currency::FromDouble(Qty(r) * d.AcrPerShr)
                                       : d.TransAccrual;
            r.SeTFld(ppof::LocalAccrued, Variant(local));
            r.SeTFld(ppof::Accrued, Variant(local * r.TFldValue(ppof::XRate).AsDouble()));
            // Taken off before valuing and added back after it. A row going from 120 to 170 shares
            // at 20 gives -2,400 + 3,400 = 1,000.
            deltaValue -= Money(r, ppof::Value);
            PostRow(r);
            r.ComputeValues(false, false, Dnload, date < today);
            PostRow(r);
            deltaValue += Money(r, ppof::Value);
            // The row is up to date now, and the changes just posted must not leave it marked for
            // a rebuild.
            r.SetCtrlBit(kPpoBitPerturbed, false);
            r.SetCtrlBit(kPpoBitPerturbedLow, false);
            PostRow(r);
        }
        r.DeleteZeroedRecords();
        Save(r);
        // Interest and taxes are passed as zero because they belong to the period of the rebuilt
        // date and do not run on.
        later->UpdatePVLrecForPPOchange(deltaValue, DeltaCost, DeltaCash, Currency(), Currency(), DeltaAddns,
                                        DeltaRemovals, DeltaMrgnAvail, MissingPrice, IntradayPrice, StalePrice,
                                        kCallingName);
        Changed = Changed || !deltaValue.IsZero() || !DeltaCost.IsZero() || !DeltaCash.IsZero();
    }
    // The rows are stored date by date, the valuations together once all dates are done.
    Save(*later);
}

}  // namespace

// Runs one rebuild object for the call. The two base sets go in and out: a chained full rebuild
// takes them as its start and leaves its own results in them, so successive calls must go forward
// in time.
bool TEnginePFXcalcs::RecalcPPOrecsForAcctAndDate(std::string_view AcctNum, bool ChainBaseSets, TDateTime ValDate,
                                                  std::unique_ptr<TPPOrec>& BasePPOrecs,
                                                  std::unique_ptr<TPVLrec>& BasePVLrecs, TDnloadType& DnloadType,
                                                  std::string_view Symbol, bool ForceRecalc, bool StalePriceOk) {
    TPositionRebuild rebuild(*this, AcctNum, DnloadType, Symbol, StalePriceOk);
    return rebuild.Run(ChainBaseSets, ValDate, BasePPOrecs, BasePVLrecs, ForceRecalc);
}

}  // namespace qv
