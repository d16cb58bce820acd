/*
 * Runs the batch valuation of client accounts, the month-end freeze and the deletion of stored
 * valuations. A run settles its batch date and accounts, then either reprices positions,
 * re-initialises the records of given symbols, or has the engine value the accounts and afterwards
 * reprices where the settings ask for it, submits a freeze job on freeze dates and purges.
 * Repricing goes from positions to valuations: the account days whose value moved are collected
 * and their valuations summed again. Edited and deleted rows are written back together by
 * UpdateBatch.
 */
#include "batch/fsv_BchVals.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PPOrec_util.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_PVLrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"
#include "service/AuJobSub.h"

namespace qv {
namespace bchvals_detail {

constexpr std::uint8_t kADT = 3, kPPO = 14;
// How far past today the repricing and the re-initialisation reach (dated rows of future trades).
constexpr int kDaysAhead = 93;
// Benchmark indices are priced only for batch dates this close to today.
constexpr int kBenchmarkDays = 31;
constexpr std::int64_t kFreezeSubmitPauseMs = 100;
// A position whose value moves by less than a cent does not make its valuation stale.
constexpr std::int64_t kValueMoveRaw = 100;
// The top of the one-byte counter in which stale days are kept.
constexpr int kMaxStaleDays = 255;

std::string Today() { return FormatUserDate(Date()); }

// The stored tax option, an ordinal the enumeration lacks reading as its first value.
TRecomputeTaxes RecomputeTaxesOf(std::int32_t value) {
    return value >= 0 && value <= static_cast<std::int32_t>(TRecomputeTaxes::tc_NoTaxCalc)
               ? static_cast<TRecomputeTaxes>(value)
               : TRecomputeTaxes::tc_RecalcMissingTaxes;
}

// Takes the day of the month off the date: April 10 less 10 days is March 31. The last day of a
// month steps back too, April 30 also giving March 31.
TDateTime EndOfPreviousMonth(TDateTime d) { return std::trunc(d) - DayOf(d); }
TDateTime EndOfPreviousYear(TDateTime d) { return EncodeDate(YearOf(d) - 1, 12, 31); }

// The second test lets a run on the last weekday count when the month ends on a weekend: in June
// 2024 Friday the 28th as well as Sunday the 30th.
bool IsFreezeDate(TDateTime d) { return IsMonthEnd(d) || IsOnOrAfterLastBusinessDay(d); }

// Carries a stale-day count forward from one date to another. The stored count is first held to 0
// to 255, since a bare cast to one byte would wrap: 300 would become 44 instead of 255, and -1
// would become 255 instead of 0.
std::uint8_t StaleDaysAdvanced(const Variant& staleDays, TDateTime from, TDateTime to) {
    const std::int64_t base = staleDays.AsInteger();
    const auto start = static_cast<std::uint8_t>(base < 0 ? 0 : base > kMaxStaleDays ? kMaxStaleDays : base);
    return BusinessDaysBetween(start, from, to);
}

// The last position priced anew in the repricing; rows of the same symbol and date copy its price.
struct PricedRow {
    // False until the first row has been priced, so that the blank symbol and date 0 below are not
    // taken for a price.
    bool Valid = false;
    // Currency is the base currency of the account whose row was priced, not that of the security.
    std::string Source, Symbol, Currency;
    TDateTime Date = 0;
    Variant Price, Factor, XRate;
    std::uint8_t StaleDays = 0;
    bool ZeroValue = false;
};

std::string Column(int fldId) { return std::string(FieldNameById(kPPO, fldId)); }

}  // namespace bchvals_detail

// ---- the batch valuation

void TBatchOrvandelBatchValuations::SetBatchDlgParams(const Variant& BatchParams) {
    TBatchOperation::SetBatchDlgParams(BatchParams);
    // Both bounds are tested because a variant array need not start at 0; one running from 0 to 1
    // has no element 2 and is refused.
    if (!BatchParams.IsArray() || BatchParams.ArrayLowBound() > 2 || BatchParams.ArrayHighBound() < 2)
        throw Exception("The batch valuation's dialog parameters hold no effective date (element 2); "
                        "send the array with the date in element 2.");
    EffectiveDate = std::trunc(BatchParams.ArrayGet(2).AsDate());
    StartDate = EffectiveDate;
}

void TBatchOrvandelBatchValuations::AddPublished(TPublishedView& View) {
    TBatchOperation::AddPublished(View);
    View.push_back({"CheckSkipDupTrnsStr", [this] { return PublishedBool(CheckSkipDupTrns); }, {}});
}

// OffsetDays applies to an effective date alone; a run that works from StartDate gets no offset.
// April 10 with an offset of -1 gives April 9.
TDateTime TBatchOrvandelBatchValuations::BatchDate() const {
    return std::trunc(EffectiveDate > 0 ? EffectiveDate + OffsetDays : StartDate);
}

// Drives one run, with SymbolFixupType choosing the path: 1 just reprices, 2 just re-initialises
// the listed symbols, and other values go through the full valuation. An empty SelAcctList is
// filled in place with the accounts the wildcard look-up returns.
void TBatchOrvandelBatchValuations::RunBatchOperations(StringList& SelAcctList) {
    using namespace bchvals_detail;
    const TDateTime batch = BatchDate();
    // Symbols given as comma text are the list the run works on.
    if (!FixupSymbols.empty()) FixupSymbList.SetCommaText(FixupSymbols);

    if (SelAcctList.Count() == 0) {
        auto accounts = FsvOps().GetADTrecs("*", BuildSelectFieldList(kADT, ByteSet{adtf::ClientAccountNumber}, false));
        if (accounts)
            for (accounts->FsFirst(); !accounts->EoforEmpty(); accounts->Next())
                SelAcctList.Add(accounts->TFldText(adtf::ClientAccountNumber));
    }
    if (SelAcctList.Count() == 0) {
        Progress("No Accounts Selected");
        return;
    }
    ReportSkippedAccounts(SelAcctList, batch);

    if (SymbolFixupType == 1) {
        Reprice(SelAcctList, batch);
        return;
    }
    if (SymbolFixupType == 2) {
        ReinitPFRecordsForSymbols(batch, SelAcctList, FixupSymbList);
        return;
    }

    StringList dates;
    dates.Add(DateToSerialStr(batch));
    // A second date is valued when EndDate falls after the batch date; an EndDate of 0 adds none.
    if (std::trunc(EndDate) > batch) dates.Add(DateToSerialStr(std::trunc(EndDate)));
    const std::string count = std::to_string(SelAcctList.Count());
    Progress("Executing Batch Valuations for " + count + " Accounts. Reconcile=" + PublishedBool(Reconcile) +
             " Download=" + std::string(DnloadTypeText[static_cast<std::size_t>(DnloadType)]));
    TPFXcalcs* engine = FsvOps().PFXcalcs();
    if (!engine) throw Exception("The batch valuation has no valuation engine; the service cannot value accounts.");
    engine->AddOrRecalcPVLrecsForDates(SelAcctList, dates, ForceRecalc, DnloadType, CarryOverPriorPricesOk,
                                       XferFromBlotter, RemoveDups, RecomputeTaxesOf(RecomputeTaxes), Reconcile,
                                       BondAmortSpec, MultiValDateSpecs, CheckSkipDupTrns);
    // The difference is negative for a batch date in the future, so such dates pass as well; a
    // date 32 days back does not.
    if (Date() - batch <= kBenchmarkDays)
        FsvOps().PriceBenchMarkIndices(SelAcctList.CommaText(), batch, TDnloadType::DnloadIfNeeded, kBenchmarkDays);
    if (DnloadType == TDnloadType::DnloadIfNeeded || DnloadType == TDnloadType::AlwaysDownload ||
        CarryOverPriorPricesOk) {
        // Clearing the list makes Reprice fall back to the wildcard, which for a batch date up to
        // today touches just the rows without a price or with an intraday one.
        FixupSymbList.Clear();
        Reprice(SelAcctList, batch);
    }
    Progress("Batch Valuations Done. Batch Date=" + FormatUserDate(batch));
    // The freeze is submitted before the purge, and a submission that fails throws, so nothing is
    // purged in that case.
    if (IsFreezeDate(batch)) SubmitFreezeJob(SelAcctList, batch);
    Purge(SelAcctList, batch);
}

// Closed and no-batch accounts are only reported: the engine skips them itself.
void TBatchOrvandelBatchValuations::ReportSkippedAccounts(const StringList& Accounts, TDateTime Batch) {
    auto rows = FsvOps().GetADTrecs(
        Accounts.CommaText(),
        BuildSelectFieldList(bchvals_detail::kADT, ByteSet{adtf::ClientAccountNumber, adtf::DateClosed, adtf::NoBatch},
                             false));
    if (!rows) return;
    for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
        const TDateTime closed = rows->TFldValue(adtf::DateClosed).AsDate();
        // A closing date of 0 means none and must not count as closed long ago. An account closed
        // on the batch date itself is not reported as closed.
        if ((closed > 0 && closed < Batch) || rows->TFldValue(adtf::NoBatch).AsBoolean())
            Progress("Skipping Acct#" + rows->TFldText(adtf::ClientAccountNumber) +
                     " due to DateClosed=" + FormatUserDate(closed) + " or NoBatch");
    }
}

// Prices positions anew and then brings the affected valuations up to date. Each entry of
// FixupSymbList is fetched from the batch date to 93 days past today, and a row is either priced
// afresh or copies the price of the last row priced. Account days whose value moved go into
// changed, which steers the second pass over the valuations.
void TBatchOrvandelBatchValuations::Reprice(const StringList& Accounts, TDateTime Batch) {
    using namespace bchvals_detail;
    TFsvOps& ops = FsvOps();
    ops.ClearPriceLists();
    StringList changed;
    // Duplicates are dropped by a sorted list alone, so both settings are needed to keep each
    // account day once.
    changed.SetSorted(true);
    changed.SetDuplicates(dupIgnore);
    if (FixupSymbList.Count() == 0) FixupSymbList.Add("*");
    const std::string accts = Accounts.CommaText();
    const TDateTime today = Date();
    const int entries = FixupSymbList.Count();

    // An account's base currency decides whether a copied price may bring its exchange rate along.
    std::map<std::string, std::string, TextLess> currencies;
    if (auto acctRows = ops.GetADTrecs(accts, BuildSelectFieldList(kADT, ByteSet{adtf::ClientAccountNumber,
                                                                                 adtf::BaseCurrency}, false)))
        for (acctRows->FsFirst(); !acctRows->EoforEmpty(); acctRows->Next())
            currencies[acctRows->TFldText(adtf::ClientAccountNumber)] = acctRows->TFldText(adtf::BaseCurrency);
    const auto currencyOf = [&](const std::string& acct) {
        const auto it = currencies.find(acct);
        return it == currencies.end() ? std::string() : it->second;
    };

    // Declared outside the loop over the entries, so the last price and the row count carry on
    // from one symbol entry to the next.
    PricedRow last;
    int n = 0;
    for (int e = 0; e < entries; ++e) {
        const std::string entry = FixupSymbList[e];
        const bool allSymbols = entry == "*";
        Progress("Repricing " + accts + " from " + FormatUserDate(Batch) + " to " + Today() + " Symbol=" + entry);
        auto rows = RecAs<TPPOrec>(
            ops.GetPPOrecsForDateRange(accts, allSymbols ? "" : entry, Batch, today + kDaysAhead, "*"));
        if (!rows) continue;
        // The sort puts rows of one symbol and day next to each other across accounts, which the
        // price copy relies on: with ACME on April 10 in 1001 and 1002, one is priced and the
        // other copies it. In another order the same price could be looked up repeatedly.
        rows->SetSort(Column(ppof::Symbol) + " ASC, " + Column(ppof::Date) + " ASC");
        // The rows are fixed as bookmarks up front, so that edits inside the loop do not decide
        // which row comes next; the total for the progress figure comes from the same list.
        std::vector<Bookmark> order;
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) order.push_back(rows->GetBookmark());
        const int setRows = static_cast<int>(order.size());
        const bool hasPriorPrice = rows->FindField(Column(ppof::PriorPrice)) != nullptr;
        // A wildcard run from a date up to today leaves rows with a firm price alone; a named
        // symbol, or a batch date in the future, reprices each row fetched.
        const bool onlyUnpriced = allSymbols && Batch <= today;

        for (const Bookmark& bm : order) {
            rows->GotoBookmark(bm);
            const TDateTime date = std::trunc(rows->TFldValue(ppof::Date).AsDate());
            // Whole-number division: with one entry of 40 rows, the first row reports 75 / 40 = 1
            // and the eleventh 11 * 75 / 40 = 20. The divisor is not 0, as the loop body needs a
            // row to run.
            if (n % 10 == 0)
                ProcStatusProgress("PercentDone " + FormatUserDate(date),
                                   static_cast<double>((n + 1) * 75 / (setRows * entries)));
            ++n;
            if (onlyUnpriced && !rows->IsMissingPrice() && !rows->IsIntraDayPrice()) continue;

            const std::string acct = rows->TFldText(ppof::ClientAccountNumber);
            const std::string symbol = rows->TFldText(ppof::Symbol);
            // Read before anything changes, as the comparison at the end of the loop needs the
            // value as stored.
            const Currency oldValue = rows->TFldValue(ppof::Value).AsCurrency();
            rows->SetCtrlBit(kPpoBitManualValue, false);
            if (last.Valid && last.Date == date && SameText(last.Symbol, symbol)) {
                rows->FsEdit();
                rows->SeTFld(ppof::MktPrice, last.Price);
                rows->SetCtrlBit(kPpoBitZeroValue, last.ZeroValue);
                if (last.ZeroValue) rows->SetCtrlBit(kPpoBitCashLike, false);
                rows->SeTFld(ppof::PriceFactor, last.Factor);
                // A rate is the account's: another base currency takes its own.
                if (SameText(currencyOf(acct), last.Currency)) {
                    rows->SeTFld(ppof::XRate, last.XRate);
                } else {
                    TDateTime rateDate = 0;
                    rows->SeTFld(ppof::XRate, Variant(ops.GetXrateForAcctDateAndSymbol(
                                                  acct, date, symbol, rateDate,
                                                  rows->TFldValue(ppof::XRate).AsDouble())));
                }
                rows->SeTFld(ppof::PriceSource, Variant(last.Source));
                rows->SeTFld(ppof::StalePriceDays,
                             Variant(static_cast<int>(StaleDaysAdvanced(Variant(static_cast<int>(last.StaleDays)),
                                                                        last.Date, date))));
                rows->FsPost();
                rows->RecalcPPOFldvalues();
            } else {
                rows->FsEdit();
                // The old price is wiped first, so that IsMissingPrice() after ComputeValues tells
                // whether this attempt found one and not whether an earlier price was still there.
                rows->SeTFld(ppof::PriceSource, Variant(std::string()));
                rows->SeTFld(ppof::MktPrice, Variant::Null());
                if (hasPriorPrice) rows->SeTFld(ppof::PriorPrice, Variant::Null());
                rows->SeTFld(ppof::StalePriceDays, Variant(0));
                rows->FsPost();
                // A copy is passed, so the operation's own setting stays the same for the next row
                // whatever the call does with its argument.
                TDnloadType dnload = DnloadType;
                rows->ComputeValues(true, false, dnload, true);
                if (rows->IsMissingPrice() && CarryOverPriorPricesOk) {
                    // Without an earlier position the look-up falls back to the row's own date.
                    auto prior = ops.GetLatestPPOrecsPriorToDate(acct, date, symbol, "*");
                    const TDateTime priorDate =
                        prior && prior->IsOnRecord() ? std::trunc(prior->TFldValue(ppof::Date).AsDate()) : date;
                    // Strictly earlier, which also guards the use of prior: without a record
                    // priorDate equals date and the block is not entered.
                    if (priorDate < date) {
                        rows->FsEdit();
                        rows->SeTFld(ppof::PriceSource, Variant(std::string("prev")));
                        rows->SeTFld(ppof::MktPrice, prior->TFldValue(ppof::MktPrice));
                        // The count goes on from that of the prior position rather than from 0, so
                        // a price carried over repeatedly keeps ageing.
                        rows->SeTFld(ppof::StalePriceDays,
                                     Variant(static_cast<int>(StaleDaysAdvanced(
                                         prior->TFldValue(ppof::StalePriceDays), priorDate, date))));
                        rows->FsPost();
                        rows->RecalcPPOFldvalues();
                    }
                }
                // Filled in whether or not a price was found. A missing or carried-over price is
                // thus handed to the next rows of that symbol and day without a second look-up.
                last.Valid = true;
                last.Source = rows->TFldText(ppof::PriceSource);
                last.Currency = currencyOf(acct);
                last.Date = date;
                last.Price = rows->TFldValue(ppof::MktPrice);
                last.Factor = rows->TFldValue(ppof::PriceFactor);
                last.XRate = rows->TFldValue(ppof::XRate);
                last.Symbol = symbol;
                last.StaleDays = static_cast<std::uint8_t>(rows->TFldValue(ppof::StalePriceDays).AsInteger());
                last.ZeroValue = rows->GetCtrlBit(kPpoBitZeroValue);
            }
            const Currency newValue = rows->TFldValue(ppof::Value).AsCurrency();
            // Raw units are ten-thousandths: 100.00 to 100.01 differs by 100 and counts, 100.00 to
            // 100.005 differs by 50 and does not. Abs() makes a fall count like a rise.
            if ((newValue - oldValue).Abs().Raw() >= kValueMoveRaw) {
                const std::string key = acct + "=" + FormatUserDate(date);
                changed.Add(key);
                Progress(key);
            }
        }
        rows->UpdateBatch(arAll);
    }

    StringList changedAccts;
    changedAccts.SetSorted(true);
    changedAccts.SetDuplicates(dupIgnore);
    // The keys have the form account=date, so Names() gives the account back, and several changed
    // days of one account become one entry.
    for (int i = 0; i < changed.Count(); ++i) changedAccts.Add(changed.Names(i));
    Progress("Updating Valuations for changes to " + std::to_string(changedAccts.Count()) + " accounts.");
    if (changedAccts.Count() > 0) {
        auto vals = RecAs<TPVLrec>(ops.GetPVLrecsForDateRange(changedAccts.CommaText(), Batch - 1, today + kDaysAhead,
                                                              "*"));
        if (vals) {
            std::vector<Bookmark> order;
            for (vals->FsFirst(); !vals->EoforEmpty(); vals->Next()) order.push_back(vals->GetBookmark());
            const int total = static_cast<int>(order.size());
            int count = 0;
            for (const Bookmark& bm : order) {
                vals->GotoBookmark(bm);
                const std::string key = vals->TFldText(pvlf::ClientAccountNumber) + "=" +
                                        FormatUserDate(vals->TFldValue(pvlf::Date).AsDate());
                // The range can hold further days of the changed accounts, and just the exact
                // account days are summed again. The key must be built in the same format as in
                // the first pass or nothing would match.
                if (changed.IndexOf(key) >= 0) vals->SumPVLrecFromPPOrecs(nullptr, "ExecuteBatchOperations", false);
                if (++count % 10 == 0)
                    ProcStatusProgress("PercentDone", static_cast<double>((count + 1) * 25 / total + 75));
            }
            vals->UpdateBatch(arAll);
        }
    }
    Progress("Repricing Done.");
    ProcStatusProgress("PercentDone", 100);
}

void TBatchOrvandelBatchValuations::SubmitFreezeJob(const StringList& Accounts, TDateTime Batch) {
    using namespace bchvals_detail;
    const std::string count = std::to_string(Accounts.Count());
    Progress("SubmitFreezeBatchAcctsJob for " + count + " Accounts");
    TAutoSubmitResult result = TAutoSubmitResult::Done;
    {
        // The block ends the client's life before the result is judged; the pause falls inside it,
        // while the client still exists.
        TAutoServiceSubmit client;
        client.SetServer(kAutoSubmitDefaultHost, OwnJobServerPort());
        result = client.SubmitFreezeBatchAcctsJob(FsvOps().UserId(), Batch, Accounts);
        PauseMs(kFreezeSubmitPauseMs);
    }
    // Only a job the server never took is a failure: the run does not wait for the freeze itself.
    if (result == TAutoSubmitResult::NoConnection || result == TAutoSubmitResult::NotAcknowledged)
        throw Exception(AutoSubmitFailureText("The month-end freeze of " + count + " accounts", result));
}

// Purging needs both PurgePrdType and at least one day to retain. A batch date of April 30 with 30
// days gives the engine March 31 as its date.
void TBatchOrvandelBatchValuations::Purge(const StringList& Accounts, TDateTime Batch) {
    if (!PurgePrdType) {
        Progress("Purge valuations = Off");
    } else if (PurgeRetainDays < 1) {
        Progress("No Purge");
    } else {
        Progress("Purging Valuations, Purge Days=" + std::to_string(PurgeRetainDays));
        TPFXcalcs* engine = FsvOps().PFXcalcs();
        if (!engine) throw Exception("The batch valuation has no valuation engine; valuations cannot be purged.");
        engine->PurgeValuations(Accounts, Batch - PurgeRetainDays, RetainPrdType);
    }
}

// Recalculates the transactions and then the positions of each symbol, with the symbol and
// exchange rate fields named to the calculation. There is no wildcard fallback as in Reprice: an
// empty symbol list does nothing.
void TBatchOrvandelBatchValuations::ReinitPFRecordsForSymbols(TDateTime BatchDate, const StringList& SelAcctList,
                                                              const StringList& Symbols) {
    using namespace bchvals_detail;
    TFsvOps& ops = FsvOps();
    const std::string accts = SelAcctList.CommaText();
    const TDateTime until = Date() + kDaysAhead;
    for (int i = 0; i < Symbols.Count(); ++i) {
        const std::string symbol = Symbols[i];
        Progress("Re-initializing " + accts + " from " + FormatUserDate(BatchDate) + " to " + Today() +
                 " Symbol=" + symbol);
        if (auto trans = RecAs<TPTRrec>(ops.GetPTRRecsForDateRange(accts, symbol, TacSet(), BatchDate, until, "*")))
            trans->CalcPTRRecFields(ByteSet{ptrf::Symbol, ptrf::XRate}, true, false, true);
        if (auto positions = RecAs<TPPOrec>(ops.GetPPOrecsForDateRange(accts, symbol, BatchDate, until, "*"))) {
            positions->CalcRecFields(ByteSet{ppof::Symbol, ppof::XRate}, true);
            positions->UpdateBatch(arAll);
        }
    }
}

// Deletes unfrozen valuations up to an end date that the two save options move back. StartDate, a
// member of the operation, is overwritten on the way.
void TBatchOrvandelBatchValuations::PurgeBatchValuations(const StringList& SelAcctList, TPurgeType PurgeType,
                                                         TDateTime PurgeEnd, bool SameYrOnly, bool SaveMostRecentMonth,
                                                         bool SaveMostRecentQtr, bool /*ExcludeFrozen*/) {
    using namespace bchvals_detail;
    if (PurgeType == TPurgeType::purge_NoPurge) {
        Progress("No Purge Selected..");
        return;
    }
    StartDate = 0;
    // Has to come before PurgeEnd is moved: a PurgeEnd of January 15, 2024 gives a start of
    // December 31, 2023, whereas an end already moved back to that day would give December 31,
    // 2022.
    if (SameYrOnly) StartDate = EndOfPreviousYear(PurgeEnd);
    // The quarter steps as the month does: to the end of the month before.
    if (SaveMostRecentMonth) PurgeEnd = EndOfPreviousMonth(PurgeEnd);
    // With both options the end moves twice: April 10, 2024 becomes March 31 and then February 29.
    if (SaveMostRecentQtr) PurgeEnd = EndOfPreviousMonth(PurgeEnd);
    // Must stay ahead of the fetch, where an empty account text would not mean no accounts.
    if (SelAcctList.Count() == 0) return;
    auto vals = RecAs<TPVLrec>(FsvOps().GetPVLrecsForDateRange(SelAcctList.CommaText(), StartDate, PurgeEnd, "*"));
    if (!vals) return;
    vals->FsFirst();
    while (!vals->EoforEmpty()) {
        // A frozen row is stepped over. After a delete there is no Next(), as the loop counts on
        // the cursor standing on the following row already; a further step would pass over a row.
        if (vals->TFldValue(pvlf::IsFrozen).AsBoolean())
            vals->Next();
        else
            vals->DeleteWithDependents();
    }
    vals->UpdateBatch(arAll);
}

// ---- the month-end freeze

void TBatchValsFreezeAccounts::FreezeAccounts(const StringList& AccountList, TDateTime FreezeDate) {
    using namespace bchvals_detail;
    // Tests the date by the same rule that makes the batch run submit the job; on other days the
    // call does nothing and reports nothing.
    if (IsFreezeDate(FreezeDate)) FsvOps().FreezeAccounts(AccountList, FreezeDate);
}

// ---- the valuation utilities

void TBatchOrvandelBatchValUtils::RunBatchOperations(StringList& SelAcctList) {
    switch (BatchValUtilAction) {
        case TBatchValUtilAction::bvut_DeleteVal: DeleteValuations(SelAcctList, StartDate, EndDate); break;
        case TBatchValUtilAction::bvut_ApplyPrices: {
            TPFXcalcs* engine = FsvOps().PFXcalcs();
            if (!engine) throw Exception("Applying prices needs the valuation engine, which this facade lacks.");
            // ChangedValuesList may be null, and this empty list then takes its place.
            const StringList none;
            engine->UpdatePositionsForBatchPosChanges(SelAcctList, EndDate,
                                                      ChangedValuesList ? *ChangedValuesList : none);
            break;
        }
        case TBatchValUtilAction::bvut_Nothing: break;
    }
}

// Deletes the valuations of the accounts in the date range, without the test for frozen rows that
// PurgeBatchValuations makes. The final 100 percent is reported even when nothing was selected.
void TBatchOrvandelBatchValUtils::DeleteValuations(const StringList& BVAccountList, TDateTime FromDate,
                                                   TDateTime ToDate) {
    const bool trace = cDebugLevel > 0;
    if (trace)
        DebugTrace("DeleteValuations from " + FormatUserDate(FromDate) + " to " + FormatUserDate(ToDate) +
                   " for " + BVAccountList.CommaText());
    // No accounts select no rows (an empty list would otherwise mean every account).
    if (BVAccountList.Count() > 0) {
        auto vals = RecAs<TPVLrec>(FsvOps().GetPVLrecsForDateRange(BVAccountList.CommaText(), FromDate, ToDate, "*"));
        if (vals) {
            if (trace) DebugTrace("DeleteValuations row count=" + std::to_string(vals->RecordCount()));
            vals->FsFirst();
            while (!vals->EoforEmpty()) {
                if (trace)
                    DebugTrace("  Deleting " + vals->TFldText(pvlf::ClientAccountNumber) + " " +
                               FormatUserDate(vals->TFldValue(pvlf::Date).AsDate()));
                vals->DeleteWithDependents();
            }
            vals->UpdateBatch(arAll);
        }
    }
    ProcStatusProgress("PercentDone", 100);
}

}  // namespace qv
