// Valuation rows: one position change applied as deltas, repricing, income and fee estimates, the
// fund figures, deletion with the rows that hang off a valuation, and the computed-field pass.
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "finops/CalcsIntf.h"
#include "finops/FsvOpsWhere.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADTfields.h"
#include "records/fsv_PFArec.h"
#include "schema/fsv_PFCfields.h"
#include "schema/fsv_PPOfields.h"
#include "records/fsv_PPOrec.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"
#include "records/fsv_PVLrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SPHfields.h"

namespace qv {

namespace {

// Field number in the fee rate row, read as a count of months; CalcPVLEstAccruedFees negates it to
// step back from the month end.
constexpr int kPvloAfrBillingMonths = 23;  // Account_FeeRate
constexpr int kPvloStaleBit = 5;           // valuation: some position carries a stale price
constexpr int kPvloFeeAccrualBit = 8;      // account: fees are accrued
// A margin interest beyond this after a delta can only come from corrupt figures.
const Currency kPvloMarginInterestLimit(1000000000);
// One hundredth of a currency unit in the raw scale. A delta smaller than this does not count as a
// change when the calculation time is stamped.
const Currency kPvloCent = Currency::FromRaw(Currency::kScale / 100);
// Far enough ahead to take in every row.
constexpr double kPvloAllAhead = 365000;

// Guard used at the head of the row operations: without a current row they return quietly, and the
// estimates that return money give zero.
bool PvloOnRow(const TADOrec& rec) { return rec.IsOnRecord() && !rec.Eof(); }

Currency PvloMoney(TADOrec& rec, int fld) { return rec.TFldValue(fld).AsCurrency(); }

// The last day of the month before the date's month.
TDateTime PvloPrevMonthEnd(TDateTime d) {
    // Goes to the first of the month and steps back one day, which handles month lengths and leap
    // years: 15 March 2024 gives 1 March, then 29 February 2024. The time of day is dropped.
    int y = 0, m = 0, dd = 0;
    DecodeDate(d, y, m, dd);
    return EncodeDate(y, m, 1) - 1;
}

TDateTime PvloMonthEnd(TDateTime d) {
    int y = 0, m = 0, dd = 0;
    DecodeDate(d, y, m, dd);
    return EncodeDate(y, m, DaysInMonth(d));
}

// Turns a missing engine into an exception, so callers can hold a reference and need no null check
// of their own.
TPFXcalcs& PvloEngine(TFsvOps& ops) {
    TPFXcalcs* engine = ops.PFXcalcs();
    if (!engine)
        throw Exception("The valuation rows cannot be worked on: the job's valuation engine is not set up "
                        "(the facade has no database callback yet).");
    return *engine;
}

// The fees of a fee list over the account from FromDate to ToDate: the incentive fees, or the
// management fees with their service charges.
Currency PvloFees(TFsvOps& ops, const std::string& acct, TDateTime fromDate, TDateTime toDate, bool incentive) {
    // A new list is built for each call and freed on return, so the incentive and management fees
    // can be summed over different periods without sharing state.
    TMgmtFeeListArgs args;
    args.FsvOps = &ops;
    args.FromDate = fromDate;
    args.ToDate = toDate;
    std::unique_ptr<TMgmtFeeList> list = CreateMgmtFeeList(std::move(args));
    list->DisplAvgValue = false;
    list->AddToListForAccounts(acct, TGenerateRecords::No_Records, false);
    Currency total;
    // Each item carries both kinds of fee and the flag picks which is added. A list without items
    // gives zero.
    for (int i = 0; i < list->Count(); ++i) {
        const TFeeObj& fee = list->Item(i);
        total += incentive ? fee.IncentiveFee : fee.MgmtFee + fee.ServiceCharges;
    }
    return total;
}

// Takes a null or empty set as nothing to do, so the result of a lookup can be passed straight in.
// The loop has no Next: it ends because each delete brings up another row until the set is empty.
// The batch update then saves the deletions at once.
void PvloDeleteAll(TADOrec* rec) {
    if (!rec || !rec->IsOnRecord()) return;
    rec->FsFirst();
    while (!rec->EoforEmpty()) rec->FsDelete();
    rec->UpdateBatch();
}

// Account numbers are compared without regard to case.
bool PvloListed(const std::vector<std::string>& accts, const std::string& acct) {
    for (const std::string& a : accts)
        if (SameText(a, acct)) return true;
    return false;
}

// Whether an account's positions of one day, all of them, are the ones the income estimate of that
// day reads (the latest positions up to the day, on a date that also has a stored valuation): they
// carry one date, of that day, and the latest stored valuation up to it is of the same day.
bool PvloLatestPositionsAre(TFsvOps& ops, const std::string& acct, TDateTime day, TPPOrec& positions) {
    if (!positions.IsOnRecord()) return false;
    // The check moves the set's cursor, and when every row agrees it ends past the last one.
    positions.FsFirst();
    const TDateTime stamp = positions.TFldValue(ppof::Date).AsDate();
    // The stamp may carry a time of day, so it is floored before comparing: 45000.6 belongs to day
    // 45000. The rows below are compared with the full stamp, so two times within one day fail the
    // test.
    if (std::floor(stamp) != day) return false;
    for (; !positions.Eof(); positions.Next())
        if (positions.TFldValue(ppof::Date).AsDate() != stamp) return false;
    // Without a stored valuation the date stays 0, which matches no real valuation day, and the
    // caller then reads the positions afresh.
    auto valuation = ops.GetLatestPVLrecPriorToDate(acct, stamp + 1, ByteSet(), "PVL_Date", "LatestPrior");
    const TDateTime valued = valuation && valuation->IsOnRecord() ? valuation->TFldValue(pvlf::Date).AsDate() : 0;
    return std::floor(valued) == day;
}

}  // namespace

// Adds the deltas to the stored columns and derives ratios and margin figures from the new totals;
// the positions themselves are not read. Applying the same change twice would therefore count it
// twice, so it must run exactly once per change.
void TPVLrec::UpdatePVLrecForPPOchange(Currency DeltaValue, Currency DeltaCost, Currency DeltaCash,
                                       Currency DeltaEstTax, Currency DeltaMrgnInt, Currency DeltaAddns,
                                       Currency DeltaRemovals, Currency DeltaMrgnAvail, bool MissingPrice,
                                       bool IntradayPrice, bool StalePrice, std::string_view CallingFcnName) {
    if (!PvloOnRow(*this)) return;
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string acct = Trim(TFldValue(pvlf::ClientAccountNumber).AsString());
    const TDateTime date = TFldValue(pvlf::Date).AsDate();
    ops.Progress("UpdatePVLrecForPPOchange from " + std::string(CallingFcnName) + "=" + FormatUserDate(date));
    // Done before the edit opens, because it can mark another row of this same set.
    PerturbNextPVLrec();

    FsEdit();
    const Currency oldPeriodGain = PvloMoney(*this, pvlf::PeriodGain);
    // Money moved in or out is no gain. An addition of 1,000 that raises the value by 1,000 has a
    // net flow of 1,000: net investment grows by 1,000, while the taxable, investment and period
    // gains do not move.
    const Currency netFlow = DeltaAddns - DeltaRemovals;
    // Stores the new total and hands it back, so the figures derived below work from the updated
    // amounts.
    const auto add = [this](int fld, Currency delta) {
        const Currency v = PvloMoney(*this, fld) + delta;
        SeTFld(fld, Variant(v));
        return v;
    };
    const Currency value = add(pvlf::Value, DeltaValue);
    const Currency cost = add(pvlf::Cost, DeltaCost);
    // The sum is already stored when it is tested, so a figure out of bounds in either direction
    // is overwritten with zero.
    if (add(pvlf::MarginInterest, DeltaMrgnInt).Abs() > kPvloMarginInterestLimit)
        SeTFld(pvlf::MarginInterest, Variant(Currency()));
    const Currency cash = add(pvlf::CashAvail, DeltaCash);
    add(pvlf::BrkrCashBal, DeltaCash);
    add(pvlf::PeriodEstTaxes, DeltaEstTax);
    add(pvlf::CumAdditions, DeltaAddns);
    add(pvlf::CumRemovals, DeltaRemovals);
    const Currency marginAvail = add(pvlf::MarginAvail, DeltaMrgnAvail);
    // Negative cash is what has been borrowed. With cash of -2,500 and 4,000 of margin available,
    // 2,500 is used and 1,500 remains.
    const Currency marginUsed = cash < Currency() ? -cash : Currency();
    SeTFld(pvlf::MarginUsed, Variant(marginUsed));
    SeTFld(pvlf::MarginRemaining, Variant(marginAvail - marginUsed));
    // Borrowed money is added back to get the gross holdings: a value of 10,000 with 2,500 used
    // gives a gross of 12,500 and a leverage of 1.25. A value of zero or less cannot be divided
    // by, so leverage is then set to 1.
    const Currency gross = value + marginUsed;
    SeTFld(pvlf::GrossValue, Variant(gross));
    SeTFld(pvlf::Leverage,
           Variant(value > Currency() ? RoundVariantTo(gross.ToDouble() / value.ToDouble(), 2) : 1.0));
    // The taxable gain moves by the period's gain, not by value less cost.
    const Currency taxableGain = add(pvlf::TaxableGain, DeltaValue - netFlow);
    // At a cost of one unit or less the stored percentage is left as it was, which avoids dividing
    // by zero or by a tiny amount. The investment gain percentage below follows the same rule.
    if (cost > Currency(1))
        SeTFld(pvlf::GainP, Variant(RoundVariantTo(taxableGain.ToDouble() / cost.ToDouble() * 100, 2)));
    const Currency netInvestment = add(pvlf::NetInvestment, netFlow);
    const Currency invGain = value - netInvestment;
    SeTFld(pvlf::InvGain, Variant(invGain));
    if (netInvestment > Currency(1))
        SeTFld(pvlf::InvGainP, Variant(RoundVariantTo(invGain.ToDouble() / netInvestment.ToDouble() * 100, 2)));
    const Currency periodGain = oldPeriodGain + DeltaValue - netFlow;
    SeTFld(pvlf::PeriodGain, Variant(periodGain));
    // The base is the new value with this change's net flow taken out; when it is zero or less the
    // stored percentage stays.
    if (const Currency base = value - netFlow; base > Currency())
        SeTFld(pvlf::PeriodGainP, Variant(RoundVariantTo(periodGain.ToDouble() / base.ToDouble() * 100, 3)));
    SeTFld(pvlf::GlobalValue, Variant(value * TFldValue(pvlf::XRate).AsDouble()));

    // These flags are overwritten, not combined with the stored ones. The caller must pass the
    // state of the whole valuation: passing only the changed position's state would clear a flag
    // that another position still needs.
    SeTFld(pvlf::MissingPrices, Variant(MissingPrice));
    SeTFld(pvlf::ValuationOnly, Variant(IntradayPrice));
    SetCtrlBit(kPvloStaleBit, StalePrice);
    SeTFld(pvlf::Perturbed, Variant(false));
    // Only value, cost or cash moving by a cent or more, up or down, renews the calculation time;
    // a change in estimated tax alone does not.
    if (DeltaValue.Abs() >= kPvloCent || DeltaCost.Abs() >= kPvloCent || DeltaCash.Abs() >= kPvloCent)
        SeTFld(pvlf::CalcDate, Variant::FromDate(Now()));

    // Must run before the post, since it writes the fee estimate into the row being edited.
    CalcPVLEstAccruedFees();
    if (const double navShares = TFldValue(pvlf::NAVShares).AsDouble(); navShares > 1.0)
        SeTFld(pvlf::NAV, Variant(value.ToDouble() / navShares));
    UpdateFundAcctgFields(TFldValue(pvlf::NAV).AsDouble());
    // Comes after the fee and fund figures are set, because it carries this row's figures over to
    // the account and client rows.
    UpdateCDTandADTrecsFromPVL(acct, 0, date);
    FsPost();
}

// Works in two ways: a full pass recomputes the positions, limited to the listed symbols if a list
// is given, while the other pass refreshes prices and fills only the gaps. Both then save the
// positions and sum the whole row again.
void TPVLrec::PricePPOrecs(bool MissingStaleOrIntradayOnly, const StringList* RepriceSymbList) {
    if (!PvloOnRow(*this)) return;
    TFsvOps& ops = FsvOpsOf(*this);
    ops.Progress("PricePPOrecs");
    const std::string acct = Trim(TFldValue(pvlf::ClientAccountNumber).AsString());
    const TDateTime date = TFldValue(pvlf::Date).AsDate();
    const TDateTime day = DateOf(date);
    const TDateTime today = DateOf(Date());

    auto positions = RecAs<TPPOrec>(ops.GetPPOrecsForDateAndSymbol(acct, "*", date, "*"));
    if (!positions) return;
    // A null symbol list means every position. The list is consulted in this branch only.
    if (!MissingStaleOrIntradayOnly) {
        ForEachRecRow(*positions, true, [&] {
            if (RepriceSymbList && RepriceSymbList->IndexOf(Trim(positions->TFldValue(ppof::Symbol).AsString())) < 0)
                return;
            // Declared inside the loop, so each position starts from the same download setting.
            TDnloadType dnload = TDnloadType::DnloadIfNeeded;
            positions->ComputeValues(true, true, dnload, day <= today);
        });
    } else if (positions->IsOnRecord()) {
        // Prices are refreshed for all rows first, so that the missing-price test below sees
        // current figures and a stale price is set only where none was found.
        positions->CalcRecFields(ByteSet{ppof::MktPrice, ppof::PriceFactor}, true);
        ForEachRecRow(*positions, true, [&] {
            if (positions->IsMissingPrice()) positions->GetAndSetStalePrice(date);
        });
    }
    // Every repriced position is kept, and the row is summed over all positions of its date: a
    // valuation of the stale ones alone would drop the rest of the account.
    positions->UpdateBatch();
    SumPVLrecFromPPOrecs(positions.get(), "PricePPOrecs", false);
    // The summing books the futures offset into the set's liability row.
    positions->UpdateBatch();
    if (day != today) UpdateCDTandADTrecsFromPVL(acct, 0, date);
}

Currency TPVLrec::CalcPVLEstIncome() {
    if (!PvloOnRow(*this)) return Currency();
    const TDateTime day = DateOf(TFldValue(pvlf::Date).AsDate());
    if (day > DateOf(Date())) return Currency();
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string acct = Trim(TFldValue(pvlf::ClientAccountNumber).AsString());
    // While a summing runs, its own positions serve if they are exactly the rows the read below
    // would return; otherwise the estimate would rest on a different day's holdings.
    if (summingDayPositions_ && PvloLatestPositionsAre(ops, acct, day, *summingDayPositions_))
        return summingDayPositions_->CalcPPOIncomeOfAllRows(summingSecurities_);
    // The bound is the start of the next day, so positions stamped with a time during the day are
    // included: for day 45000, a stamp of 45000.6 lies before 45001.
    auto positions =
        RecAs<TPPOrec>(ops.GetLatestPPOrecsPriorToDate(acct, day + 1, "*", TPPOrec::kIncomeFldNames, false));
    // Without positions up to the day the record layer falls back to those of the day after.
    if (!FoundBefore(positions.get(), ppof::Date, day + 1)) return Currency();
    // The security figures are null outside a summing; during one, those already read are passed
    // along.
    return positions->CalcPPOIncomeOfAllRows(summingSecurities_);
}

// Returns untouched for accounts without a fund calculator. It sets columns without opening or
// posting an edit itself; UpdatePVLrecForPPOchange calls it between its FsEdit and FsPost.
// PriorNAV is used only to decide whether later fund rows must be marked.
void TPVLrec::UpdateFundAcctgFields(double PriorNAV) {
    if (!PvloOnRow(*this)) return;
    TFsvOps& ops = FsvOpsOf(*this);
    TPFXcalcs& engine = PvloEngine(ops);
    const std::string acct = Trim(TFldValue(pvlf::ClientAccountNumber).AsString());
    // The engine frees a fund's calculator as soon as another fund's is asked for: ask at each use.
    const auto fund = [&]() { return engine.GetFAcalcs(acct); };
    if (!fund()) return;

    ops.Progress("UpdateFundAcctgFields for " + acct);
    const TDateTime date = TFldValue(pvlf::Date).AsDate();
    const TDateTime day = DateOf(date);
    const Variant shares = ops.FundAcctgNAVShrsAsOf(acct, date);
    // No share figure at all clears both columns, so an outdated NAV cannot linger. A count of
    // zero or less is stored further down, but ends the work there because the value cannot be
    // divided by it.
    if (shares.IsEmptyOrNull()) {
        SeTFld(pvlf::NAV, Variant::Null());
        SeTFld(pvlf::NAVShares, Variant::Null());
        return;
    }
    ops.Progress("FundAcctgActive..updating F.A. data");
    const double navShares = shares.AsDouble();
    SeTFld(pvlf::NAVShares, Variant(navShares));
    if (navShares <= 0) return;

    double nav = PvloMoney(*this, pvlf::Value).ToDouble() / navShares;
    auto classes = ops.GetLatestPriorPFCrecs(acct, "", day + 1, "PFC_FundAcctgNAVdecimal,PFC_FundAcctgQtydecimal");
    // A class row that only takes effect after the day is not in force.
    // A class without NAV decimals leaves the NAV unrounded rather than cut to whole units.
    if (FoundBefore(classes.get(), pfcf::EffectiveDate, day + 1) &&
        !classes->TFld(pfcf::FundAcctgNAVdecimal).IsNull()) {
        // The decimals are held within 0 to 20 before the narrowing cast: -1 becomes 0, where a
        // bare cast would make it 255, and 25 becomes 20. With 4 decimals, 1,000,000 over 30,000
        // shares gives 33.3333.
        const int decimals = classes->TFldValue(pfcf::FundAcctgNAVdecimal).AsInteger();
        nav = RoundVariantTo(nav, static_cast<std::uint8_t>(decimals < 0 ? 0 : decimals > 20 ? 20 : decimals));
    }
    SeTFld(pvlf::NAV, Variant(nav));
    // The comparison is exact, so even a difference in the last decimals marks the later rows.
    if (PriorNAV != nav) ops.PerturbNextPFTrecAfterDate(acct, date, "*");

    // The far bound takes in future-dated rows too, so this finds the account's very last
    // valuation, whichever row is current.
    auto latest = ops.GetLatestPVLrecPriorToDate(acct, Now() + kPvloAllAhead, ByteSet{2}, "PVL_Date");
    if (latest && latest->IsOnRecord()) {
        const bool sameDay = DateOf(latest->TFldValue(pvlf::Date).AsDate()) == day;
        // The row of the last valuation day is always carried through; an earlier one only while
        // it is not frozen. Participant accounts are refreshed for the last day alone, as they are
        // read at their latest state.
        if (sameDay || !IsFrozen()) {
            ops.Progress("Doing FAcalcs");
            if (TFAcalcs* calcs = sameDay ? fund() : nullptr) {
                const std::unique_ptr<StringList> participants = calcs->GetAllPFAcctsList();
                // The participant list may be null, which the loop condition treats as empty.
                for (int i = 0; participants && i < participants->Count(); ++i) {
                    auto account = RecAs<TPFArec>(
                        ops.GetLatestPFArec(acct, (*participants)[i], Date() + kPvloAllAhead, "*"));
                    if (account && account->IsOnRecord() && account->FAcalcs()) account->UpdateFundPFArec();
                }
            }
            if (TFAcalcs* calcs = nav > 0 ? fund() : nullptr) {
                const std::string symbol = Trim(calcs->GetFundSymbol(""));
                // The NAV becomes the closing price of the fund's own symbol. An existing row for
                // the day is overwritten and one is appended only when there is none, so a rerun
                // does not add a second price. A fund without a symbol gets no price row.
                if (auto prices = symbol.empty() ? nullptr : ops.GetSPHrecsForDateRange(symbol, day, day, "*")) {
                    if (prices->IsOnRecord()) {
                        prices->FsFirst();
                        prices->SeTFld(sphf::Close, Variant(nav));
                    } else {
                        prices->FsAppend();
                        prices->SeTFld(sphf::Symbol, Variant(symbol));
                        prices->SeTFld(sphf::Date, Variant::FromDate(day));
                        prices->SeTFld(sphf::Close, Variant(nav));
                        prices->Post();
                    }
                    prices->UpdateBatch();
                }
            }
            // A failure in the share rows is logged and goes no further: the NAV and the price row
            // already saved stand, and the trust step below still runs.
            try {
                if (TFAcalcs* calcs = fund()) calcs->UpdatePFSrecsForPVLrec(*this);
            } catch (const std::exception& e) {
                ops.Progress("UpdatePFSrecsForPVLrec failed.");
                DebugTrace(std::string("UpdatePFSrecsForPVLrec: ") + e.what());
            }
        }
    }

    // Stands outside the last-valuation test, so it runs for earlier and frozen rows as well. A
    // prior date of 0 tells the calculator that no earlier valuation was found.
    if (engine.GetADTValue(acct, adtf::TrustAccounting, Variant(false)).AsBoolean()) {
        auto prior = ops.GetLatestPVLrecPriorToDate(acct, day, ByteSet(), "PVL_Date");
        const TDateTime priorDate = FoundBefore(prior.get(), pvlf::Date, day) ? prior->TFldValue(pvlf::Date).AsDate() : 0;
        if (TFAcalcs* calcs = fund()) calcs->UpdateTrustFundPandI(date, priorDate);
    }
}

// Estimates both fees over their own periods and stores the sum in one column. If the account row
// is not found or its accrual bit is off, the column keeps its present figure.
void TPVLrec::CalcPVLEstAccruedFees() {
    if (!PvloOnRow(*this)) return;
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string acct = Trim(TFldValue(pvlf::ClientAccountNumber).AsString());
    TADOrec* account = PvloEngine(ops).GetRelevantADTrec(acct, false, "");
    if (!account || !PvloOnRow(*account) || !account->GetCtrlBit(kPvloFeeAccrualBit)) return;
    const TDateTime date = TFldValue(pvlf::Date).AsDate();
    const TDateTime day = DateOf(date);

    // Incentive fees run from the month end before the last incentive-fee transaction.
    static const TacSet incentiveTacs{TacFromCode("PCS"), TacFromCode("PCN"), TacFromCode("PCA")};
    // Stays 0 when no incentive transaction precedes the day, so the fees then run from the
    // earliest possible date. A last transaction on 15 April gives 31 March.
    TDateTime incentStart = 0;
    auto incentive = ops.GetLatestPriorPTRrec(acct, day, "*", incentiveTacs, false, "PTR_Date");
    if (FoundBefore(incentive.get(), ptrf::Date, day))
        incentStart = PvloPrevMonthEnd(incentive->TFldValue(ptrf::Date).AsDate());
    const Currency incentFees = PvloFees(ops, acct, incentStart, date, true);

    // Management fees run over the billing period ending with the month, or from the month end
    // before a fee transaction already booked in it.
    Currency mgmtFees;
    auto rates = ops.GetAFRrecsForAcctNum(acct, day, day, "*");
    // Without a fee rate row in force on the day, management fees stay zero and only the incentive
    // fees count.
    if (rates && PvloOnRow(*rates)) {
        rates->FsFirst();
        // Counts back from the end of the current month and stays on month ends: for 10 May 2024
        // and three months, 31 May goes back to 29 February.
        TDateTime feeStart =
            IncMonthsKeepMonthEnd(-rates->TFldValue(kPvloAfrBillingMonths).AsInteger(), PvloMonthEnd(day));
        static const TacSet feeTacs{TacFromCode("MFE"), TacFromCode("MFS"), TacFromCode("MFD"),
                                    TacFromCode("AFE"), TacFromCode("AFS"), TacFromCode("AFD")};
        auto fees = ops.GetPTRRecsForDateRange(acct, "*", feeTacs, feeStart, day, "PTR_Date");
        TDateTime firstFee = 0;
        // Searches for the earliest date and so does not depend on the order of the rows; 0 means
        // none seen yet. A first fee on 12 April moves the start to 31 March.
        for (fees->FsFirst(); !fees->EoforEmpty(); fees->Next()) {
            const TDateTime d = fees->TFldValue(ptrf::Date).AsDate();
            if (firstFee == 0 || d < firstFee) firstFee = d;
        }
        if (firstFee > 0) feeStart = PvloPrevMonthEnd(firstFee);
        mgmtFees = PvloFees(ops, acct, feeStart, date, false);
    }
    // The column holds whole units: rounded, never cut.
    SeTFld(pvlf::EstIncentiveFee, Variant(static_cast<long long>(RoundHalfEven((mgmtFees + incentFees).ToDouble()))));
}

void TPVLrec::DeleteWithDependents() {
    if (!PvloOnRow(*this)) return;
    TFsvOps& ops = FsvOpsOf(*this);
    // Account and day are read before anything is deleted, since they are the keys to the
    // dependent rows. Those go first, while the valuation they hang off is still there.
    const std::string acct = Trim(TFldValue(pvlf::ClientAccountNumber).AsString());
    const TDateTime day = DateOf(TFldValue(pvlf::Date).AsDate());
    // The temporary that owns the set lives until the end of the statement, so the raw pointer
    // stays valid throughout the deletion.
    PvloDeleteAll(ops.GetPPOrecsForDateAndSymbol(acct, "*", day, "*").get());
    PvloDeleteAll(ops.GetPFSrecsForDates(acct, "*", 0, day, "*", "SameDate").get());
    FsDelete();
}

// The requested fields choose the work: the fee estimate alone, the missing prices alone, or a
// full recalculation if account, date, value or the perturbed flag is among them. Work starts at
// the current row, not the first, so the caller must position the set.
void TPVLrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) {
    if (!PvloOnRow(*this)) return;
    TFsvOps& ops = FsvOpsOf(*this);
    TPFXcalcs& engine = PvloEngine(ops);
    ops.Progress("TPVLrec.CalcRecFields");
    engine.ResetRelevantADTrec("");

    if (FldSet == ByteSet{pvlf::EstIncentiveFee}) {
        // The rows are noted before any is changed, so the walk does not depend on the cursor
        // while fees are computed. This branch covers every row from the current one on, whatever
        // DoAllRecs says.
        std::vector<Bookmark> rows;
        for (; !Eof(); Next()) rows.push_back(GetBookmark());
        for (const Bookmark& row : rows) {
            if (!BookmarkValid(row)) continue;
            GotoBookmark(row);
            CalcPVLEstAccruedFees();
        }
        UpdateBatch();
        return;
    }

    ops.ClearPriceLists();
    // Holds only when missing prices are the sole field requested; together with any of the fields
    // below, the full recalculation is done instead.
    const bool reprice = FldSet == ByteSet{pvlf::MissingPrices};
    const bool recalc = FldSet.Has(pvlf::ClientAccountNumber) || FldSet.Has(pvlf::Date) || FldSet.Has(pvlf::Value) ||
                        FldSet.Has(pvlf::Perturbed);
    // Accounts recalculated or skipped: their further rows are passed over.
    std::vector<std::string> handled;
    // Steps on at least one row, so the main loop cannot stall, then passes over accounts already
    // dealt with. Because a recalculation runs from the given date forward, it counts on an
    // account's earliest row being met first.
    const auto stepPastHandled = [&] {
        Next();
        while (!Eof() && PvloListed(handled, Trim(TFldValue(pvlf::ClientAccountNumber).AsString()))) Next();
    };
    while (!Eof()) {
        const std::string acct = Trim(TFldValue(pvlf::ClientAccountNumber).AsString());
        const TDateTime date = TFldValue(pvlf::Date).AsDate();
        const bool noBatch = engine.GetADTValue(acct, adtf::NoBatch, Variant(false)).AsBoolean();
        const TDateTime closed = engine.GetADTValue(acct, adtf::DateClosed, Variant::FromDate(0)).AsDate();
        // A closing date of 0 means the account is open. The comparison is strict: an account
        // closed on 31 March still has a valuation of that same date worked on, but not one of 1
        // April.
        if (noBatch || (closed > 0 && closed < date)) {
            // One account that must not be recalculated does not stop the others.
            ops.Progress("\tSkipping " + acct + " for " + FormatUserDate(date) +
                         " due to ClosedDate or No Batch condition");
            handled.push_back(acct);
            stepPastHandled();
        } else if (reprice) {
            // The account is not added to the handled list here, because each valuation has
            // positions of its own date to reprice.
            PricePPOrecs(true, nullptr);
            Next();
        } else if (!recalc) {
            // None of the requested fields calls for work, so the loop ends at the first account
            // that is not skipped; the batch update below still runs.
            break;
        } else {
            const TDateTime started = Now();
            StringList accts;
            accts.Add(acct);
            engine.ResetRelevSLFrecsForAccts(accts, date, Date());
            ops.Progress(") TPVLrec.RecalcPVLrecsForAcctFromDate A#:" + acct + " " + FormatUserDate(date));
            engine.RecalcPVLrecsForAcctFromDate(acct, date, true, TDnloadType::DnloadIfNeeded, false, true);
            ops.Progress(" ElapsedTime: " + ElapsedTimeText(Now() - started));
            handled.push_back(acct);
            stepPastHandled();
        }
        // Without DoAllRecs one pass is made, even if that pass only skipped an account.
        if (!DoAllRecs) break;
    }
    UpdateBatch();
}

}  // namespace qv
