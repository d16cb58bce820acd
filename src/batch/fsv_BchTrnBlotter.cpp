/*
 * Moves transactions between the blotter and the transactions table in both directions, one listed
 * account at a time. The transfer brings the securities list up to date once, then has the
 * valuation engine book each account's rows and recompute the account. The rollback fetches an
 * account's rows by date and code, narrows them by symbol and import source, and marks the chosen
 * ones with a control bit. That bit is the only link between the steps: the copy to the blotter
 * and the deletion both go by it. Valuations are marked and later rows unfrozen after the
 * deletion, inside the same atomic block.
 */
#include "batch/fsv_BchTrnBlotter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv {
namespace bchtrnblotter_detail {

constexpr int kRollBackBit = 0;              // the row leaves the table (for the blotter, when moving)
constexpr double kBlotterDaysAhead = 500;    // blotter rows dated this far ahead still propose their account
// Start value for a minimum, so it must lie beyond the dates rows carry; the first row read then
// replaces it.
constexpr TDateTime kNoEarliestDate = 730000;
constexpr double kFrozenRunDaysAhead = 365000;  // the frozen run is followed to its end, however far
constexpr std::size_t kMaxAcctChars = 22;
constexpr std::size_t kMaxSymbolChars = 17;

// Publishes the enumerator's position, so reordering the enumeration would change the published
// text.
std::string OrdinalText(TIncludeExcludeAction a) { return std::to_string(static_cast<int>(a)); }

bool Excluding(TIncludeExcludeAction a) { return a == TIncludeExcludeAction::ieExclude; }

// A comma list looked up by binary search, case ignored.
void SetLookupList(StringList& list, const std::string& commaText) {
    // Sorting comes last, once the entries are in: InLookupList searches by Find, which needs a
    // sorted list.
    list.SetCommaText(commaText);
    list.SetDuplicates(dupIgnore);
    list.SetSorted(true);
}

bool InLookupList(const StringList& list, std::string_view text) {
    int index = 0;
    return list.Find(text, index);
}

}  // namespace bchtrnblotter_detail

// ---- blotter transfer

TTransTrnBlotter::TTransTrnBlotter(TBatchOpsArgs args) : TBatchOperation(std::move(args)) {}

void TTransTrnBlotter::AddPublished(TPublishedView& View) {
    TBatchOperation::AddPublished(View);
    View.push_back({"CheckSkipDupTrnsStr", [this] { return PublishedBool(CheckSkipDupTrns); }, {}});
}

void TTransTrnBlotter::RunBatchOperations(StringList& SelAcctList) { BatchBlotterTransfer(SelAcctList); }

// Reads the blotter rows of all accounts and symbols up to 500 days ahead and appends each new
// account in the order its first row turns up.
void TTransTrnBlotter::GetPreselectedAccountsList(StringList& PreSelAcctList) {
    using namespace bchtrnblotter_detail;
    RaiseWithoutDatabase();
    auto rows = FsvOps().GetATBRecsForDateRange("*", "*", TacSet(), 0, Now() + kBlotterDaysAhead,
                                                 FieldNameById(rt::ATB, atbf::ClientAccountNumber));
    // The quoted texts already listed, for a look-up by binary search under the list's case rule.
    StringList listed;
    listed.SetCaseSensitive(PreSelAcctList.CaseSensitive());
    listed.SetDuplicates(dupIgnore);
    listed.SetSorted(true);
    // Accounts the caller already listed count as seen, so they are not appended a second time.
    // The sorted copy serves the look-up while the caller's list keeps its own order.
    for (int i = 0; i < PreSelAcctList.Count(); ++i) listed.Add(PreSelAcctList[i]);
    if (!rows) return;
    for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
        const std::string acct = rows->TFldText(atbf::ClientAccountNumber);
        // Besides an empty text, this drops accounts stored as a bare pair of quotes, with or
        // without a blank between them.
        if (acct.empty() || acct == "\" \"" || acct == "\"\"") continue;
        const std::string quoted = QuotedStr(acct);
        int at = 0;
        // With three rows of account 1001, the first adds '1001' to both lists and the other two
        // stop here.
        if (listed.Find(quoted, at)) continue;
        listed.Add(quoted);
        PreSelAcctList.Add(quoted);
    }
}

void TTransTrnBlotter::BatchBlotterTransfer(const StringList& SelAcctList) {
    using namespace bchtrnblotter_detail;
    const int count = SelAcctList.Count();
    Progress("BatchBlotterTransfer  Accts=" + std::to_string(count));
    TFsvOps& ops = FsvOps();
    // Done once before the loop, for the symbols of the whole blotter, so the securities are in
    // place when the engine books the rows.
    ops.UpdateSecListForNewSymbols(rt::ATB, atbf::Symbol, TDnloadType::DontDnload);
    // A missing engine is an error only when there is an account to book; an empty list runs
    // through without one.
    TPFXcalcs* engine = ops.PFXcalcs();
    if (count > 0 && !engine)
        throw Exception("The valuation engine is not available, so no blotter row can be booked.");
    for (int i = 0; i < count; ++i) {
        if (!EntryNamesNoAccount(SelAcctList, i)) {
            const std::string acct = AcctNumStr(SelAcctList[i]).str();
            Progress(acct);
            // Booking comes before the recomputation, which has to work on the rows just
            // transferred.
            engine->TransferATBlotterToPTRrecs(acct, DataConflictAction, CheckSkipDupTrns);
            engine->UpdatePFforPerturbedPTRrecs(acct, false, TDnloadType::DontDnload, true, -1);
        }
        // Stands outside the test, so entries that name no account still advance the progress.
        AccountLoopProgress(i, count);
    }
}

// ---- rollback

TRollbackTransactions::TRollbackTransactions(TBatchOpsArgs args)
    : TBatchOperation(std::move(args)), StartDate(Date()), EndDate(Date()) {}

void TRollbackTransactions::AddPublished(TPublishedView& View) {
    using namespace bchtrnblotter_detail;
    TBatchOperation::AddPublished(View);
    View.push_back({"StartDateStr", [this] { return PublishedNumber(StartDate); }, {}});
    View.push_back({"EndDateStr", [this] { return PublishedNumber(EndDate); }, {}});
    View.push_back({"ASymbols", [this] { return Symbols.str(); }, {}});
    View.push_back({"SymbsIncludeExcludeStr", [this] { return OrdinalText(SymbsIncludeExclude); }, {}});
    View.push_back({"ATacCodes", [this] { return TacCodes.str(); }, {}});
    View.push_back({"TacsInExcludeStr", [this] { return OrdinalText(TacsInExclude); }, {}});
    View.push_back(
        {"MoveTransactionsToTrnsBlotterStr", [this] { return PublishedBool(MoveTransactionsToTrnsBlotter); }, {}});
    View.push_back({"SourceFileInExcludeStr", [this] { return OrdinalText(SourceFileInExclude); }, {}});
    View.push_back({"ASourceFile", [this] { return SourceFile.str(); }, {}});
}

// Searches the text for each known code, so separators do not matter: "BUY,SLL" and "BUY SLL" both
// give the same two codes. Excluding turns that into every code but those two. A blank text gives
// an empty set, which the row query reads as no restriction; Known lets the caller tell that case
// from a text without any known code.
TacSet TRollbackTransactions::TacCodeSet(const std::string& TacCodes, TIncludeExcludeAction TacsInExclude,
                                         bool& Known) {
    using namespace bchtrnblotter_detail;
    TacSet named;
    Known = false;
    if (Trim(TacCodes).empty()) return named;
    for (int tac = 1; tac <= kTacLastCode; ++tac)
        if (TacCodes.find(TacToCode(static_cast<TacNum>(tac))) != std::string::npos) {
            named.Include(tac);
            Known = true;
        }
    if (!Excluding(TacsInExclude)) return named;
    TacSet others;
    for (int tac = 1; tac <= kTacLastCode; ++tac)
        if (!named.Has(tac)) others.Include(tac);
    return others;
}

bool TRollbackTransactions::ValidInputData(std::string& ErrorMsg) {
    if (!TBatchOperation::ValidInputData(ErrorMsg)) return false;
    // The range leaves out its start day, so equal dates would cover no day: 45432 to 45432
    // becomes 45431 to 45432, which takes day 45432. The new start stays in the object, where the
    // run reads it.
    if (StartDate == EndDate) StartDate = EndDate - 1;
    bool known = false;
    TacCodeSet(TacCodes.str(), TacsInExclude, known);
    // An unknown code is refused only when including; when excluding, it simply leaves nothing
    // out.
    if (!(StartDate > 0 && EndDate > StartDate))
        ErrorMsg = "Valid start and end dates must be specified.";
    else if (!known && !Trim(TacCodes.str()).empty() && !bchtrnblotter_detail::Excluding(TacsInExclude))
        ErrorMsg = "No known transaction code in TacCodes.";
    else
        return true;
    Progress(ErrorMsg);
    return false;
}

void TRollbackTransactions::RunBatchOperations(StringList& SelAcctList) {
    BatchTrnRollback(SelAcctList, StartDate, EndDate, Symbols.str(), SymbsIncludeExclude, TacCodes.str(),
                     TacsInExclude, MoveTransactionsToTrnsBlotter);
}

// Works in two passes: the first clears old flags and finds the earliest date, the second applies
// the filters and sets the flag on the rows to take.
int TRollbackTransactions::FlagRows(TADOrec& Rows, const StringList& SymbList,
                                    TIncludeExcludeAction SymbsIncludeExclude, const StringList& SourceList,
                                    TDateTime& EarliestDate, TDateTime& FrozenDate) {
    using namespace bchtrnblotter_detail;
    // A flag left from elsewhere must not take a row along; a clear flag costs no write.
    for (Rows.FsFirst(); !Rows.EoforEmpty(); Rows.Next()) {
        if (Rows.GetCtrlBit(kRollBackBit)) {
            Rows.SetCtrlBit(kRollBackBit, false);
            Rows.FsPost();
        }
        // Covers every fetched row, also those the filters keep, so the result is never later than
        // the first row rolled back.
        EarliestDate = std::min(EarliestDate, Rows.TFldValue(ptrf::Date).AsDate());
    }
    const bool excludeSources = Excluding(SourceFileInExclude);
    int rolled = 0;
    for (Rows.FsFirst(); !Rows.EoforEmpty(); Rows.Next()) {
        // Without a symbol list every row passes, whether the action is include or exclude.
        bool take = SymbList.Count() == 0;
        if (!take) {
            // Row symbols are cut to 17 characters before the comparison, and an empty one is
            // looked up as a blank.
            std::string symbol = Utf8Truncate(Rows.TFldValue(ptrf::Symbol).AsString(), kMaxSymbolChars);
            if (symbol.empty()) symbol = " ";
            // The inequality flips the match when excluding. With PAR listed, a PAR row is taken
            // on include and kept on exclude; a NEWA row goes the other way round.
            take = InLookupList(SymbList, symbol) != Excluding(SymbsIncludeExclude);
        }
        // The source filter can only narrow the choice: a row the symbol filter refused is not
        // looked at again.
        if (take && SourceList.Count() > 0)
            take = InLookupList(SourceList, Rows.TFldValue(ptrf::ImportSource).AsString()) != excludeSources;
        if (!take) continue;
        // Only the rows that leave are counted: a row the source list keeps is not rolled back.
        ++rolled;
        Rows.SetCtrlBit(kRollBackBit, true);
        Rows.FsPost();
        // Zero means no frozen row so far; the first one flagged sets the date and later ones
        // leave it alone.
        if (FrozenDate == 0 && Rows.TFldValue(ptrf::IsFrozen).AsBoolean())
            FrozenDate = Rows.TFldValue(ptrf::Date).AsDate();
    }
    return rolled;
}

void TRollbackTransactions::UnfreezeFrom(const std::string& Acct, TDateTime FrozenDate) {
    using namespace bchtrnblotter_detail;
    Progress("Freezing old records...");
    TFsvOps& ops = FsvOps();
    // The query takes the days after its start: the day before brings FrozenDate's own day in.
    auto rows = ops.GetPTRRecsForDateRange(Acct, "*", TacSet(), std::floor(FrozenDate) - 1,
                                           Date() + kFrozenRunDaysAhead,
                                           BuildSelectFieldList(rt::PTR, ByteSet{ptrf::Date, ptrf::IsFrozen}, false));
    if (rows && rows->IsOnRecord()) {
        // The end of the frozen run is judged from one row to the next, so the rows must be in
        // date order, and in sequence order within a day.
        rows->SetSort(std::string(FieldNameById(rt::PTR, ptrf::Date)) + " ASC, " +
                      std::string(FieldNameById(rt::PTR, ptrf::Sequence)) + " ASC");
        rows->FsFirst();
        while (!rows->Eof()) {
            if (rows->TFldValue(ptrf::IsFrozen).AsBoolean()) SetFieldOrRaise(*rows, ptrf::IsFrozen, Variant(false));
            rows->Next();
            // The test follows the move to the next row, so an unfrozen first row does not end the
            // run but any later one does. For frozen, frozen, unfrozen, frozen, the first two are
            // released and the last stays frozen.
            if (!rows->Eof() && !rows->TFldValue(ptrf::IsFrozen).AsBoolean()) break;
        }
    }
    Progress("UpdateBatch 2");
    if (rows && rows->HasPendingChanges()) rows->UpdateBatch(arAll);
}

void TRollbackTransactions::MarkNextValuation(const std::string& Acct, TDateTime EarliestDate) {
    // A valuation on the earliest row's own day counted that row too: the mark goes from the day before.
    auto next = FsvOps().GetNextPVLrecAfterDate(
        Acct, std::floor(EarliestDate) - 1, ByteSet(),
        BuildSelectFieldList(rt::PVL, ByteSet{pvlf::ClientAccountNumber, pvlf::Date, pvlf::Perturbed}, false));
    // An account without a later valuation has nothing to recompute.
    if (!next || !next->IsOnRecord()) return;
    SetFieldOrRaise(*next, pvlf::Perturbed, Variant(true));
    next->UpdateBatch(arAll);
}

// Prepares the filters once, as they are the same for all accounts, then fetches, flags, moves or
// deletes, and marks account by account.
void TRollbackTransactions::BatchTrnRollback(const StringList& SelAcctList, TDateTime StartDate, TDateTime EndDate,
                                             const std::string& Symbols, TIncludeExcludeAction SymbsIncludeExclude,
                                             const std::string& TacCodes, TIncludeExcludeAction TacsInExclude,
                                             bool MoveTransactionsToTrnsBlotter) {
    using namespace bchtrnblotter_detail;
    TFsvOps& ops = FsvOps();
    Progress("..BatchTrnRollback..");
    // The trailing comma adds an empty entry, which no symbol (an empty one reads as a blank) matches.
    StringList symbols;
    // A blank text leaves the list without entries, which FlagRows takes as no symbol filter.
    const std::string symbolText = Trim(Symbols);
    if (!symbolText.empty()) SetLookupList(symbols, symbolText + ",");
    bool known = false;
    const TacSet tacs = TacCodeSet(TacCodes, TacsInExclude, known);
    // An empty set would take every code.
    const bool rollNothing = !known && !Trim(TacCodes).empty() && !Excluding(TacsInExclude);
    StringList sources;
    SetLookupList(sources, SourceFile.str());
    // A move needs the whole row to write it to the blotter; a plain deletion gets by with the
    // fields used for filtering, flags and dates.
    const std::string select =
        MoveTransactionsToTrnsBlotter
            ? "*"
            : BuildSelectFieldList(rt::PTR,
                                   ByteSet{ptrf::ClientAccountNumber, ptrf::Date, ptrf::Symbol, ptrf::TAC,
                                           ptrf::Perturbed, ptrf::ProgCtrlBits, ptrf::IsFrozen, ptrf::ImportSource},
                                   false);
    // Both ends are cut to whole days, so a time of day in either date does not shift the range.
    const TDateTime start = std::floor(StartDate);
    const TDateTime end = std::floor(EndDate);

    const int count = SelAcctList.Count();
    for (int k = 0; k < count; ++k) {
        if (EntryNamesNoAccount(SelAcctList, k)) continue;
        const std::string acct = Utf8Truncate(SelAcctList[k], kMaxAcctChars);
        Progress("Rolling Back Acct#" + acct);
        if (MoveTransactionsToTrnsBlotter) Progress("to Transaction Blotter");
        int rolled = 0;
        TDateTime earliest = kNoEarliestDate;
        TDateTime frozenDate = 0;
        // Captures by reference, so it reports the count and frozen date as they stand when it is
        // called. The second of four accounts reports 50 percent.
        const auto finish = [&] {
            ProcStatusProgress("Rolled Back " + std::to_string(rolled) + " Transactions in Acct#" + acct + " ",
                               (k + 1) * 100.0 / count);
            if (frozenDate > 0) UnfreezeFrom(acct, frozenDate);
        };
        if (rollNothing) {
            finish();
            continue;
        }
        std::unique_ptr<TADOrec> rows = ops.GetPTRRecsForDateRange(acct, "*", tacs, start, end, select);
        // A missing row set raises instead of passing for an account with no transactions.
        if (!rows) throw Exception("The transactions of account " + acct + " could not be read.");
        rolled = FlagRows(*rows, symbols, SymbsIncludeExclude, sources, earliest, frozenDate);
        // The rows leave the table, reach the blotter, mark the valuations and unfreeze what followed
        // them together: a failure leaves the account as it was, for a second run to find.
        ops.Atomically([&] {
            // The copy must come before the deletion, because it reads the flagged rows from this
            // same row set.
            if (MoveTransactionsToTrnsBlotter && rolled > 0) {
                auto* trans = dynamic_cast<TPTRrec*>(rows.get());
                if (!trans)
                    throw Exception("The transaction record class is not installed, so no row can be moved to the "
                                    "transaction blotter.");
                trans->CopyFlaggedTransRecsToBlotter(true);
            }
            rows->FsFirst();
            while (!rows->Eof()) {
                // There is no Next after a deletion: the loop counts on FsDelete to bring up the
                // following row, and a further step would pass over it.
                if (rows->GetCtrlBit(kRollBackBit))
                    rows->FsDelete();
                else
                    rows->Next();
            }
            Progress("UpdateBatch 1");
            // Can have work even when nothing was rolled back, since FlagRows may have cleared old
            // flags.
            if (rows->HasPendingChanges()) rows->UpdateBatch(arAll);
            // With no row rolled back the valuations still hold, and the earliest date may still
            // be its start value.
            if (rolled > 0) MarkNextValuation(acct, earliest);
            // Must follow the update: UnfreezeFrom reads the account's rows afresh and should no
            // longer find the deleted ones. Inside the block, its changes stand or fall with the
            // rest.
            finish();
        });
    }
    // Skipped entries report no percentage, so the full 100 is sent here, also for an empty list.
    ProcStatusProgress("PercentDone", 100);
    Progress("..BatchTrnRollback..Done");
}

}  // namespace qv
