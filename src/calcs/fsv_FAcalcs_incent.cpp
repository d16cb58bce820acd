// Incentive fees of fund participants: profit between dates, profit over a hurdle, the fee record and row.
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "calcs/fsv_FAPerf.h"
#include "calcs/fsv_FAcalcs.h"
#include "calcs/fsv_FAcalcs_util.h"
#include "finops/CalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PFArec.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_MFEfields.h"
#include "schema/fsv_PFAfields.h"
#include "schema/fsv_PFTfields.h"

namespace qv::faincent_detail {

// Works out a participant's profit for a period, the part of it above a hurdle, and from these the
// incentive fee and the transaction row that books it. SetPFTrecForIncentFee drives the path: it
// has CalcPCNrecForIncentFee fill a fee record, which calls GetAcctProfitBetwDates and, with a
// hurdle, GetProfitOverHurdle, and then turns that record into amount, shares and description. The
// methods share PFArecs, which has to stand on the participant's record while the hurdle is
// computed. The description written at the end is also input: a later high-water period reads its
// start date back from it.
constexpr std::size_t kIncentPriorDescChars = 50;
constexpr std::size_t kIncentPeriodEndChars = 5;  // "MM/dd" of the previous period's end
constexpr std::string_view kIncentMonthNames = "jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec";
constexpr int kIncentHighWater = 2;
constexpr int kIncentHighWaterWithFees = 3;

struct TIncentTacCodes {
    TacNum PCS, PCN;
    TacSet Concessions;  // the rows that close an incentive period
};

// The codes are looked up once, on the first call, and shared afterwards; initialising a local
// static is thread-safe in C++.
const TIncentTacCodes& IncentTacs() {
    static const TIncentTacCodes t = [] {
        TIncentTacCodes r{};
        r.PCS = TacFromCode("PCS");
        r.PCN = TacFromCode("PCN");
        r.Concessions = TacSet{r.PCS, r.PCN};
        return r;
    }();
    return t;
}

// The end of the incentive period a concession row closed: the "MM/dd" after the "~" of its
// description in the row's year, a year back when that lies after the row; the row's date without one.
TDateTime PriorIncentPeriodEnd(TDateTime rowDate, std::string_view description) {
    // For example, a row of 01/02/2024 described "Profit Conces 10/01/23~12/31/23=" yields
    // "12/31", read as 12/31/2024. That lies after the row, so it goes back twelve months to
    // 12/31/2023.
    if (!(rowDate > 0)) return rowDate;
    // A "~" beyond the first 50 characters is not seen, and the row's own date is used.
    const std::string head = Utf8Truncate(description, kIncentPriorDescChars);
    const std::size_t tilde = head.find('~');
    if (tilde == std::string::npos) return rowDate;
    const std::string text = head.substr(tilde + 1, kIncentPeriodEndChars) + "/" + std::to_string(YearOf(rowDate));
    TDateTime end = ParseDateWithFormat(text, "MM/DD/YYYY", kIncentMonthNames, rowDate);
    // Text after the "~" that is no date falls back to the row's date.
    if (!(end > 0)) end = rowDate;
    if (end > rowDate) end = IncMonth(end, -12);
    return end;
}

// A fee-record amount; nothing written reads 0.
Currency IncentFeeRecMoney(TCDSrec& rec, int fld) {
    // A calculation that returned early leaves fields unwritten; the check spares the callers a
    // conversion of an empty value.
    const Variant v = rec.TFldValue(fld);
    return v.IsEmptyOrNull() ? Currency() : v.AsCurrency();
}

// The participant's shares before the day's dealings at the day's NAV.
Currency IncentHoldingValue(TCalcsFAcalcs& calcs, std::string_view acct, TDateTime date) {
    // GetNAVprice needs these two as output arguments; their results are not used.
    double navShares = 0;
    std::uint8_t flag = 0;
    const double shares = calcs.GetCumFAshares(date, acct, "*");
    return Currency::FromDouble(shares * calcs.GetNAVprice(date, navShares, flag, kTacNone));
}

}  // namespace qv::faincent_detail

namespace qv {

using namespace faincent_detail;

// Profit is the end value less the start value and the money put in between: 110000 - (100000 + 0)
// = 10000. StartDate is changed for the caller: it moves to the prior incentive date when that is
// asked for, and a day back when the account was empty at the start.
Currency TCalcsFAcalcs::GetAcctProfitBetwDates(std::string_view FAacctNum, TDateTime& StartDate, TDateTime EndDate,
                                               TDateTime& PriorIncentDate, bool UsePriorIncentDate,
                                               Currency& BegValue, Currency& EndValue, Currency& CumInvested) {
    const TIncentTacCodes& tacs = IncentTacs();
    // Set before StartDate can move, so without an earlier concession row the caller gets its own
    // start date back.
    PriorIncentDate = StartDate;
    BegValue = EndValue = CumInvested = Currency();
    if (UsePriorIncentDate) {
        const std::unique_ptr<TADOrec> prior =
            FsvOps.GetLatestPFTrecPriorToDate(FundPortfolioId, FAacctNum, "*", tacs.Concessions, EndDate, "*");
        // Without an earlier row the query comes back with the end date's own; those do not count.
        if (dated::KeepPriorRows(*prior, pftf::kRecType, pftf::Date, EndDate) && prior->IsOnRecord())
            PriorIncentDate = PriorIncentPeriodEnd(std::floor(prior->TFldValue(pftf::Date).AsDate()),
                                                   prior->TFldValue(pftf::Description).AsString());
        StartDate = PriorIncentDate;
    }
    // A start of 0 means from inception: the start value stays zero and the window is not moved
    // back.
    if (StartDate > 0) BegValue = IncentHoldingValue(*this, FAacctNum, StartDate);
    // A participant joining on the start day brings its first contribution into the window.
    if (BegValue.IsZero() && StartDate > 0) StartDate -= 1;

    const std::unique_ptr<TADOrec> pfts =
        FsvOps.GetPFTrecsForDateRange(FundPortfolioId, FAacctNum, "*", TacSet{}, StartDate, EndDate, "*");
    for (pfts->FsFirst(); !pfts->EoforEmpty(); pfts->Next()) {
        const TacNum c = pfts->TacVal(pftf::TAC);
        // Concessions are skipped even if their code counts as a withdrawal, since the fee itself
        // must not look like money taken out.
        if (tacs.Concessions.Has(c) || !(IsTacDeposit(c) || IsTacWithdrawal(c))) continue;
        const Currency amount = pfts->TFldValue(pftf::Amount).AsCurrency();
        // Purchases are stored with a negative amount, so subtracting -3000 adds 3000 to the money
        // invested; transfers are added with the sign they carry.
        if (IsTacTransferInOut(c)) CumInvested += amount;
        else CumInvested -= amount;
    }
    EndValue = IncentHoldingValue(*this, FAacctNum, EndDate);
    return EndValue - (BegValue + CumInvested);
}

// Scales the profit by the share of the return above the hurdle. With a profit of 1000, a return
// of 10 percent and a hurdle of 4, the result is (10 - 4) * 1000 / 10 = 600 and HurdleAmt is 400.
Currency TCalcsFAcalcs::GetProfitOverHurdle(std::string_view FAacctNum, TDateTime StartDate, TDateTime EndDate,
                                            double HurdlePct, Currency& HurdleAmt) {
    HurdleAmt = Currency();
    TFAPerf perf(*this, FAacctNum, "*");
    const std::unique_ptr<TADOrec> valuations = FsvOps.GetPVLrecsForDateRange(FundPortfolioId, StartDate, EndDate, "*");
    // Has to run before the return is calculated and the sums are read, as it fills the cash flow
    // list and the account totals in perf.
    perf.GenCashFlowsAndTransactionSums(StartDate, EndDate, *valuations, true);
    TROIResults roi;
    ROIcalc->CalculateROIs(*perf.CFlist, "", 2, ByteSet{0}, false, StartDate, EndDate, roi, true, true, true);

    Currency profit = perf.AcctEndValue - perf.AcctStartValue - perf.AcctNetAdditions;
    // Reads the method from the record PFArecs stands on, so the caller must have positioned it on
    // this account.
    if (PFArecs && PFArecs->IsOnRecord() &&
        PFArecs->TFldValue(pfaf::ProfitConMethod).AsInteger() == kIncentHighWaterWithFees)
        profit += perf.AcctAssetFees + perf.AcctProfitFees;
    Currency result = profit > Currency() ? profit : Currency();
    // Without a hurdle the whole positive profit is returned and HurdleAmt stays zero. Within the
    // branch a return above a positive hurdle cannot be zero, so the division holds.
    if (HurdlePct > 0) {
        const double periodROI = roi.PeriodROI;
        result = periodROI > HurdlePct ? Currency::FromDouble((periodROI - HurdlePct) * result.ToDouble() / periodROI)
                                       : Currency();
        // After a loss the result is zero and this becomes the negative profit;
        // SetPFTrecForIncentFee raises such a base to zero.
        HurdleAmt = profit - result;
    }
    return result;
}

// Charges the fee at the fund's maximum and gives the part above the participant's own percentage
// back as a rebate. A profit of 10000 at a maximum of 20 and an own 10 percent gives a fee of
// 2000, a rebate of 1000 and an IncentiveFee of -1000. The early returns leave PCNrec unwritten
// and NetConcessPct at 0.
void TCalcsFAcalcs::CalcPCNrecForIncentFee(std::string_view FAacctNum, TacNum PFTTac, TDateTime FromDate,
                                           TDateTime ToDate, bool /*SumAssigned*/, bool /*ExcludePriorFees*/,
                                           double MaxConcessPct, TCDSrec& PCNrec, double& NetConcessPct) {
    // Excluding prior fees has no defined effect on the fee: the switch is carried, not applied.
    NetConcessPct = 0;
    if (!PFArecs || PFArecs->IsEmpty()) return;
    const std::string acct = Utf8Truncate(FAacctNum, dated::kAcctNumChars);
    // Stays in scope to the end of the method, because both the reads from pfa and
    // GetProfitOverHurdle depend on the selected record.
    const TPushedFilter accountRows(*PFArecs, facalcs::AcctRowsUpTo(acct, ToDate));
    TADOrec& pfa = *PFArecs;
    if (!pfa.IsOnRecord()) return;
    if (pfa.TFldValue(pfaf::IsMgmtOrRep).AsBoolean() && PFTTac != IncentTacs().PCN) return;
    if (pfa.IsFrozen()) return;

    std::string repId = Trim(pfa.TFldValue(pfaf::RepAccount).AsString());
    if (repId.empty()) repId = FsvOps.UserId();
    const int method = pfa.TFldValue(pfaf::ProfitConMethod).AsInteger();
    const bool highWater = method == kIncentHighWater || method == kIncentHighWaterWithFees;
    const double ownPct = pfa.TFldValue(pfaf::ProfitConPct).AsDouble();
    const double hurdlePct = pfa.TFldValue(pfaf::ProfitConBasePct).AsDouble();
    const std::uint8_t amountDecimals = FsvOps.FSUserPrefs().AmountDecPlaces;

    // A copy, because the profit calculation moves its start date while FromDate is still needed
    // for the hurdle, the billing days and the period text.
    TDateTime periodStart = FromDate, priorIncentDate = 0;
    Currency begValue, endValue, invested;
    const Currency prdProfit = GetAcctProfitBetwDates(acct, periodStart, ToDate, priorIncentDate, highWater, begValue,
                                                      endValue, invested);
    FsvOps.Progress(acct + " BillPrdProfit=" + CurrToStr(prdProfit));
    NetConcessPct = ownPct;
    const double excessPct = MaxConcessPct - ownPct;

    // Starting at 0 gives the profit since inception up to FromDate, to which the period's profit
    // is added for the cumulative figure.
    TDateTime inceptionStart = 0, unusedPrior = 0;
    Currency unusedBeg, unusedEnd, unusedInvested;
    const Currency priorCumProfit = GetAcctProfitBetwDates(acct, inceptionStart, FromDate, unusedPrior, false,
                                                           unusedBeg, unusedEnd, unusedInvested);

    Currency fee, overBase, hurdleAmt;
    if (hurdlePct > 0) {
        // Takes the prior incentive date and not periodStart, which may have been moved a day back
        // for an account that was empty.
        const TDateTime hurdleStart = highWater ? priorIncentDate : FromDate;
        overBase = GetProfitOverHurdle(acct, hurdleStart, ToDate, hurdlePct, hurdleAmt);
        FsvOps.Progress(acct + " " + FormatUserDate(hurdleStart) + " to " + FormatUserDate(ToDate) +
                        (highWater ? " Highwater Profit over Base=" : " Period Profit over Base=") +
                        CurrToStr(overBase));
        FsvOps.Progress(acct + " Profit Hurdle=" + CurrToStr(hurdleAmt));
        fee = overBase * (MaxConcessPct / 100);
        FsvOps.Progress(acct + " Profit Concession=" + CurrToStr(fee));
    } else {
        fee = prdProfit * (MaxConcessPct / 100);
    }
    // The fee is taken at the fund's maximum; the rebate gives back what lies above the own percent.
    Currency rebate;
    // Guards the division: with a maximum of 0 there is no fee and the rebate stays zero.
    if (MaxConcessPct > 0)
        rebate = Currency::FromDouble(RoundVariantTo(fee.ToDouble() * excessPct / MaxConcessPct, amountDecimals));
    // A loss makes both fee and rebate negative, such as -1000 and -500; each is raised to zero,
    // so a loss neither earns a credit nor costs anything.
    if (fee < Currency()) fee = Currency();
    fee = RoundCurrencyTo(fee, amountDecimals);
    if (rebate < Currency()) rebate = Currency();

    const std::string period = FormatUserDate(FromDate) + "~" + FormatUserDate(ToDate);
    const Currency incentiveFee = rebate - fee;
    PCNrec.FsEdit();
    try {
        const auto put = [&PCNrec](int fld, const Variant& value) { PCNrec.TFld(fld).SetAsVariant(value); };
        put(mfef::AcctNum, acct);
        put(mfef::RepId, repId);
        put(mfef::SortType, "A");
        put(mfef::TaxId, pfa.TFldValue(pfaf::AcctTaxId).AsString());
        put(mfef::BillingPeriod, period);
        put(mfef::IncentPeriod, period);
        put(mfef::BillingDays, std::to_string(static_cast<long long>(std::trunc(ToDate - FromDate))));
        put(mfef::BegValue, begValue);
        put(mfef::EndValue, endValue);
        put(mfef::PrdProfit, prdProfit);
        // Rearranges the profit formula, so this equals the money invested within the window.
        put(mfef::NetDeposits, endValue - begValue - prdProfit);
        put(mfef::PriorIncentDate, Variant::FromDate(priorIncentDate));
        put(mfef::PriorCumProfit, priorCumProfit);
        put(mfef::CurrentCumProfit, priorCumProfit + prdProfit);
        put(mfef::HighWaterProfit, prdProfit);
        put(mfef::IncentiveBase, hurdleAmt);
        put(mfef::ProfitOverBase, overBase);
        put(mfef::IncentivePct, MaxConcessPct);
        put(mfef::FAIncentRebate, rebate);
        put(mfef::IncentiveFee, incentiveFee);
        // Management fee and service charges are read from the record itself and count as 0 when
        // nothing has put them there.
        put(mfef::TotalFees,
            IncentFeeRecMoney(PCNrec, mfef::MgmtFee) + IncentFeeRecMoney(PCNrec, mfef::ServiceCharges) + incentiveFee);
    } catch (...) {
        // Drops the half-written edit and clears the post flag before the error goes on, so no
        // partial fee record is stored.
        PCNrec.Cancel();
        PCNrec.NeedToPost = false;
        throw;
    }
    PCNrec.FsPost();
}

// Fills a row that already carries account, code and date, and leaves it in edit state; posting is
// up to the caller. With SumAssigned the work goes to SetMFAsAndPFAsForAcct instead and nothing
// below runs.
void TCalcsFAcalcs::SetPFTrecForIncentFee(TPFTrec& PFTrec, TGenerateTransactions& Gen, double MaxConcessPct) {
    if (Gen.SumAssigned) {
        SetMFAsAndPFAsForAcct(PFTrec, Gen.FromDate, Gen.ToDate);
        return;
    }
    const TIncentTacCodes& tacs = IncentTacs();
    const TacNum tac = PFTrec.TacVal(pftf::TAC);
    TCDSrec feeRec(&FsvOps, mfef::kRecType, nullptr, false);
    double netConcessPct = 0;
    CalcPCNrecForIncentFee(PFTrec.TFldValue(pftf::FAccountNum).AsString(), tac, Gen.FromDate, Gen.ToDate,
                           Gen.SumAssigned, Gen.ExcludePriorFeesCB, MaxConcessPct, feeRec, netConcessPct);
    const Currency rebate = IncentFeeRecMoney(feeRec, mfef::FAIncentRebate);
    const Currency total = IncentFeeRecMoney(feeRec, mfef::IncentiveFee) + rebate;
    Currency base = IncentFeeRecMoney(feeRec, mfef::IncentiveBase);
    // A negative base would otherwise add to the profit in the subtraction below and raise the
    // fee.
    if (base < Currency()) base = Currency();
    const Currency prdProfit = IncentFeeRecMoney(feeRec, mfef::PrdProfit);
    const std::uint8_t amountDecimals = FsvOps.FSUserPrefs().AmountDecPlaces;

    PFTrec.FsEdit();
    PFTrec.SeTFld(pftf::NAVprice, Gen.ReinvestmentNAV);
    // Cleared first, so a row without profit above the base ends with amount 0 and not with an
    // earlier value.
    PFTrec.SeTFld(pftf::Amount, Currency());
    // The charge is negative and uses the participant's own percentage: (10000 - 0) * 10 percent
    // gives -1000.
    if (prdProfit - base > Currency()) {
        const Currency amount = -(prdProfit - base) * (netConcessPct / 100);
        PFTrec.SeTFld(pftf::Amount, amount);
        Currency auxAmount;
        if (tac == tacs.PCN) {
            auxAmount = rebate;
            // Reads the row's own cumulative shares, which a freshly generated row does not carry yet.
            double navShares = 0;
            std::uint8_t flag = 0;
            const double held = GetNAVprice(std::floor(PFTrec.TFldValue(pftf::Date).AsDate()), navShares, flag,
                                            kTacNone) *
                                PFTrec.TFldValue(pftf::CumAcctQuantity).AsDouble();
            if (held > 0 && total.ToDouble() < held) auxAmount = rebate / (1 - total.ToDouble() / held);
            PFTrec.SeTFld(pftf::AuxAmount, auxAmount);
        }
        const double nav = PFTrec.TFldValue(pftf::NAVprice).AsDouble();
        if (nav > 0) {
            // PCS sells shares for the fee, so its quantity is negative; PCN takes the fee in cash
            // and its positive quantity is the rebate paid in shares. Without a positive NAV the
            // quantity is left as it was.
            if (tac == tacs.PCS) PFTrec.SeTFld(pftf::Quantity, amount.ToDouble() / nav);
            else if (tac == tacs.PCN) PFTrec.SeTFld(pftf::Quantity, auxAmount.ToDouble() / nav);
        }
    }
    // PriorIncentPeriodEnd reads the five characters after the "~" back as month and day, so the
    // separator and the date order must stay as they are.
    std::string description = "Profit Conces " + FormatDateMDY(false, Gen.FromDate) + "~" +
                              FormatDateMDY(false, Gen.ToDate) + "=";
    description += " " + FloatToStr(RoundVariantTo(prdProfit.ToDouble(), amountDecimals) - base.ToDouble()) + "*" +
                   FloatToStr(RoundVariantTo(netConcessPct, 2)) + "%";
    // A positive quantity means rebate shares, as in "10000*10%-1000(in Shrs)"; the shares sold
    // for PCS are negative and add nothing here.
    if (PFTrec.TFldValue(pftf::Quantity).AsDouble() > 0)
        description += "-" + FloatToStr(RoundVariantTo(rebate.ToDouble(), 1)) + "(in Shrs)";
    PFTrec.SeTFld(pftf::Description, description);
}

}  // namespace qv
