// NAV mismatch marks, the day-by-day NAV repair and the participants' share summaries.
#include "calcs/fsv_FAcalcs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PFArec.h"
#include "records/fsv_PFTrec_util.h"
#include "records/fsv_PVLrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PFSfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv {

namespace navfix_detail {

// Participant-transaction control bits.
constexpr int kBitSignedShares = 1;
// CollectGenerations reads this bit together with the next one: with either set, the row's own
// amount and fee go into the new generation, otherwise the amounts are computed afresh from the
// account rates.
constexpr int kBitAmountGiven = 5;
constexpr int kBitZeroOrEndDateCopy = 6;
constexpr int kBitGenerated = 14;
// MarkNAVmismatchedPFTrecs sets or clears this bit, and RepriceRow clears it once a row carries
// the fund's NAV.
constexpr int kBitNavMismatch = 15;

// Fund shares at or below this are none.
constexpr double kMinSummaryShares = 0.0001;

// The order is that of the request's array. ReadFixupParam uses one index for both the value and
// its name, so this list, kFixupParamCount and the reads in FromParams have to change together.
const char* const kFixupParamNames[] = {"start date", "mark only", "fix up", "recompute fees",
                                        "recompute distributions"};
constexpr int kFixupParamCount = 5;

// Parameter Index of a request's array, converted by Read; a value that does not convert names itself.
template <class T, class F>
T ReadFixupParam(const Variant& Params, int Index, F Read) {
    // Index counts from 0 whatever the array's own lower bound is. The conversion runs inside the
    // try as well, so a value of the wrong type is reported by name just like a failed array
    // access.
    try {
        return Read(Params.ArrayGet(Params.ArrayLowBound() + Index));
    } catch (const std::exception& e) {
        throw Exception("The NAV fix-up's " + std::string(kFixupParamNames[Index]) + " (parameter " +
                        std::to_string(Index + 1) + " of " + std::to_string(kFixupParamCount) +
                        ") cannot be read: " + e.what());
    }
}

// A participant transaction as the share summaries read it.
struct TSummaryPft {
    TDateTime Day = 0;
    TacNum Tac = 0;
    Currency Amount;
    double Quantity = 0, NAV = 0;
};

// Fund accounts as the tables compare them: without regard to case or surrounding blanks.
std::string AcctKey(std::string_view acct) { return UpperCase(Trim(acct)); }

// The columns a share summary takes over from the participant's previous one: its figures, fee dates
// and name, not the row's own marks and freeze.
constexpr int kCarriedPfsFlds[] = {pfsf::AcctShares,        pfsf::PercentOfFund,       pfsf::NAV,
                                   pfsf::ValueAtNAV,        pfsf::CostBasis,           pfsf::ProfitSinceInception,
                                   pfsf::CurrentIncentBase, pfsf::CurrentIncentHurdle, pfsf::CurrentProfit,
                                   pfsf::AccruedIncentFee,  pfsf::AccruedMgmtFee,      pfsf::AccruedExpenses,
                                   pfsf::ValueAfterAccruals, pfsf::PriorIncentFeeDate, pfsf::PriorMgmtFeeDate,
                                   pfsf::IncentFeesToPrior, pfsf::MgmtFeesToPrior,     pfsf::PFA_AcctName};

// Copies by field id and skips a column that either set does not carry. To is left in edit state
// with nothing posted; UpdatePFSrecsForPVLrec goes on to roll the copied figures forward and posts
// them itself.
void CarryPfsForward(TADOrec& From, TADOrec& To) {
    To.FsEdit();
    for (const int id : kCarriedPfsFlds)
        if (From.TFindField(id) && To.TFindField(id)) To.SeTFld(id, From.TFld(id).Value());
}

Currency PfsMoney(TADOrec& rec, int id) { return rec.TFldValue(id).AsCurrency(); }

// The generations a day's collected rows queue, in the order their keys first came.
struct TQueuedGeneration {
    std::string Key;  // FormatUserDate(date) + "=" + code
    std::unique_ptr<TGenerateTransactions> Gen;
};
using TNavFixupQueue = std::vector<TQueuedGeneration>;

// Takes ready literals. Messages that have to be put together test cDebugLevel where they are
// built, so no string is assembled while tracing is off.
void FixTrace(const char* text) {
    if (cDebugLevel > 0) DebugTrace(text);
}

Currency Cents(double amount) { return Currency::FromDouble(RoundVariantTo(amount, 2)); }

// A generated row the repair deletes and generates again.
bool IsRegenerated(TADOrec& row, const TFANavFixupObj& Fix) {
    // Entered rows and frozen rows are ruled out first, so neither recompute option can lead to
    // their deletion.
    if (!row.GetCtrlBit(kBitGenerated) || row.IsFrozen()) return false;
    const TacNum tac = row.TacVal(pftf::TAC);
    if (Fix.RecalcFeeAmts && (IsTacMgmtFee(tac) || IsTacProfitConcession(tac))) return true;
    return Fix.RecalcDistribs && row.TFldValue(pftf::Description).AsString().find("Fund Distrib ") != std::string::npos;
}

// Deletes the day's generated fee and distribution rows that carry their billing period, queueing one
// generation for each date and code with their amounts summed; the number deleted.
int CollectGenerations(TCalcsFAcalcs& FA, TDateTime Day, const TFANavFixupObj& Fix, TNavFixupQueue& Queue) {
    // The repair uses one queue for all its days. Clearing it before the query means that a day
    // without a result set cannot inherit generations from the day before.
    Queue.clear();
    FixTrace("collecting fee and autodistrib Dates and Tacs, deleting recs");
    auto rows = FA.FsvOps.GetPFTrecsForDateRange(FA.FundPortfolioId, "*", "*", TacSet(), Day - 1, Day, "*");
    if (!rows) return 0;
    int deleted = 0;
    // The order matters beyond reading: the first row of a date and code fixes the period and NAV
    // of its generation, and the queue later runs in the order in which the keys came up.
    rows->SetSort(pftrec::kRowOrder);
    rows->FsFirst();
    while (!rows->Eof()) {
        TDateTime from = 0, to = 0;
        const TDateTime rowDate = DateOf(rows->TFldValue(pftf::Date).AsDate());
        // A row without a period it can be generated for again stays as it is.
        if (!IsRegenerated(*rows, Fix) ||
            !ReadFeePeriodDates(rows->TFldValue(pftf::Description).AsString(), rowDate, from, to)) {
            // Rows that stay must be stepped over here. The deleting path below has no Next,
            // because the loop relies on the delete leaving the cursor on the following row.
            rows->Next();
            continue;
        }
        const std::string code = Trim(rows->TFldValue(pftf::TAC).AsString());
        const std::string key = FormatUserDate(rowDate) + "=" + code;
        const Currency amount = rows->TFldValue(pftf::Amount).AsCurrency();
        if (cDebugLevel > 0)
            DebugTrace(Trim(rows->TFldValue(pftf::FAccountNum).AsString()) + " " + key + " " + amount.ToString());
        auto queued =
            std::find_if(Queue.begin(), Queue.end(), [&](const TQueuedGeneration& q) { return q.Key == key; });
        // The first row of a key settles the period, the dates and whether amounts are given;
        // later rows add just their amount. Two rows with given amounts of 100.00 and 50.00 for
        // the same date and code become one generation of 150.00.
        if (queued == Queue.end()) {
            auto gen = std::make_unique<TGenerateTransactions>();
            gen->FromDate = from;
            gen->ToDate = to;
            gen->ExDate = to;
            gen->TransactionDate = rowDate;
            gen->TAC = code;
            std::uint8_t flag = 0;
            double navShares = 0;
            // The price asked for is that of the day before the period's end: a period ending on
            // the 31st reinvests at the NAV of the 30th. navShares and flag are there because the
            // call needs them; their results are not used.
            gen->ReinvestmentNAV = FA.GetNAVprice(gen->ExDate - 1, navShares, flag, rows->TacVal(pftf::TAC));
            if (rows->GetCtrlBit(kBitAmountGiven) || rows->GetCtrlBit(kBitZeroOrEndDateCopy)) {
                gen->Amount = amount;
                gen->Fee = rows->TFldValue(pftf::Fee).AsCurrency();
            } else {
                // No amount is copied from this first row: the generation is told to work the
                // amounts out from each account's own rates.
                gen->ComputeAmounts = true;
                gen->UseAcctRates = true;
            }
            Queue.push_back({key, std::move(gen)});
        } else {
            queued->Gen->Amount += amount;
        }
        // Everything the generation needs has been read from the row by now; after the delete the
        // cursor no longer stands on it.
        rows->FsDelete();
        ++deleted;
    }
    rows->UpdateBatch();
    if (cDebugLevel > 0)
        DebugTrace("collecting fee and autodistrib Dates and Tacs Done, DeleteCt=" + std::to_string(deleted));
    return deleted;
}

// Sums a valuation row again from its positions and saves it.
void ResumValuation(TPVLrec& Valuation) {
    // The summing may or may not leave the record open for editing, so the post depends on the
    // state. FixupDay reads the NAV from the same record afterwards and thus gets the newly summed
    // one.
    Valuation.SumPVLrecFromPPOrecs(nullptr, "FixupNAVmismatchedPFTrecs", false);
    if (Valuation.State() == dsEdit || Valuation.State() == dsInsert) Valuation.FsPost();
    Valuation.UpdateBatch();
}

// The participant transaction at the fund's NAV of its day: its shares, or for share sales its amount,
// follow; a liquidation takes the participant's whole holding.
void RepriceRow(TCalcsFAcalcs& FA, TADOrec& Row, double Nav) {
    // Nav must be above zero, since the share purchase branch divides by it; FixupDay skips the
    // rows of a day without such a NAV. Codes that neither liquidate nor affect shares get the new
    // price and lose their mark, while quantity and amount stay.
    const TacNum tac = Row.TacVal(pftf::TAC);
    const double commission = Row.TFldValue(pftf::Commission).AsCurrency().ToDouble();
    const double fee = Row.TFldValue(pftf::Fee).AsCurrency().ToDouble();
    Row.FsEdit();
    Row.SeTFld(pftf::NAVprice, Variant(Nav));
    if (tac == TacFromCode("LQD")) {
        double dayShares = 0;
        // The holding is taken at the end of the day before, so the liquidation itself, whose
        // quantity is being replaced, does not reduce the shares it is to take out. A holding of
        // 100 gives a quantity of -100.
        const double held = FA.GetEndOfDayShrs(DateOf(Row.TFldValue(pftf::Date).AsDate()) - 1,
                                               Row.TFldValue(pftf::FAccountNum).AsString(), "*", dayShares);
        const double taxWithheld = Row.TFldValue(pftf::TaxWithHeld).AsCurrency().ToDouble();
        Row.SeTFld(pftf::Quantity, Variant(-held));
        Row.SeTFld(pftf::Amount,
                   Variant(Cents(Currency::FromDouble(held * Nav + commission + fee + taxWithheld).ToDouble())));
    } else if (IsTacAffectsShares(tac)) {
        // Shares going out are held as a negative quantity, and the amount is the proceeds less
        // commission and fee. A quantity of 10 at NAV 12 with commission 1 and fee 2 becomes -10
        // and 120 - 1 - 2 = 117.00, or -117.00 when the code pays cash out.
        if (IsTacSharesOut(tac)) {
            double quantity = Row.TFldValue(pftf::Quantity).AsDouble();
            // With the signed-shares bit set, a positive quantity is meant as it stands and keeps
            // its sign.
            if (quantity > 0 && !Row.GetCtrlBit(kBitSignedShares)) {
                quantity = -quantity;
                Row.SeTFld(pftf::Quantity, Variant(quantity));
            }
            double amount = -(quantity * Nav) - std::fabs(commission) - std::fabs(fee);
            if (IsTacCashOut(tac)) amount = -std::fabs(amount);
            Row.SeTFld(pftf::Amount, Variant(Cents(amount)));
        } else {
            // For shares coming in the money is fixed and the shares follow. Commission and fee
            // count with their stored signs: an amount of 1000 with commission -10 and no fee at
            // NAV 11 gives 990 / 11 = 90 shares, rounded to QtyDecimal.
            const double amount = Row.TFldValue(pftf::Amount).AsCurrency().ToDouble();
            const double shares = RoundVariantTo(std::fabs(amount + commission + fee) / Nav, FA.QtyDecimal);
            Row.SeTFld(pftf::Quantity, Variant(shares));
        }
    }
    // The mark goes in the same post as the new price, so a saved row does not show one without
    // the other.
    Row.SetCtrlBit(kBitNavMismatch, false);
    Row.FsPost();
    Row.UpdateBatch();
}

// One day of the repair: regenerate what was collected, then bring the remaining rows to the NAV of
// the day's valuation.
void FixupDay(TCalcsFAcalcs& FA, TDateTime Day, const TFANavFixupObj& Fix, TNavFixupQueue& Queue) {
    // Has to run before the query below, so that the deleted rows are not among those to be
    // repriced.
    CollectGenerations(FA, Day, Fix, Queue);
    auto rows = FA.FsvOps.GetPFTrecsForDateRange(FA.FundPortfolioId, "*", "*", TacSet(), Day - 1, Day,
                                                 "PFT_Sequence,PFT_Date");
    if (!rows) return;
    rows->SetSort(pftrec::kRowOrder);
    {
        // The earlier valuation is brought up to date before any generation runs, and the block
        // releases it again before the queue is worked off.
        auto start = RecAs<TPVLrec>(FA.FsvOps.GetLatestPVLrecPriorToDate(FA.FundPortfolioId, Day, ByteSet(), "*"));
        // Without an earlier valuation the query answers with the day's own, summed below.
        if (FoundBefore(start.get(), pvlf::Date, Day)) {
            ResumValuation(*start);
            if (cDebugLevel > 0) DebugTrace("Start PVLdate=" + FormatUserDate(start->TFldValue(pvlf::Date).AsDate()));
        }
    }
    while (!Queue.empty()) {
        // Moved out before the erase, which would otherwise destroy the generation along with its
        // queue entry. The local then owns it until the end of this pass.
        TQueuedGeneration next = std::move(Queue.front());
        Queue.erase(Queue.begin());
        FA.GenerateFAdistributions(*next.Gen);
    }

    // The day's valuation, summed again once: the repairs below change no position of the fund.
    bool valuationRead = false;
    double nav = 0;
    for (rows->FsFirst(); !rows->Eof(); rows->Next()) {
        if (cDebugLevel > 0) DebugTrace("Fixing PFTrec=" + FormatUserDate(Day));
        // Reading waits for the first row, so a day with no rows left does not sum its valuation.
        // The flag is set before the query, so a day without a valuation is not asked again at
        // each row.
        if (!valuationRead) {
            valuationRead = true;
            auto valuation = RecAs<TPVLrec>(FA.FsvOps.GetPVLrecsForDateRange(FA.FundPortfolioId, Day, Day, "*"));
            if (valuation && valuation->IsOnRecord()) {
                if (cDebugLevel > 0) DebugTrace("Recalcing PVLrec=" + FormatUserDate(Day));
                ResumValuation(*valuation);
                nav = valuation->TFldValue(pvlf::NAV).AsDouble();
            }
        }
        // Zero here also stands for a day without a valuation: its rows keep their prices.
        if (nav <= 0) continue;
        // The list holds just sequence and date, so the full row is fetched for editing. This also
        // gives its present state, and a row that is gone by now is passed over.
        auto row = FA.FsvOps.GetADOrecWithSeqNum(pftf::kRecType, rows->TFldValue(pftf::Sequence).AsInt64(), "*");
        // Frozen rows keep what they were closed with.
        if (!row || !row->IsOnRecord() || row->IsFrozen()) continue;
        // This compares the stored prices exactly and does not look at the mismatch mark. A row
        // that the marking took as equal after rounding to NavPrecision is still repriced if the
        // unrounded values differ.
        if (row->TFldValue(pftf::NAVprice).AsDouble() != nav) RepriceRow(FA, *row, nav);
    }
    // Comes last, after the generated and repriced rows are in place, because it works from the
    // day's transactions.
    FA.UpdatePFforPFTrecsAfterDate(Day - 1);
}

}  // namespace navfix_detail

// There are two ways to fail: a value that is no array, or one that is too short, returns false
// for the caller to report, while an element that cannot be converted throws. Elements beyond the
// fifth are ignored.
bool TFANavFixupObj::FromParams(const Variant& Params) {
    using namespace navfix_detail;
    if (!Params.IsArray() || Params.ArrayCount() < kFixupParamCount) return false;
    const auto asBool = [](const Variant& v) { return v.AsBoolean(); };
    // Every value is read before any is kept: a bad one leaves the object as it was.
    const TDateTime start = ReadFixupParam<TDateTime>(Params, 0, [](const Variant& v) { return DateOf(v.AsDate()); });
    const bool markOnly = ReadFixupParam<bool>(Params, 1, asBool);
    const bool fixup = ReadFixupParam<bool>(Params, 2, asBool);
    const bool fees = ReadFixupParam<bool>(Params, 3, asBool);
    const bool distribs = ReadFixupParam<bool>(Params, 4, asBool);
    StartDate = start;
    MarkMismatchedOnly = markOnly;
    FixupMismatches = fixup;
    RecalcFeeAmts = fees;
    RecalcDistribs = distribs;
    return true;
}

// Walks the fund's transactions up to today and brings each mark in line with the present
// comparison, so a row that agrees again loses its old mark. Prices and amounts are not touched.
void TCalcsFAcalcs::MarkNAVmismatchedPFTrecs(TDateTime StartDate) {
    using namespace navfix_detail;
    FsvOps.Progress("MarkNAVmismatchedPFTrecs " + DateToStr(StartDate));
    auto rows = FsvOps.GetPFTrecsForDateRange(FundPortfolioId, "*", "*", TacSet(), StartDate,
                                              DateOf(TheClock().Now()),
                                              "PFT_Sequence,PFT_Date,PFT_TAC,PFT_NAVprice,PFT_ProgCtrlBits");
    // Must precede the reading of FirstPVLdate just below.
    SetFirstPVLdate();
    // Without any valuation the fund has no NAV of its own to differ from: nothing is marked.
    const TDateTime firstValuation = FirstPVLdate > 0 ? DateOf(FirstPVLdate) : 0;
    if (!rows || !rows->IsOnRecord()) return;
    rows->SetSort(pftrec::kRowOrder);

    // No row has this date, so the first row is certain to ask for a NAV.
    TDateTime navDay = -1;
    double nav = 0, navShares = 0;
    for (rows->FsFirst(); !rows->Eof(); rows->Next()) {
        const TDateTime day = DateOf(rows->TFldValue(pftf::Date).AsDate());
        // Rows of the same day share one lookup, which pays off because the sort keeps them
        // together.
        if (day != navDay) {
            std::uint8_t flag = 0;
            // Reset for each lookup, so the previous day's share count cannot make a day without
            // one look valued.
            navShares = 0;
            nav = RoundVariantTo(GetNAVprice(day, navShares, flag, rows->TacVal(pftf::TAC)), NavPrecision);
            // A day without a NAV is asked again at its next row.
            if (nav > 0) navDay = day;
        }
        // Both sides are rounded alike: with a NavPrecision of 4, a stored 10.12344 matches a NAV
        // of 10.12341, as both become 10.1234. A NAV without shares behind it matches nothing.
        const bool matches = navShares != 0 && RoundVariantTo(rows->TFldValue(pftf::NAVprice).AsDouble(),
                                                               NavPrecision) == nav;
        // The day of the first valuation itself is left unmarked; marking begins with the day
        // after.
        const bool mark = !matches && firstValuation > 0 && day > firstValuation;
        // Writing just the rows whose mark changes leaves the others untouched, and a second run
        // with unchanged data posts nothing.
        if (rows->GetCtrlBit(kBitNavMismatch) != mark) {
            rows->SetCtrlBit(kBitNavMismatch, mark);
            rows->FsPost();
        }
    }
    rows->UpdateBatch();
}

// Marks first and then, unless asked only to mark, repairs day by day up to today. An incomplete
// request is reported as progress and ends the call without an error; an unreadable value throws
// before anything is marked.
void TCalcsFAcalcs::FixupNAVmismatchedPFTrecs(const Variant& FixupParams) {
    using namespace navfix_detail;
    TFANavFixupObj fix;
    if (!fix.FromParams(FixupParams)) {
        const int given = FixupParams.IsArray() ? FixupParams.ArrayCount() : 0;
        FsvOps.Progress("FixupNAVmismatchedPFTrecs: the request carries " + std::to_string(given) + " of the " +
                        std::to_string(kFixupParamCount) +
                        " parameters (start date, mark only, fix up, recompute fees, recompute distributions); "
                        "nothing was marked or repaired.");
        return;
    }
    FixTrace("FixupNAVmismatchedPFTrecs ");
    FixTrace("FixupNAVmismatchedPFTrecs Marking mis-matched NAV records");
    MarkNAVmismatchedPFTrecs(fix.StartDate - 1);
    FixTrace("Marking mis-matched NAV records - Done");
    if (fix.MarkMismatchedOnly) return;

    FixTrace("FixupNAVmismatchedPFTrecs Fixing mis-matched NAV records");
    // Taken once, so a run that passes midnight keeps the same last day.
    const TDateTime today = DateOf(TheClock().Now());
    TNavFixupQueue queue;
    for (TDateTime day = fix.StartDate; day <= today; day += 1) {
        // Jumps over days without transactions. Starting on the 1st with the next row on the 4th,
        // the loop repairs the 4th and then looks on from the 5th.
        auto next = FsvOps.GetEarliestNextPFTrec(FundPortfolioId, "*", day - 1, TacSet(), false, "PFT_Date");
        if (!next || !next->IsOnRecord()) break;
        day = DateOf(next->TFldValue(pftf::Date).AsDate());
        // Transactions dated in the future end the repair; the rows found after them would be
        // later still.
        if (day > today) break;
        // A day is repaired whole or not at all: its generated rows are deleted only together with
        // what replaces them.
        FsvOps.Atomically([&] { FixupDay(*this, day, fix, queue); });
    }
    // Runs once after the last day, from the start date on, so that it sees all the repaired days
    // together.
    UpdateFrozenPfRecsForFundAcctg(FundPortfolioId, fix.StartDate);
    FixTrace("FixupNAVmismatchedPFTrecs Done");
}

// Builds the participants' summaries for one valuation day by rolling forward: the previous
// summary's figures plus the transactions since then, valued at the valuation's NAV. Rows already
// there for the day are reused, and a participant left with no shares gets none.
void TCalcsFAcalcs::UpdatePFSrecsForPVLrec(TADOrec& PVLrec) {
    using namespace navfix_detail;
    if (!PVLrec.IsOnRecord() || PVLrec.Eof()) return;
    const std::int64_t startMs = TheClock().TickMs();
    const std::string portfolio = Trim(PVLrec.TFldValue(pvlf::ClientAccountNumber).AsString());
    // Comes before the queries and the account list, since those work on the fund set here through
    // FundPortfolioId.
    SetPortfolioId(portfolio);
    const TDateTime day = DateOf(PVLrec.TFldValue(pvlf::Date).AsDate());
    const double pvlNav = PVLrec.TFldValue(pvlf::NAV).AsDouble();
    const double pvlShares = PVLrec.TFldValue(pvlf::NAVShares).AsDouble();
    FsvOps.Progress("UpdatePFSrecsForPVLrec for" + portfolio + " " + FormatUserDate(day));
    RefetchPFArecs();
    const std::unique_ptr<StringList> accounts = GetActiveAcctsList(1, day);

    // The previous summary date; without one every participant starts from day 1.
    TDateTime prevDay = 1;
    {
        // The query may answer with the day's own summary. FoundBefore turns that down, as a day
        // must not be rolled forward from itself.
        auto latest = FsvOps.GetPFSrecsForDates(FundPortfolioId, "*", 0, day, "PFS_Date", "LatestPrior");
        if (FoundBefore(latest.get(), pfsf::Date, day)) prevDay = DateOf(latest->TFldValue(pfsf::Date).AsDate());
    }
    auto prevPfs = FsvOps.GetPFSrecsForDates(FundPortfolioId, "*", 0, prevDay, "*", "SameDate");
    // Bookmarks let the account loop reach each participant's row directly instead of searching
    // the set. If an account has two rows, emplace keeps the first.
    std::unordered_map<std::string, Bookmark> prevOf;
    for (prevPfs->FsFirst(); !prevPfs->Eof(); prevPfs->Next())
        prevOf.emplace(AcctKey(prevPfs->TFldValue(pfsf::FAccountNum).AsString()), prevPfs->GetBookmark());

    // The period's transactions by participant, in date order.
    double fundShares = pvlShares > 1.0 ? pvlShares : 0;
    std::unordered_map<std::string, std::vector<TSummaryPft>> pftsOf;
    {
        auto pfts = FsvOps.GetPFTrecsForDateRange(FundPortfolioId, "*", "*", TacSet(), prevDay, day,
                                                  "PFT_Sequence,PFT_Date,PFT_FAccountNum,PFT_TAC,PFT_Amount,"
                                                  "PFT_Quantity,PFT_NAVprice");
        pfts->SetSort(pftrec::kRowOrder);
        for (pfts->FsFirst(); !pfts->Eof(); pfts->Next()) {
            TSummaryPft p;
            p.Day = DateOf(pfts->TFldValue(pftf::Date).AsDate());
            p.Tac = pfts->TacVal(pftf::TAC);
            p.Amount = pfts->TFldValue(pftf::Amount).AsCurrency();
            p.Quantity = pfts->TFldValue(pftf::Quantity).AsDouble();
            p.NAV = pfts->TFldValue(pftf::NAVprice).AsDouble();
            // The valuation's share count is raised by the day's own transactions; those of
            // earlier days in the period are not added. 1000 shares and a purchase of 50 that day
            // make 1050.
            if (p.Day == day) fundShares += p.Quantity;
            pftsOf[AcctKey(pfts->TFldValue(pftf::FAccountNum).AsString())].push_back(p);
        }
    }

    const auto dayPfs = RecAs<TPFSrec>(FsvOps.GetPFSrecsForDates(FundPortfolioId, "*", 0, day, "*", "SameDate"));
    std::unordered_map<std::string, Bookmark> dayOf;
    for (dayPfs->FsFirst(); !dayPfs->Eof(); dayPfs->Next()) {
        // A repeated run for the same day depends on this: for a participant without a previous
        // summary, the period's quantities are added to whatever the row holds at that point.
        dayPfs->ResetQtyValueFields();
        dayOf.emplace(AcctKey(dayPfs->TFldValue(pfsf::FAccountNum).AsString()), dayPfs->GetBookmark());
    }

    const TacNum pcs = TacFromCode("PCS"), pcn = TacFromCode("PCN"), pca = TacFromCode("PCA"),
                 mfa = TacFromCode("MFA"), xae = TacFromCode("XAE");
    for (int i = 0; i < accounts->Count(); ++i) {
        const std::string& acct = accounts->Strings(i);
        const std::string key = AcctKey(acct);
        Bookmark here;
        if (const auto it = dayOf.find(key); it != dayOf.end()) {
            here = it->second;
        } else {
            // The identifying fields are posted before the bookmark is taken, so that it refers to
            // a row that exists in the set.
            dayPfs->FsAppend();
            dayPfs->SeTFld(pfsf::PortfolioId, Variant(FundPortfolioId));
            dayPfs->SeTFld(pfsf::FAccountNum, Variant(acct));
            dayPfs->SeTFld(pfsf::Date, Variant::FromDate(day));
            dayPfs->Post();
            here = dayPfs->GetBookmark();
            // Entered at once, so an account listed again in other case or spacing finds this row
            // instead of appending another.
            dayOf.emplace(key, here);
        }
        // A posted row takes its place in the set's order: go back to it by its bookmark.
        dayPfs->GotoBookmark(here);
        // Stays 0 for a participant with no previous summary, which also makes the incentive base
        // 0 at a PCS or PCN row.
        double prevShares = 0;
        if (const auto it = prevOf.find(key); it != prevOf.end()) {
            prevPfs->GotoBookmark(it->second);
            prevShares = prevPfs->TFldValue(pfsf::AcctShares).AsDouble();
            CarryPfsForward(*prevPfs, *dayPfs);
        }
        dayPfs->FsEdit();
        // The starting figures are read after the carry, so they are the previous summary's where
        // there is one.
        double shares = dayPfs->TFldValue(pfsf::AcctShares).AsDouble();
        Currency incentBase = PfsMoney(*dayPfs, pfsf::CurrentIncentBase);
        Currency incentFee = PfsMoney(*dayPfs, pfsf::AccruedIncentFee);
        Currency mgmtFee = PfsMoney(*dayPfs, pfsf::AccruedMgmtFee);
        Currency expenses = PfsMoney(*dayPfs, pfsf::AccruedExpenses);
        // Order matters for the incentive base: PCS and PCN replace it, dropping what came before,
        // while contributions and withdrawn distributions adjust it. With 100 previous shares, a
        // PCS at NAV 12 sets 1200, and a later contribution with amount -500 raises it to 1700.
        if (const auto it = pftsOf.find(key); it != pftsOf.end())
            for (const TSummaryPft& p : it->second) {
                // Quantities are signed, so 100 shares with rows of +10 and -30 end at 80. This
                // applies to every code, also to those that change an accrual below.
                shares += p.Quantity;
                if (p.Tac == pcs || p.Tac == pcn)
                    incentBase = Currency::FromDouble(prevShares * p.NAV);
                else if (IsTacContribution(p.Tac) || IsTacWithdrawnDistribution(p.Tac))
                    incentBase -= p.Amount;
                else if (p.Tac == pca)
                    incentFee += p.Amount;
                else if (p.Tac == mfa)
                    mgmtFee += p.Amount;
                else if (p.Tac == xae)
                    expenses += p.Amount;
            }
        if (shares == 0) {
            // The open edit is dropped first, then the cursor is set back on the row, so that the
            // delete meets this participant's row and no other.
            dayPfs->Cancel();
            dayPfs->GotoBookmark(here);
            dayPfs->FsDelete();
            dayOf.erase(key);
            continue;
        }
        // Value before accruals: 80 shares at NAV 12.50 are 1000.00, and with 20, 10 and 5 accrued
        // for incentive fee, management fee and expenses the value after accruals is 965.00.
        const Currency value = Currency::FromDouble(shares * pvlNav);
        dayPfs->SeTFld(pfsf::AcctShares, Variant(shares));
        dayPfs->SeTFld(pfsf::CurrentIncentBase, Variant(incentBase));
        dayPfs->SeTFld(pfsf::AccruedIncentFee, Variant(incentFee));
        dayPfs->SeTFld(pfsf::AccruedMgmtFee, Variant(mgmtFee));
        dayPfs->SeTFld(pfsf::AccruedExpenses, Variant(expenses));
        dayPfs->SeTFld(pfsf::NAV, Variant(pvlNav));
        dayPfs->SeTFld(pfsf::ValueAtNAV, Variant(value));
        dayPfs->SeTFld(pfsf::ValueAfterAccruals, Variant(value - incentFee - mgmtFee - expenses));
        // A provisional percentage against the fund's shares; the pass at the end replaces it when
        // the summaries hold enough shares between them.
        if (fundShares > kMinSummaryShares) dayPfs->SeTFld(pfsf::PercentOfFund, Variant(shares / fundShares * 100));
        dayPfs->FsPost();
    }

    // The percentages of the shares the summaries hold between them.
    double total = 0;
    // A second pass is needed because the total is known only once every participant is done.
    // Holdings of 30 and 90 give 120 and thus 25 and 75 percent.
    for (dayPfs->FsFirst(); !dayPfs->Eof(); dayPfs->Next()) total += dayPfs->TFldValue(pfsf::AcctShares).AsDouble();
    if (total > kMinSummaryShares)
        for (dayPfs->FsFirst(); !dayPfs->Eof(); dayPfs->Next()) {
            dayPfs->SeTFld(pfsf::PercentOfFund,
                           Variant(dayPfs->TFldValue(pfsf::AcctShares).AsDouble() / total * 100));
        }
    // Sends the day's added, changed and deleted summaries together, after the percentages are in.
    dayPfs->UpdateBatch();

    const double secs = RoundVariantTo(static_cast<double>(TheClock().TickMs() - startMs) / 1000.0, 4);
    FsvOps.Progress("UpdatePFSrecsForPVLrec Done, FAaccts count=" + std::to_string(accounts->Count()) +
                    " time=" + FloatToStr(secs) + " secs");
}

}  // namespace qv
