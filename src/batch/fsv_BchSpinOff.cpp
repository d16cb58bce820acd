/*
 * Books a spin-off into the transactions of each selected account. The cost percentages are
 * balanced once, before the first account, and a split that cannot be balanced stops the run
 * there. Within an account the order matters: rows of an earlier run are cleared and the portfolio
 * recomputed first, because the parent position and the open lots are read next and decide the new
 * rows. Lots come from the cost calculator's list; their deliveries, receipts and cash in lieu
 * collect in one row set with the cash rows and are written together at the end. CurAcct_ and
 * SpinOffRecs are shared by these steps.
 */
#include "batch/fsv_BchSpinOff.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PTRrec.h"
#include "schema/fs_RecTypes.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv {
namespace bchspinoff_detail {

constexpr int kNoQuantityBit = 1;  // a parent row that moves cost only
// Must go on containing kEarlierRunMark: DeleteOrMMO knows the rows of an earlier run by that text
// alone, and a rerun would otherwise no longer delete them.
const std::string kDescription = "* SpinOff from ";
// What every row of an earlier run holds in its description.
constexpr std::string_view kEarlierRunMark = "* SpinOff ";
const std::string kCostPctMessage = "Cost Basis Pct must sum to 100%!";
// The percentages are summed as doubles: 33.3, 30.9 and 35.8 make 99.99999999999999.
constexpr double kPctTolerance = 1e-9;

Currency RoundedMoney(double value, std::uint8_t decimals) {
    return RoundCurrencyTo(Currency::FromDouble(value), decimals);
}

// The part of a quantity below its whole share, held to four decimals: a quantity that is whole but
// for the binary noise of the product (0.57 x 100) has none.
double FractionOf(double quantity) {
    // 12.34567 is held as 12.3457 and gives 0.3457. Without this first rounding 0.57 x 100 would
    // be just under 57, and floor would leave a fraction of almost a whole share. The second
    // rounding removes the noise of the subtraction.
    const double held = RoundVariantTo(quantity, 4);
    return RoundVariantTo(held - std::floor(held), 4);
}

// PTR_Amount := PTR_LocalAmt x PTR_XRate of the current row, rounded; the amount.
Currency SetBaseAmount(TPTRrec& Rows, std::uint8_t decimals) {
    // Reads LocalAmt and XRate back from the row, so the caller must have set LocalAmt before
    // calling.
    const Currency amount =
        RoundCurrencyTo(Rows.TFldValue(ptrf::LocalAmt).AsCurrency() * Rows.TFldValue(ptrf::XRate).AsDouble(), decimals);
    Rows.SeTFld(ptrf::Amount, Variant(amount));
    return amount;
}

// The opening rate of a lot when it has one, else the row's.
double AuxXRateOf(const TOpenLot& lot, double rowXRate) { return lot.OpXRate > 0 ? lot.OpXRate : rowXRate; }

// A lot without an opening transaction counts as having no local commission.
bool CommisLocalOf(const TOpenLot& lot) { return lot.OpenTrRec && lot.OpenTrRec->CommisLocal; }

// A blank symbol (or "*") would select the rows of every symbol in the clean-up and write rows
// without a symbol.
bool NamesSymbol(const TSpinOffRec& rec) { return !IsAnyValue(Trim(rec.Symbol.str())); }
// The percentage sum, the receipts and the clean-up all ask this one question, so a record that
// counts in the split is also one that gets rows and has its old ones cleared.
bool TakesPart(const TSpinOffRec& rec) { return rec.Shares != 0 && NamesSymbol(rec); }

}  // namespace bchspinoff_detail

// By default the parent keeps all its shares and all its cost. The 100 also serves as the mark by
// which BalanceCostBasisPcts knows that no percentage was entered for the parent.
TSecuritySpinOffGeneration::TSecuritySpinOffGeneration(TBatchOpsArgs args)
    : TBatchOperation(std::move(args)), ExDate(Date()), SpinOffDate(Date()) {
    SpinOffRecs[0].Shares = 1.0;
    SpinOffRecs[0].CostBasisPct = 100.0;
}

bool TSecuritySpinOffGeneration::BalanceCostBasisPcts() {
    using namespace bchspinoff_detail;
    // An element that takes no part receives no row, so its percentage would leave the parent's
    // cost without reaching any security.
    double sum = SpinOffRecs[0].CostBasisPct;
    for (std::size_t k = 1; k < SpinOffRecs.size(); ++k)
        if (TakesPart(SpinOffRecs[k])) sum += SpinOffRecs[k].CostBasisPct;
    // The sum is tested first, so a split that already fits is left alone, and a second call after
    // a successful one changes nothing. This matters because both ValidInputData and
    // RunBatchOperations call it.
    if (std::fabs(sum - 100.0) < kPctTolerance) return true;
    if (SpinOffRecs[0].CostBasisPct != 100.0) return false;
    // With new securities taking 20 and 10, the sum is 130 and the parent gets 200 - 130 = 70,
    // which brings the total to 100.
    SpinOffRecs[0].CostBasisPct = 200.0 - sum;
    return true;
}

bool TSecuritySpinOffGeneration::ValidInputData(std::string& ErrorMsg) {
    using namespace bchspinoff_detail;
    if (!TBatchOperation::ValidInputData(ErrorMsg)) return false;
    // Each failure goes both to the caller's message and to the progress lines, and the first one
    // found ends the check.
    const auto fail = [&](const std::string& msg) {
        ErrorMsg = msg;
        Progress(msg);
        return false;
    };
    // Both dates may fall on the same day; only a spin-off date before the ex date is refused.
    if (!(SpinOffDate > 0) || SpinOffDate < ExDate) return fail("Valid spinoff and ex dates must be specified.");
    if (!NamesSymbol(SpinOffRecs[0])) return fail("Valid parent symbol required.");
    // Element 1 itself must be filled: a record given only in a later element does not satisfy
    // this.
    if (!TakesPart(SpinOffRecs[1]))
        return fail("At least one valid spinoff symbol with non-zero shares is required.");
    if (!BalanceCostBasisPcts()) return fail(kCostPctMessage);
    return true;
}

void TSecuritySpinOffGeneration::RunBatchOperations(StringList& SelAcctList) {
    using namespace bchspinoff_detail;
    // Done before the loop, so every account is split by the same percentages.
    if (!BalanceCostBasisPcts()) {
        Progress(kCostPctMessage);
        throw Exception(kCostPctMessage);
    }
    Progress("SecuritySpinOffGeneration.Execute for " + std::to_string(SelAcctList.Count()) + " Accts");
    ForEachAccount(SelAcctList, [this](const std::string& acct) {
        Progress(acct);
        SpinOffForAccount(acct);
        Progress(acct + " Done");
    });
}

void TSecuritySpinOffGeneration::AddPublished(TPublishedView& View) {
    TBatchOperation::AddPublished(View);
    View.push_back({"SOExDateStr", [this] { return PublishedNumber(ExDate); }, {}});
    View.push_back({"SpinOffDateStr", [this] { return PublishedNumber(SpinOffDate); }, {}});
    View.push_back({"NonTaxableCashStr", [this] { return PublishedNumber(NonTaxableCash); }, {}});
    View.push_back({"MktValuePerStr", [this] { return PublishedNumber(MktValuePer); }, {}});
    View.push_back({"TaxableCashStr", [this] { return PublishedNumber(TaxableCash); }, {}});
    View.push_back({"FractionalShrsToCILStr", [this] { return PublishedBool(FractionalShrsToCIL); }, {}});
    // The index is captured by value but the record is read when the property is asked for, so a
    // parent percentage set by the balancing shows up here. The text holds symbol, shares and
    // percentage in that order, separated by commas.
    for (std::size_t i = 0; i < SpinOffRecs.size(); ++i)
        View.push_back({"ASpinOffRec" + std::to_string(i), [this, i] {
                            const TSpinOffRec& rec = SpinOffRecs[i];
                            StringList parts;
                            parts.Add(rec.Symbol.str());
                            parts.Add(PublishedNumber(rec.Shares));
                            parts.Add(PublishedNumber(rec.CostBasisPct));
                            return parts.CommaText();
                        },
                        {}});
}

void TSecuritySpinOffGeneration::SpinOffForAccount(const std::string& AcctNum) {
    using namespace bchspinoff_detail;
    // Set before anything else, because the clean-up and the row insertion take the account from
    // here and not from a parameter.
    CurAcct_ = AcctNumStr(AcctNum).str();
    const std::string parent = SpinOffRecs[0].Symbol.str();
    Progress("SpinOffForAccount " + CurAcct_);
    Progress("SpinOffForAccount " + CurAcct_ + " Parent Symb=" + parent);
    // SpinOffForAccount can be reached without ValidInputData, so the parent symbol is tested
    // again before the clean-up selects rows by it.
    if (!NamesSymbol(SpinOffRecs[0])) return;

    // Runs before the position is looked at, so an account that no longer holds the parent still
    // loses the rows of an earlier run.
    DeleteOrMMOexistingRecs();

    TFsvOps& ops = FsvOps();
    // The position is that of the ex date, while the generated rows carry the spin-off date.
    const double parentShares = ops.GetPortfolioPosition(CurAcct_, ExDate, parent, "", "", "", "");
    Progress("ParentShrs=" + FloatToStr(parentShares));
    if (parentShares == 0) return;

    // The cost calculator closes a position row; this one only names the lots and is never written.
    std::unique_ptr<TADOrec> position = ops.GetADOrecWithSeqNum(rt::PPO, -1, "*");
    if (!position) throw Exception("The positions table has no sequence column, so no position row can be made.");
    position->FsAppend();
    position->SeTFld(ppof::ClientAccountNumber, Variant(CurAcct_));
    position->SeTFld(ppof::Date, Variant::FromDate(SpinOffDate));
    position->SeTFld(ppof::Symbol, Variant(parent));
    position->SeTFld(ppof::Position, Variant(parentShares));
    position->SeTFld(ppof::Value, Variant(Currency::FromDouble(parentShares * MktValuePer)));
    position->SeTFld(ppof::CashMargin, Variant("C"));
    // Posting only completes the row within its set; no UpdateBatch follows, so it does not reach
    // the table.
    position->FsPost();

    Progress("CostCalcs.CalcTaxBasis");
    Progress("A");
    TPFXcalcs* engine = ops.PFXcalcs();
    if (!engine) throw Exception("The valuation engine is not available, so the open lots of " + parent + " in " +
                                 CurAcct_ + " cannot be found.");
    TCostCalcs& calcs = engine->GetCostCalcs();
    {
        // A look-up only: the position's sale is no real one, so no wash sale and no stored row.
        const TCostCalcsModes modes(calcs, true, false);
        calcs.OpLotList.reset();  // no lots of an earlier account if this one finds none
        // The call needs these two results, but nothing here uses them; what is wanted is the lot
        // list it leaves in OpLotList.
        Currency netOpen, netLocal;
        calcs.CalcTaxBasis(0, netOpen, netLocal, position.get(), rt::PPO, true);
    }
    Progress("B");
    Progress("CostCalcs.CalcTaxBasis done");
    // A missing list counts as no lots; the account can then still get its cash rows.
    const int lotCount = calcs.OpLotList ? calcs.OpLotList->Count() : 0;
    Progress("LotList.Count=" + std::to_string(lotCount));

    // All new rows gather here and are handed over in one call at the end, so an exception while
    // they are being built leaves none of them written.
    std::unique_ptr<TPTRrec> rows = NewTransSet();
    for (int i = 0; i < lotCount; ++i) {
        const TOpenLot& lot = (*calcs.OpLotList)[i];
        if (lot.LotQty != 0) AddLotTrans(*rows, lot, lot.LotQty);
    }
    // Cash is paid on the whole position, not lot by lot: 300 shares at 0.25 make one row of 75.
    AddCashTrans(*rows, "DV+", TaxableCash, parentShares);
    AddCashTrans(*rows, "ROC", NonTaxableCash, parentShares);
    UpdateNewPTRrecsToDB(*rows, SendToTransBlotter, arAll);
    Progress("SpinOffForAccount " + CurAcct_ + " Done");
}

// The example used below: a lot of 90 shares costing 1800, market value 50, a parent keeping all
// its shares and 80 percent of the cost, and one new security with 0.25 shares per share and 20
// percent, at exchange rate 1.
void TSecuritySpinOffGeneration::AddLotTrans(TPTRrec& Rows, const TOpenLot& Lot, double Q) {
    using namespace bchspinoff_detail;
    const std::uint8_t decimals = FsvOps().FSUserPrefs().AmountDecPlaces;
    const TSpinOffRec& parent = SpinOffRecs[0];

    AddSpinOffTrans(Rows, parent, "DLV", SpinOffDate);
    // With parent.Shares at 1 no share leaves, and the row is flagged as moving cost only instead
    // of getting a quantity. At 0.5 a lot of 90 would deliver -45.
    const double quantity = -(1 - parent.Shares) * Q;
    if (std::fabs(quantity) <= 0.0001)
        Rows.SetCtrlBit(kNoQuantityBit, true);
    else
        Rows.SeTFld(ptrf::Quantity, Variant(quantity));
    Rows.SeTFld(ptrf::TradePrc, Variant(MktValuePer));
    Rows.SeTFld(ptrf::PriceFactor, Variant(1.0));
    // 1 - 80/100 leaves 0.2, so the moved value is 0.2 x 90 x 50 = 900, booked as -900 on the
    // delivery, and the cost taken out is 0.2 x 1800 = 360.
    const double leaving = 1 - parent.CostBasisPct / 100;
    Progress("Parent Cost Base Fraction=" + FloatToStr(leaving));
    const Currency moved = RoundedMoney(leaving * Q * MktValuePer, decimals);
    if (std::fabs(moved.ToDouble()) > 0.001) Rows.SeTFld(ptrf::LocalAmt, Variant(-moved));
    SetBaseAmount(Rows, decimals);
    Rows.SeTFld(ptrf::Commission, Variant(RoundCurrencyTo(Lot.OpTr_Commission * leaving, decimals)));
    Rows.SeTFld(ptrf::AuxBase, Variant(-(Lot.LotCost * leaving)));
    Rows.SeTFld(ptrf::AuxDate, Variant::FromDate(Lot.Date));
    Rows.SeTFld(ptrf::AuxXRate, Variant(AuxXRateOf(Lot, Rows.TFldValue(ptrf::XRate).AsDouble())));
    Rows.SeTFld(ptrf::CommissionLocal, Variant(CommisLocalOf(Lot)));
    // AddSpinOffTrans leaves its row open for editing, so each row must be posted before the next
    // one is inserted.
    Rows.FsPost();

    for (std::size_t k = 1; k < SpinOffRecs.size(); ++k) {
        const TSpinOffRec& rec = SpinOffRecs[k];
        if (!TakesPart(rec)) continue;
        // The balanced percentages of the new securities add up to what the parent gives away, so
        // the cost on their receipts matches the cost on the delivery apart from rounding: 20
        // percent might arrive as 12 and 8.
        const double share = rec.CostBasisPct / 100;
        AddSpinOffTrans(Rows, rec, "RCV", SpinOffDate);
        const double rcvQty = rec.Shares * Q;
        Rows.SeTFld(ptrf::Quantity, Variant(rcvQty));
        // Every new security's receipt carries the whole moved value.
        Rows.SeTFld(ptrf::LocalAmt, Variant(moved));
        const Currency amount = SetBaseAmount(Rows, decimals);
        Rows.SeTFld(ptrf::Commission, Variant(RoundCurrencyTo(Lot.OpTr_Commission * share, decimals)));
        Rows.SeTFld(ptrf::CommissionLocal, Variant(CommisLocalOf(Lot)));
        // The receipt keeps the full 22.5 shares; the fraction of 0.5 is taken out again by a
        // separate cash-in-lieu row, which leaves 22.
        const double fraction = FractionalShrsToCIL ? FractionOf(rcvQty) : 0;
        const Currency auxBase = RoundCurrencyTo(Lot.LotCost * share, decimals);
        Rows.SeTFld(ptrf::AuxBase, Variant(auxBase));
        Rows.SeTFld(ptrf::AuxXRate, Variant(AuxXRateOf(Lot, Rows.TFldValue(ptrf::XRate).AsDouble())));
        // A lot without an opening date gives the receipt neither a lot date nor a holding period.
        // The period is counted up to the day before the row's date.
        if (Lot.Date > 0) {
            Rows.SeTFld(ptrf::AuxDate, Variant::FromDate(Lot.Date));
            const TDateTime rowDay = Rows.TFldValue(ptrf::Date).AsDate();
            Rows.SeTFld(ptrf::HoldPeriod, Variant(MonthsBetweenDates(Lot.Date, rowDay - 1)));
        }
        // Both stay 0 when the quantity is practically zero, which avoids the division. In the
        // example 900 / 22.5 gives a price of 40 and 360 / 22.5 a cost of 16 per share.
        double price = 0, costPerShare = 0;
        if (std::fabs(rcvQty) > 0.00001) {
            price = std::fabs(amount.ToDouble()) / std::fabs(rcvQty);
            Rows.SeTFld(ptrf::TradePrc, Variant(price));
            costPerShare = auxBase.ToDouble() / rcvQty;
        }
        Rows.FsPost();

        // Whole quantities, and runs with FractionalShrsToCIL off, need no cash row. In the
        // example 0.5 shares leave for 0.5 x 40 = 20, taking 0.5 x 16 = 8 of the cost with them.
        if (fraction == 0) continue;
        AddSpinOffTrans(Rows, rec, "CIL", SpinOffDate);
        Rows.SeTFld(ptrf::Quantity, Variant(-fraction));
        Rows.SeTFld(ptrf::LocalAmt, Variant(RoundedMoney(fraction * price, decimals)));
        SetBaseAmount(Rows, decimals);
        Rows.SeTFld(ptrf::TradePrc, Variant(price));
        Rows.SeTFld(ptrf::AuxBase, Variant(Currency::FromDouble(costPerShare * fraction)));
        Rows.FsPost();
    }
}

void TSecuritySpinOffGeneration::AddCashTrans(TPTRrec& Rows, std::string_view Tac, double PerShare,
                                              double ParentShares) {
    using namespace bchspinoff_detail;
    if (PerShare == 0) return;
    const std::uint8_t decimals = FsvOps().FSUserPrefs().AmountDecPlaces;
    // The cash row carries the parent's symbol and the common description, by which a rerun finds
    // and deletes it. It has no quantity.
    AddSpinOffTrans(Rows, SpinOffRecs[0], Tac, SpinOffDate);
    Rows.SeTFld(ptrf::LocalAmt, Variant(RoundedMoney(ParentShares * PerShare, decimals)));
    SetBaseAmount(Rows, decimals);
    Rows.FsPost();
}

void TSecuritySpinOffGeneration::AddSpinOffTrans(TPTRrec& Rows, const TSpinOffRec& SpinOffRec, std::string_view Tac,
                                                 TDateTime ADate) {
    using namespace bchspinoff_detail;
    InsertGeneratedTrans(Rows, CurAcct_, UpperCase(SpinOffRec.Symbol.str()), Tac, ADate, SendToTransBlotter);
    // The parent is named even on rows of the new securities, so every row of the event shows
    // where it came from.
    Rows.SeTFld(ptrf::Description, Variant(kDescription + SpinOffRecs[0].Symbol.str()));
}

bool TSecuritySpinOffGeneration::DeleteOrMMO(TADOrec& Rows, bool MemoOthers) {
    using namespace bchspinoff_detail;
    std::vector<std::int64_t> gone;  // rows that stop counting, deleted or made memos
    // The loop header does not advance: after a delete the cursor already stands on the following
    // row, and a Next there would skip it.
    for (Rows.FsFirst(); !Rows.EoforEmpty();) {
        const bool earlierRun = Rows.TFldValue(ptrf::Description).AsString().find(kEarlierRunMark) != std::string::npos;
        // The number is read before the delete, while the row is still current.
        if (earlierRun || MemoOthers) gone.push_back(Rows.TFldValue(ptrf::Sequence).AsInt64());
        if (earlierRun) {
            Rows.FsDelete();
            continue;
        }
        if (MemoOthers) Rows.SeTFld(ptrf::TAC, Variant("MMO"));
        Rows.Next();
    }
    // Nothing is marked or written for a set without changes, and the caller learns that no
    // recomputation is due on its account.
    if (gone.empty()) return false;
    // What was computed from these rows is marked while they still read as they were.
    if (TPFXcalcs* engine = FsvOps().PFXcalcs()) engine->PerturbDownStreamPFforDeletes(gone);
    Rows.UpdateBatch(arAll);
    return true;
}

void TSecuritySpinOffGeneration::DeleteOrMMOexistingRecs() {
    using namespace bchspinoff_detail;
    Progress("DeleteOrMMOexistingRecs");
    TFsvOps& ops = FsvOps();
    // One day is added on each side, so with an ex date on day 10 and a spin-off on day 15 the
    // rows of days 9 to 16 are taken.
    const TDateTime from = ExDate - 1, to = SpinOffDate + 1;
    const std::string& parent = SpinOffRecs[0].Symbol.str();
    // Deliveries of the parent that came from elsewhere become memo rows, since they would
    // otherwise count beside the ones generated here.
    bool changed =
        DeleteOrMMO(*ops.GetPTRRecsForDateRange(CurAcct_, parent, TacSet{TacFromCode("DLV")}, from, to, "*"), true);
    // The cash rows of an earlier run go too, or a rerun would pay the cash twice; a dividend of the
    // parent from elsewhere in the window is no part of the event and stays.
    changed |= DeleteOrMMO(*ops.GetPTRRecsForDateRange(CurAcct_, parent, TacSet{TacFromCode("DV+"), TacFromCode("ROC")},
                                                       from, to, "*"),
                           false);
    const TacSet received{TacFromCode("RCV"), TacFromCode("CIL")};
    // The results are joined with |=, which evaluates its right side every time; a
    // short-circuiting || would skip the remaining clean-ups after the first change.
    for (const TSpinOffRec& rec : SpinOffRecs)
        if (TakesPart(rec))
            changed |= DeleteOrMMO(*ops.GetPTRRecsForDateRange(CurAcct_, rec.Symbol.str(), received, from, to, "*"), true);
    // The positions and lots read next, and an account that gets no new rows, must not count the
    // rows that went.
    if (changed) {
        // One recomputation serves all the clean-ups above, and it has to finish before
        // SpinOffForAccount reads the parent position.
        TPFXcalcs* engine = ops.PFXcalcs();
        if (!engine)
            throw Exception("The valuation engine is not available, so " + CurAcct_ +
                            " cannot be recomputed without the rows of the earlier spin-off.");
        engine->UpdatePFforPerturbedPTRrecs(CurAcct_, true, TDnloadType::DontDnload, true, -1);
    }
}

}  // namespace qv
