/*
 * Moves the holdings and later transactions of one source account to as many as four destination
 * accounts, each taking a percentage. ValidInputData checks the request and RunBatchOperations
 * starts TransferAccount, which turns the positions valued on the transfer date into delivery and
 * receipt rows, then lets TransferHistory share out the later transactions. DeliverPercent handles
 * one destination at a time and passes its context to GenDLVRCVtransactions through Deliv_.
 * BlotterDeliveries_ gathers booked deliveries until all destinations are done, because their cost
 * can be read only while they are stored. Shares are cut to whole units or fixed decimals, and the
 * source's later transactions keep the remainder.
 */
#include "batch/fsv_BchXfer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_text.h"
#include "platform/db/Field.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv {
namespace bchxfer_detail {

// This and kReceipt are the Kind values of GenDLVRCVtransactions; for securities the value is cast
// straight to a TacNum, so it must stay a valid one.
constexpr int kDelivery = 6;  // DLV
constexpr int kReceipt = 5;   // RCV
constexpr TacNum kWithdrawal = 4;  // WDF: cash leaving
constexpr TacNum kDeposit = 3;     // DPF: cash arriving
// Index of the control bit that marks a transaction row as bound for the blotter.
constexpr int kBlotterFlagBit = 0;
const std::string kCash = "(CASH)";
// Typed into the XferAcctId field, in any case, this word makes the run split the source account
// instead of transferring it.
const std::string kSplitByAcctId = "ACCTID";
// Transactions dated up to this many days from today count as the history.
constexpr double kHistoryDays = 36500;
// The sums of percentages are doubles: 60 and 40, or 33.3, 33.3 and 33.4, must read as 100.
constexpr double kPctTolerance = 1e-9;

// The amount columns a transfer shares out.
constexpr int kAmountFlds[] = {ptrf::Quantity,    ptrf::Commission, ptrf::TradeFees,
                               ptrf::AccruedInt,  ptrf::LocalAmt,   ptrf::TaxWithheld,
                               ptrf::Amount,      ptrf::EstTaxes,   ptrf::AuxBase};

// None leaves a column unscaled, Money is written as Currency at two decimals, and Float is
// written as a rounded double.
enum class TAmountKind { None, Float, Money };

// Only number columns are scaled; what the catalogue stores as money is rounded to cents.
TAmountKind AmountKindOf(int FldId) {
    switch (FieldTypeById(rt::PTR, FldId)) {
        case TFieldType::ftFloat: return TAmountKind::Float;
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD:
        case TFieldType::ftFMTBcd: return TAmountKind::Money;
        default: return TAmountKind::None;
    }
}

// The share of the source a destination with percentage P receives. Totals a little short of 100
// (thirds) and totals above 100 are scaled to 100.
double DestFraction(double T, double P) {
    const double f = P / 100;
    // A lone destination at 99.5 has T = 99.5 and gets 100 / 99.5 * 0.995 = 1, the whole; 75 of a
    // total of 150 gets 0.5. A total of 60 is a real partial transfer and is left alone, so 60
    // stays 0.6.
    return T > 99 && std::fabs(T - 100) > kPctTolerance ? 100 / T * f : f;
}

// What the source keeps after the destinations took theirs. A normalised total has given the
// destinations everything, and a negative share would turn the source's history around.
double RemainingPct(double T) {
    // The limit of 99 must match the one in DestFraction: above it the destinations share out
    // everything, so keeping a rest here would count it twice. A total of 60 keeps 40.
    if (T > 99) return 0;
    return std::clamp(100 - T, 0.0, 100.0);
}

// A split quantity cut toward zero at its decimals: rounding to nearest would deliver 67 of 200
// shares three times. The binary noise of the product (a third of 300 reading 99.999...) is rounded
// away before the cut.
double TowardZero(double Value, int Decimals) {
    const double scale = std::pow(10.0, Decimals);
    // With 2 decimals 33.339 becomes 3333.9, is cut to 3333 and returns as 33.33; with 0 decimals
    // -66.67 becomes -66, so short positions shrink toward zero as well.
    return std::trunc(RoundVariantTo(Value * scale, 6)) / scale;
}

}  // namespace bchxfer_detail

// The transfer date starts as today. No account selection is demanded, because GetSelectedAccounts
// builds the list from this operation's own account fields.
TBatchAcctTransfers::TBatchAcctTransfers(TBatchOpsArgs args) : TBatchOperation(std::move(args)), XferDate(Date()) {
    FNeedAccountsSelected = false;
}

// Extends the base class's view with this operation's fields. The getters and setters capture this
// object or references to its members, so the view must not be used after the object is gone.
// Entries with an empty setter can only be read through the view.
void TBatchAcctTransfers::AddPublished(TPublishedView& View) {
    using namespace bchxfer_detail;
    TBatchOperation::AddPublished(View);
    View.push_back({"XferDateStr", [this] { return PublishedDate(XferDate); }, {}});
    View.push_back({"PercentAStr", [this] { return PublishedNumber(PercentA); }, {}});
    View.push_back({"PercentBStr", [this] { return PublishedNumber(PercentB); }, {}});
    View.push_back({"PercentCStr", [this] { return PublishedNumber(PercentC); }, {}});
    View.push_back({"PercentDStr", [this] { return PublishedNumber(PercentD); }, {}});
    const auto text = [&View](const char* name, std::string& field) {
        View.push_back({name, [&field] { return field; }, [&field](const std::string& s) { field = s; }});
    };
    text("XferSourceAcct", FXferSourceAcct);
    text("XferSymbol", FXferSymbol);
    text("XferAcctId", FXferAcctId);
    text("DestAccountA", FDestAccountA);
    text("DestAccountB", FDestAccountB);
    text("DestAccountC", FDestAccountC);
    text("DestAccountD", FDestAccountD);
    View.push_back({"XferTransHistStr", [this] { return PublishedBool(XferTransHist); }, {}});
    View.push_back({"StepUpCostBaseStr", [this] { return PublishedBool(StepUpCostBase); }, {}});
}

// Pairs each percentage with its letter and a pointer to the account field, so that validation,
// delivery and history walk the destinations in the same order, A to D. The pointers lead into
// this object.
std::array<TBatchAcctTransfers::TDestination, 4> TBatchAcctTransfers::Destinations() {
    return {{{'A', PercentA, &FDestAccountA},
             {'B', PercentB, &FDestAccountB},
             {'C', PercentC, &FDestAccountC},
             {'D', PercentD, &FDestAccountD}}};
}

// The order is a contract with RunBatchOperations, which reads the list back by position: source
// first, then A to D. Blank accounts are added too, since leaving out an empty B would shift C
// into its place.
std::string TBatchAcctTransfers::GetSelectedAccounts() const {
    StringList l;
    for (const std::string* a : {&FXferSourceAcct, &FDestAccountA, &FDestAccountB, &FDestAccountC, &FDestAccountD})
        l.Add(*a);
    return l.CommaText();
}

// Runs the base checks first, then its own. A failure puts the same message in ErrorMsg and the
// progress log, and the first one found ends the check.
bool TBatchAcctTransfers::ValidInputData(std::string& ErrorMsg) {
    using namespace bchxfer_detail;
    if (!TBatchOperation::ValidInputData(ErrorMsg)) return false;
    const auto fail = [&](const std::string& msg) {
        ErrorMsg = msg;
        Progress(msg);
        return false;
    };
    if (Trim(FXferSourceAcct).empty()) return fail("A valid Source Account must be specified = " + FXferSourceAcct);
    const double total = PercentA + PercentB + PercentC + PercentD;
    // A alone may be any percentage: 40 moves part of the account. Once B, C or D takes a share
    // the sum must be 100, so A = 50 with B = 40 is refused at 90.
    if (std::fabs(total - 100) > kPctTolerance && (PercentB > 0 || PercentC > 0 || PercentD > 0))
        return fail("Percentages must sum to 100% if more than one account");
    for (const TDestination& d : Destinations()) {
        // A destination without a positive percentage takes no part in the transfer, so its
        // account name is not checked.
        if (!(d.Pct > 0)) continue;
        const std::string acct = Trim(*d.Acct);
        // The account exists if its stored number matches the typed one, ignoring case and outer
        // blanks. The test for an empty name is needed as well, because an empty lookup result
        // would equal an empty name.
        const std::string stored = Trim(FsvOps().GetADTData(acct, adtf::ClientAccountNumber).AsString());
        if (acct.empty() || !SameText(stored, acct))
            return fail(std::string("Destination Account ") + d.Letter + " not found");
    }
    return true;
}

// Sends the five account names through ExtractAndSaveAccts and then either splits the source by
// account id or transfers it. When the extraction reports false, nothing is transferred.
void TBatchAcctTransfers::RunBatchOperations(StringList& SelAcctList) {
    using namespace bchxfer_detail;
    SelAcctList.SetCommaText(GetSelectedAccounts());
    if (!ExtractAndSaveAccts(SelAcctList)) return;
    ProcStatusProgress("PercentDone", 0);
    std::string* fields[] = {&FXferSourceAcct, &FDestAccountA, &FDestAccountB, &FDestAccountC, &FDestAccountD};
    // The names are read back after the extraction, so the transfer works with what the list holds
    // by then. The limit of 5 and the list's count keep both sides in range.
    for (int i = 0; i < SelAcctList.Count() && i < 5; ++i) *fields[i] = UnquoteText(SelAcctList[i]);
    if (SameText(Trim(FXferAcctId), kSplitByAcctId))
        FsvOps().SplitAccountByAcctId(FXferSourceAcct);
    else
        TransferAccount();
    ProcStatusProgress("PercentDone", 100);
}

// Chooses between two cases by the source's first transaction. If it is on or before the transfer
// date, there are positions to deliver and the history follows only on request; if it is later,
// there is nothing to deliver and the history is moved in any case.
void TBatchAcctTransfers::TransferAccount() {
    using namespace bchxfer_detail;
    TFsvOps& ops = FsvOps();
    const std::string& source = FXferSourceAcct;
    Progress("Transferring.." + source + " to " + FDestAccountA + "," + FDestAccountB + "," + FDestAccountC + "," +
             FDestAccountD);
    Progress("XferDate=" + FloatToStr(XferDate));
    Progress("Transfer Transaction History=" + PublishedBool(XferTransHist) + " SendToBlotter=" +
             PublishedBool(SendToTransBlotter));
    Progress("Step-up Cost Basis to Transfer Date Value=" + PublishedBool(StepUpCostBase));
    Progress("Transfer date=" + FormatUserDate(XferDate));

    const TDateTime first = ops.GetFirstTrnDateForAccts(source, "");
    Progress("Source Account first transaction date: " + FormatUserDate(first));
    // A zero date is how the lookup reports an account that is unknown or has no transactions.
    if (first == 0) {
        Progress(source + " not found or contains no transactions. Exiting..");
        return;
    }
    const double T = PercentA + PercentB + PercentC + PercentD;
    if (first <= XferDate) {
        // A blank symbol becomes the wildcard and is stored back in the field, so the position
        // query and the history query use the same filter.
        if (Trim(FXferSymbol).empty()) FXferSymbol = "*";
        std::unique_ptr<TADOrec> positions = ops.GetPPOrecsForDateAndSymbol(source, FXferSymbol, XferDate, "*", FXferAcctId);
        // The quantities and values to deliver are read from the valuation of the transfer date;
        // without it there is nothing to take a share of, and the run ends before any row is
        // written.
        if (!positions || !positions->IsOnRecord()) {
            Progress("No source valuation record found for Transfer Date=" + DateToStr(XferDate) +
                     ". Source Account must have valuation date for transfer date unless transfer date is before "
                     "first transaction.");
            return;
        }
        if (T <= 0) {
            Progress("No Destination Percentages indicated for any accounts..exiting procedure..");
        } else {
            // Batches left from an earlier run of this object would otherwise be sent again with
            // the new ones.
            BlotterDeliveries_.clear();
            try {
                for (const TDestination& d : Destinations())
                    if (d.Pct > 0) DeliverPercent(source, *d.Acct, SendToTransBlotter, *positions, T, d.Pct);
            } catch (...) {
                // The receipts written are in the blotter already: their deliveries join them.
                try {
                    SendDeliveriesToBlotter();
                } catch (const std::exception& e) {
                    // A second failure is only traced, so that the rethrow below passes on the one
                    // that stopped the transfer.
                    DebugTrace(std::string("SendDeliveriesToBlotter: ") + e.what());
                }
                throw;
            }
            // Waits until the last destination is served, since CostOfDeliveries needs stored
            // deliveries. With step-up no batches were collected, and the call returns at once.
            SendDeliveriesToBlotter();
            Progress("DLV transfer done for " + FormatUserDate(XferDate));
        }
    } else {
        Progress("Transfer date (" + DateToStr(XferDate) + ") is prior to first transaction in Source Acct: " +
                 DateToStr(first));
        Progress("All transactions will be moved to Destination accounts..");
        // With no position to deliver, the history is the only thing that can be transferred, so
        // the user's choice is overridden.
        XferTransHist = true;
    }
    if (XferTransHist) {
        if (Trim(FXferSymbol).empty()) FXferSymbol = "*";
        TransferHistory(FXferSymbol, T);
    }
    Progress("Transfer Done");
}

// Reads the source's transactions from the transfer date on, lets each destination copy its share,
// then reduces the source rows by what was taken. The copies must come first: MoveTransactions
// reads its amounts from the same record set that the loop below overwrites.
void TBatchAcctTransfers::TransferHistory(const std::string& Symbol, double T) {
    using namespace bchxfer_detail;
    TFsvOps& ops = FsvOps();
    const std::string& source = FXferSourceAcct;
    const std::string acctId = Trim(FXferAcctId);
    std::unique_ptr<TADOrec> history = ops.GetPTRRecsForDateRange(source, Symbol, TacSet(), XferDate,
                                                                  Date() + kHistoryDays, "*", -1, nullptr, false,
                                                                  acctId, "", "", "", !acctId.empty());
    if (!history) return;
    // Keyed by the source row's Sequence; each entry holds one sum per column of kAmountFlds,
    // added up over the destinations.
    TMovedAmounts moved;
    for (const TDestination& d : Destinations())
        if (d.Pct > 0 && !Trim(*d.Acct).empty())
            MoveTransactions(*d.Acct, *history, SendToTransBlotter, XferDate, T, d.Pct, &moved);

    const double R = RemainingPct(T);
    Progress("Remaining % = " + FloatToStr(R));
    std::vector<std::int64_t> leaving;  // stored rows that leave the transactions table
    for (history->FsFirst(); !history->Eof();) {
        // Looked up before the row is edited or deleted. Rows that no destination copied have no
        // entry and are scaled by the remaining percentage instead.
        const auto took = moved.find(history->TFldValue(ptrf::Sequence).AsInt64());
        for (std::size_t i = 0; i < std::size(kAmountFlds); ++i) {
            const int fld = kAmountFlds[i];
            const TAmountKind kind = AmountKindOf(fld);
            if (kind == TAmountKind::None) continue;
            // The source keeps what the destinations' rounded shares left, so that no share is lost
            // (thirds of 200 take 66 each: the source keeps 2); a total above 100 leaves it nothing.
            const double value = history->TFldValue(fld).AsDouble();
            double kept = value * R / 100;
            if (took != moved.end()) {
                kept = value - took->second[i];
                // Rounding can hand out more than there was: 0.02 on a row without quantity, split
                // 33.3, 33.3 and 33.4, gives 0.01 three times. The rest of -0.01 has the opposite
                // sign to the value and becomes 0.
                if (kept * value < 0) kept = 0;
            }
            if (kind == TAmountKind::Money)
                history->SeTFld(fld, Variant(Currency::FromDouble(RoundVariantTo(kept, 2))));
            else
                history->SeTFld(fld, Variant(RoundVariantTo(kept, 4)));
        }
        // One mark per route: the control bit sends the row to the blotter, while Perturbed tells
        // the engine to recompute from a row that stays stored.
        if (SendToTransBlotter)
            history->SetCtrlBit(kBlotterFlagBit, true);
        else
            history->SeTFld(ptrf::Perturbed, Variant(true));
        // A row is empty only if both quantity and amount are gone, so a cash row without quantity
        // survives while it still has an amount. The date test keeps rows before the transfer day
        // from being deleted.
        const bool nothingLeft = std::fabs(history->TFldValue(ptrf::Quantity).AsDouble()) < 0.00001 &&
                                 std::fabs(history->TFldValue(ptrf::Amount).AsDouble()) < 0.001 &&
                                 history->TFldValue(ptrf::Date).AsDate() >= std::floor(XferDate);
        // In blotter mode each row leaves the stored table, emptied or not; otherwise only the
        // emptied ones do.
        if (SendToTransBlotter || nothingLeft) leaving.push_back(history->TFldValue(ptrf::Sequence).AsInt64());
        // The loop counts on FsDelete leaving the cursor on the following row; calling Next as
        // well would skip one.
        if (nothingLeft)
            history->FsDelete();
        else
            history->Next();
    }
    // What was computed from the rows that go is marked while they still read as they were.
    if (!leaving.empty())
        if (TPFXcalcs* engine = ops.PFXcalcs()) engine->PerturbDownStreamPFforDeletes(leaving);
    try {
        // The update needs a transaction record set, but the query returns the general type. A
        // mismatch is raised as an exception so that the handler below reports it like a failed
        // update.
        auto* rows = dynamic_cast<TPTRrec*>(history.get());
        if (!rows) throw Exception("The source's transactions are no transaction record set.");
        UpdateNewPTRrecsToDB(*rows, SendToTransBlotter, arAll);
        // Rows that left for the blotter or were deleted leave their account's figures to recompute.
        if (!leaving.empty())
            if (TPFXcalcs* engine = ops.PFXcalcs())
                engine->UpdatePFforPerturbedPTRrecs(source, true, TDnloadType::DontDnload, true, -1);
    } catch (const std::exception& e) {
        // The failure is reported and not passed on, since the destinations' copies are already
        // written; the valuation below is still recalculated.
        Progress("SrcPTRrecs.UpdateBatch failed");
        DebugTrace(std::string("SrcPTRrecs.UpdateBatch: ") + e.what());
    }
    // The day before is passed so that the search begins ahead of the transfer date itself.
    RecalcFirstValuationAfter(source, XferDate - 1);
}

// Refreshes just the first valuation found after Day, and writes it only if the calculation
// changed something. An account without such a valuation is left as it is.
void TBatchAcctTransfers::RecalcFirstValuationAfter(const std::string& Acct, TDateTime Day) {
    std::unique_ptr<TADOrec> valuation = FsvOps().GetNextPVLrecAfterDate(Acct, std::floor(Day), ByteSet(), "*");
    if (!valuation || !valuation->IsOnRecord()) return;
    valuation->CalcRecFields(ByteSet{pvlf::Date}, false);
    if (valuation->HasPendingChanges()) valuation->UpdateBatch(arAll);
}

// Picks the decimals for a split from the source quantity, not from the share: 200 shares split
// into whole shares, 12.5 into five decimals. Cash is tested first because a whole balance would
// otherwise lose its cents.
int TBatchAcctTransfers::QuantityDecimals(double Q, const std::string& Symbol, const std::string& BaseCurrency) {
    using namespace bchxfer_detail;
    const std::string symbol = Trim(Symbol);
    // Cash splits into cents even when the balance is whole.
    if (SameText(symbol, kCash) || IsCashSymbol(symbol, "", BaseCurrency)) return 2;
    return Q == std::floor(Q) ? 0 : 5;
}

// Writes one destination's deliveries and receipts for all positions. With step-up both rows of a
// position come from the valuation alone and are saved together. Without it the deliveries are
// stored first, their cost is worked out, and a second pass over the same positions writes the
// receipts with that cost.
void TBatchAcctTransfers::DeliverPercent(const std::string& Source, const std::string& Destination, bool ToBlotter,
                                         TADOrec& Positions, double T, double P) {
    using namespace bchxfer_detail;
    Positions.FsFirst();
    if (!Positions.IsOnRecord()) {
        Progress("No Position Records found in source account..exiting procedure");
        return;
    }
    // The deliveries, and with step-up their receipts beside them.
    std::unique_ptr<TPTRrec> rows = NewTransSet();
    // Starts from an empty context so that no cost or pointer of the previous destination remains.
    Deliv_ = TDelivery{};
    Deliv_.Positions = &Positions;
    Deliv_.Rows = rows.get();
    Deliv_.Source = Source;
    Deliv_.Destination = Destination;
    Deliv_.ToBlotter = ToBlotter;
    Deliv_.T = T;
    Deliv_.P = P;
    // Taken from the valuation record and cut to the whole day; both rows of a pair carry this
    // date.
    Deliv_.Date = std::floor(Positions.TFldValue(ppof::Date).AsDate());
    Progress("Send to Blotter=" + PublishedBool(ToBlotter));
    // A source name of up to 10 characters is used whole; a longer one gives its last two
    // characters, so ABCDEFGHIJ42 becomes 42.
    Deliv_.AcctId = Source.size() <= 10 ? Source : Source.substr(Source.size() - 2);
    Deliv_.BaseCurrency = FsvOps().GetBaseCurrency(Source);

    for (; !Positions.Eof(); Positions.Next()) {
        Progress(Positions.TFldText(ppof::Symbol));
        GenDLVRCVtransactions(Source, kDelivery);
        if (StepUpCostBase) GenDLVRCVtransactions(Destination, kReceipt);
    }
    int booked = 0;
    if (!StepUpCostBase) {
        // The engine relieves the lots of stored rows only: the deliveries are booked (and the source
        // recomputed) before their cost is read back for the receipts.
        UpdateNewPTRrecsToDB(*rows, false, arAll);
        // Counted now because the set is replaced by the receipts' set below, and the total is
        // logged at the end.
        booked = rows->RecordCount();
        const std::vector<TCarriedCost> costs = CostOfDeliveries(*rows);
        if (ToBlotter) {
            // One inner list per destination, which is the unit SendDeliveriesToBlotter works in.
            std::vector<std::int64_t>& batch = BlotterDeliveries_.emplace_back();
            for (rows->FsFirst(); !rows->Eof(); rows->Next()) batch.push_back(rows->TFldValue(ptrf::Sequence).AsInt64());
        }
        rows = NewTransSet();
        // Deliv_ holds a plain pointer, so it must follow the new set; the old one was destroyed
        // by the assignment above.
        Deliv_.Rows = rows.get();
        // Costs and positions are matched by place. This works because GenDLVRCVtransactions adds
        // exactly one row per position and CostOfDeliveries keeps the row order; skipping a
        // position in one pass only would give receipts the wrong cost.
        std::size_t at = 0;
        for (Positions.FsFirst(); !Positions.Eof(); Positions.Next(), ++at) {
            if (at < costs.size()) Deliv_.Cost = costs[at];
            GenDLVRCVtransactions(Destination, kReceipt);
        }
    }
    Progress("XferPTRrecs.recordCount=" + std::to_string(booked + rows->RecordCount()));
    UpdateNewPTRrecsToDB(*rows, ToBlotter, arAll);
    Progress("XferPTRrecs updated");
    RecalcFirstValuationAfter(Destination, Deliv_.Date - 1);
    Progress("DeliverPercent done for " + Destination);
    // Drops the pointer to a set that ends with this call; from here GenDLVRCVtransactions refuses
    // to run.
    Deliv_ = TDelivery{};
}

// Adds one row to Deliv_.Rows for the position the cursor stands on. Deliveries are written with
// negative quantity, amounts and cost, receipts with positive ones for a long position; the same
// fraction on both sides makes the pair cancel out.
void TBatchAcctTransfers::GenDLVRCVtransactions(const std::string& Account, int Kind) {
    using namespace bchxfer_detail;
    if (!Deliv_.Positions || !Deliv_.Rows) throw Exception("GenDLVRCVtransactions runs only inside DeliverPercent.");
    TADOrec& pos = *Deliv_.Positions;
    TPTRrec& rows = *Deliv_.Rows;
    const bool delivery = Kind == kDelivery;
    const double s = delivery ? -1 : 1;
    const std::string symbol = SymbolStr(pos.TFldText(ppof::Symbol)).str();
    const bool cash = SameText(symbol, kCash);
    // Cash has no shares to deliver, so it leaves as a withdrawal and arrives as a deposit.
    const TacNum tac = cash ? (delivery ? kWithdrawal : kDeposit) : static_cast<TacNum>(Kind);
    const std::string code = TacToCode(tac);
    Progress(Account + " " + FormatUserDate(Deliv_.Date) + " " + code + " " + symbol);

    double f = DestFraction(Deliv_.T, Deliv_.P);
    Progress(symbol + " DestFraction=" + FloatToStr(f));
    // For cash the value serves as the quantity to split.
    const double Q = cash ? pos.TFldValue(ppof::Value).AsDouble() : pos.TFldValue(ppof::Position).AsDouble();
    Progress(symbol + " SrcShrQty=" + FloatToStr(Q));
    // A full transfer takes the position as it stands, fractions included. A quantity near zero
    // cannot serve as the divisor below.
    if (Deliv_.P >= 100 || std::fabs(Q) <= 0.001) {
        f = 1;
    } else {
        // The fraction is recomputed from the cut quantity so that value and cost match the shares
        // that really move. At 33.3 of a total of 99.9, 200 shares give 66.67, cut to 66, so f
        // becomes 0.33 and a value of 10000 moves as 3300, not 3333.33.
        const double N = TowardZero(Q * f, QuantityDecimals(Q, symbol, Deliv_.BaseCurrency));
        f = std::fabs(N / Q);
    }

    InsertGeneratedRow(rows, Account, symbol, code, Deliv_.Date, Deliv_.ToBlotter);
    rows.SeTFld(ptrf::AcctID, Variant(Deliv_.AcctId));
    // Cash rows get no quantity; their amount says it all.
    if (tac != kWithdrawal && tac != kDeposit)
        rows.SeTFld(ptrf::Quantity, Variant(pos.TFldValue(ppof::Position).AsDouble() * f * s));
    rows.SeTFld(ptrf::TradePrc, Variant(pos.TFldValue(ppof::MktPrice).AsDouble()));
    rows.SeTFld(ptrf::XRate, Variant(pos.TFldValue(ppof::XRate).AsDouble()));
    const Currency amount = Currency::FromDouble(pos.TFldValue(ppof::Value).AsDouble() * f * s);
    rows.SeTFld(ptrf::LocalAmt, Variant(Currency::FromDouble(pos.TFldValue(ppof::LocValue).AsDouble() * f * s)));
    rows.SeTFld(ptrf::Amount, Variant(amount));

    if (StepUpCostBase) {
        Progress(" StepUpCostBase=True");
        // Under step-up the cost basis is the amount transferred and its date is the transfer
        // date, on the delivery and the receipt alike.
        rows.SeTFld(ptrf::AuxDate, Variant::FromDate(Deliv_.Date));
        rows.SeTFld(ptrf::AuxBase, Variant(amount));
    } else if (delivery) {
        // The position's share of the cost, until the lots the booked delivery relieves say better
        // (CostOfDeliveries).
        const Currency base = Currency::FromDouble(pos.TFldValue(ppof::Cost).AsDouble() * f * s);
        Progress(" PPO Cost share=" + base.ToString());
        rows.SeTFld(ptrf::AuxBase, Variant(base));
    } else {
        // The shares arrive at what their lots cost; the delivery's cost carries its sign.
        const Currency base = Deliv_.Cost.Base.Abs();
        Progress("RCV Cost share=" + base.ToString());
        // A zero date means that no purchase date was found; the field is then left alone.
        if (Deliv_.Cost.PurchDate > 0) rows.SeTFld(ptrf::AuxDate, Variant::FromDate(Deliv_.Cost.PurchDate));
        rows.SeTFld(ptrf::AuxBase, Variant(base));
        Progress("RCV done");
    }

    rows.SeTFld(ptrf::Description, Variant(TacDescription(tac, false) + (delivery ? " to " + Deliv_.Destination
                                                                                   : " from " + Deliv_.Source)));
    rows.FsPost();
    Progress("GenDLVRCVtransactions done");
}

// Works out the cost of each stored delivery, writes it into the stored rows and returns it in the
// order of the given set. The position's share is the starting value and stays in force when there
// is no engine, no usable purchase date, or the calculation throws.
std::vector<TBatchAcctTransfers::TCarriedCost> TBatchAcctTransfers::CostOfDeliveries(TPTRrec& Deliveries) {
    TFsvOps& ops = FsvOps();
    // The map has no order of its own; this list keeps the one that DeliverPercent matches against
    // the positions.
    std::vector<std::int64_t> order;
    std::unordered_map<std::int64_t, TCarriedCost> costs;
    StringList seqs;
    for (Deliveries.FsFirst(); !Deliveries.Eof(); Deliveries.Next()) {
        const std::int64_t seq = Deliveries.TFldValue(ptrf::Sequence).AsInt64();
        order.push_back(seq);
        seqs.Add(std::to_string(seq));
        // The recompute has put the engine's own figures into the stored rows; the position's share
        // is what this set still holds.
        costs[seq] = {0, Deliveries.TFldValue(ptrf::AuxBase).AsCurrency()};
    }
    std::unique_ptr<TADOrec> stored = ops.GetADOrecsWithSeqNums(rt::PTR, seqs, "*");
    TPFXcalcs* engine = ops.PFXcalcs();
    if (stored) {
        // The rows were read whole after their last save and are written back only at the end.
        const TTaxRowsAsSaved asSaved(engine);
        for (stored->FsFirst(); !stored->Eof(); stored->Next()) {
            TCarriedCost& cost = costs[stored->TFldValue(ptrf::Sequence).AsInt64()];
            if (engine) {
                try {
                    TDateTime purchDate = 0;
                    Currency base;
                    double auxXrate = 1;
                    std::uint8_t taxBits = 0;
                    engine->CalcTrTax(stored.get(), purchDate, base, auxXrate, taxBits, true, -1);
                    // A purchase date is the sign that the engine found lots. The cost is forced
                    // negative to suit a delivery, and GenDLVRCVtransactions takes its absolute
                    // value for the receipt.
                    if (purchDate > 0) cost = {purchDate, -base.Abs()};
                } catch (const std::exception& e) {
                    // One delivery that cannot be calculated keeps its share of the position's
                    // cost and does not stop the others.
                    DebugTrace(std::string("CostOfDeliveries CalcTrTax: ") + e.what());
                }
            }
            Progress("DLV Cost share=" + cost.Base.ToString());
            Progress("AuxDate=" + FormatUserDate(cost.PurchDate));
            stored->FsEdit();
            if (cost.PurchDate > 0) stored->SeTFld(ptrf::AuxDate, Variant::FromDate(cost.PurchDate));
            stored->SeTFld(ptrf::AuxBase, Variant(cost.Base));
            stored->FsPost();
            Progress("DLV done");
        }
        // Only cost fields changed: the recompute that booked the deliveries stands.
        if (stored->HasPendingChanges()) stored->UpdateBatch(arAll);
    }
    std::vector<TCarriedCost> out;
    out.reserve(order.size());
    for (const std::int64_t seq : order) out.push_back(costs[seq]);
    return out;
}

// Takes the booked deliveries out of the transactions table and into the blotter, one destination
// at a time, then has the source account recomputed once. Does nothing when no deliveries were
// collected.
void TBatchAcctTransfers::SendDeliveriesToBlotter() {
    if (BlotterDeliveries_.empty()) return;
    // The member is emptied before the work starts, so a failure halfway cannot cause the same
    // batches to be sent again by a later call.
    const std::vector<std::vector<std::int64_t>> batches = std::move(BlotterDeliveries_);
    BlotterDeliveries_.clear();
    TFsvOps& ops = FsvOps();
    TPFXcalcs* engine = ops.PFXcalcs();
    // One destination's deliveries at a time: for each symbol the engine marks the stored neighbour
    // of one deleted row, and another destination's delivery of the day, still stored, would pass for
    // it. Every destination delivers every position, so the last batch finds the true neighbours.
    for (const std::vector<std::int64_t>& batch : batches) {
        StringList seqs;
        for (const std::int64_t seq : batch) seqs.Add(std::to_string(seq));
        std::unique_ptr<TPTRrec> rows = RecAs<TPTRrec>(ops.GetADOrecsWithSeqNums(rt::PTR, seqs, "*"));
        if (!rows)
            throw Exception("The deliveries bound for the blotter could not be read back from the transactions table.");
        // What was computed from the deliveries is marked while they still read as they were.
        if (engine) engine->PerturbDownStreamPFforDeletes(batch);
        UpdateNewPTRrecsToDB(*rows, true, arAll);
    }
    // Runs after the last batch, when none of the deliveries is stored any more; earlier, the
    // figures would still include some of them.
    if (engine) engine->UpdatePFforPerturbedPTRrecs(FXferSourceAcct, true, TDnloadType::DontDnload, true, -1);
}

// Copies the source's transactions dated after XferDay to one destination, scaled to its share,
// and adds what it wrote to Moved. The source rows are only read here; TransferHistory reduces
// them once all destinations have copied.
void TBatchAcctTransfers::MoveTransactions(const std::string& Destination, TADOrec& SrcPTRrecs, bool ToBlotter,
                                           TDateTime XferDay, double T, double P, TMovedAmounts* Moved) {
    using namespace bchxfer_detail;
    SrcPTRrecs.FsFirst();
    if (!SrcPTRrecs.IsOnRecord()) return;
    std::unique_ptr<TPTRrec> rows = NewTransSet();
    const TDateTime after = std::floor(XferDay);
    while (!SrcPTRrecs.Eof() && SrcPTRrecs.TFldValue(ptrf::Date).AsDate() <= after) SrcPTRrecs.Next();
    if (SrcPTRrecs.Eof()) return;
    const std::string baseCurrency = FsvOps().GetBaseCurrency(SrcPTRrecs.TFldText(ptrf::ClientAccountNumber));
    // The copy loop relies on the field ids running up to the number of entries in the definition
    // table.
    const int lastFld = static_cast<int>(FieldDefTableForRecType(rt::PTR).size());

    for (; !SrcPTRrecs.Eof(); SrcPTRrecs.Next()) {
        // Tested again for each row, so an early row standing behind a later one is skipped too.
        if (SrcPTRrecs.TFldValue(ptrf::Date).AsDate() <= after) continue;
        const std::string symbol = SymbolStr(SrcPTRrecs.TFldText(ptrf::Symbol)).str();
        InsertGeneratedRow(*rows, Destination, symbol, SrcPTRrecs.TFldText(ptrf::TAC),
                           SrcPTRrecs.TFldValue(ptrf::Date).AsDate(), false);
        double f = DestFraction(T, P);
        const double Q = SrcPTRrecs.TFldValue(ptrf::Quantity).AsDouble();
        double N = Q * f;
        const auto decimals = static_cast<std::uint8_t>(QuantityDecimals(Q, symbol, baseCurrency));
        if (P < 100 && std::fabs(Q) > 0.00001) {
            // Four destinations at 25 percent each get 12 of 50 shares, not 12.5, and f drops from
            // 0.25 to 0.24. An amount of 1000 then moves as 240 each, and the source keeps 2
            // shares and 40.
            N = TowardZero(Q * f, decimals);
            f = N / Q;
        }
        for (int fld = ptrf::Symbol; fld <= lastFld; ++fld) {
            // The TAC was already given to InsertGeneratedRow, and columns before Symbol stay as
            // that call left them. A null is copied as null, so it does not turn into a zero.
            if (fld == ptrf::TAC || !SrcPTRrecs.TFindField(fld)) continue;
            const Field& src = SrcPTRrecs.TFld(fld);
            rows->SeTFld(fld, src.IsNull() ? Variant::Null() : SrcPTRrecs.TFldValue(fld));
        }
        std::vector<double>* took = nullptr;
        if (Moved) {
            // The entry is made even if no amount follows, which marks the row as taken. For a
            // later destination resize changes nothing, and the sums so far remain.
            took = &(*Moved)[SrcPTRrecs.TFldValue(ptrf::Sequence).AsInt64()];
            took->resize(std::size(kAmountFlds));
        }
        for (std::size_t i = 0; i < std::size(kAmountFlds); ++i) {
            const int fld = kAmountFlds[i];
            const TAmountKind kind = AmountKindOf(fld);
            if (kind == TAmountKind::None || SrcPTRrecs.TFld(fld).IsNull()) continue;
            // The quantity uses N itself, since multiplying by N / Q could bring back binary
            // noise.
            const double value = fld == ptrf::Quantity ? N : SrcPTRrecs.TFldValue(fld).AsDouble() * f;
            const double written = RoundVariantTo(value, kind == TAmountKind::Money ? 2 : decimals);
            if (kind == TAmountKind::Money)
                rows->SeTFld(fld, Variant(Currency::FromDouble(written)));
            else
                rows->SeTFld(fld, Variant(written));
            // The rounded figure is counted, not the exact share, so the source's remainder and
            // the written copies add up to the original value.
            if (took) (*took)[i] += written;
        }
        // The copy is a new row for the destination: the engine recomputes from it, and the blotter
        // takes it when asked to, whatever marks the source row carried.
        rows->SeTFld(ptrf::Perturbed, Variant(true));
        // Set after the copy loop, which may have brought over the source row's own control bits.
        rows->SetCtrlBit(kBlotterFlagBit, ToBlotter);
        rows->FsPost();
    }
    UpdateNewPTRrecsToDB(*rows, ToBlotter, arAll);
    RecalcFirstValuationAfter(Destination, after - 1);
    Progress("MoveTransactions done for " + Destination);
}

}  // namespace qv
