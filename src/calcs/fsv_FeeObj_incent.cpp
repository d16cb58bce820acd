// The incentive fee of a fee object: the period profit, or the profit above the high-water mark found
// from the account's schedule dates, its invested gains and the fees charged since, over a hurdle.
#include <cmath>
#include <memory>
#include <string>

#include "calcs/fsv_FeeObj_util.h"
#include "calcs/fsv_MgmtFeeList.h"
#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils_period.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_AFRfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv::feeincent_detail {

// Fee transactions count this many days later when the list shifts them.
constexpr double kFeeTimeShiftDays = 28;

// The valuation found by the search when it is dated Day: its invested gain.
bool GainOnDay(TADOrec& pvl, TDateTime day, Currency& gain) {
    if (!pvl.IsOnRecord() || feeobj_detail::FeeDay(pvl, pvlf::Date) != std::floor(day)) return false;
    gain = feeobj_detail::FeeMoney(pvl, pvlf::InvGain);
    return true;
}

// The high-water mark of the account before StartDate: its date, and the offset of the fees charged
// since the last reset that its value carries.
struct THighWater {
    TDateTime W = 0;
    Currency o;
};

THighWater SearchHighWater(TFsvOps& ops, TADOrec& adt, const std::string& acct, TDateTime startDate, bool shift) {
    const double d = shift ? kFeeTimeShiftDays : 0;
    Currency H, C, o, gain;
    TDateTime W = 0, p = 0, r = 0;
    bool anyRow = false;
    // Each schedule date up to the period: the valuation of that day whose gain covers the fees since.
    if (const std::unique_ptr<TADOrec> rates = ops.GetAFRrecsForAcctNum(acct, 1, startDate + 1, "*")) {
        for (rates->FsFirst(); !rates->EoforEmpty(); rates->Next()) {
            anyRow = true;
            r = feeobj_detail::FeeDay(*rates, afrf::EffectiveDate);
            const bool reset = feeobj_detail::FeeInt(*rates, afrf::IncentFeeMethod) == 1;
            C += SumFeeTransactions(ops, acct, p + d, r + d);
            o = reset ? Currency() : C;
            p = r;
            const std::unique_ptr<TADOrec> pvl = FindHighWaterValuation(ops, acct, C, r + 1);
            if (GainOnDay(*pvl, r, gain) && gain + o >= H) {
                H = gain + o;
                W = r;
            }
        }
    }
    if (anyRow && r < startDate) {
        o = Currency();
        C += SumFeeTransactions(ops, acct, r, startDate + d);
        const std::unique_ptr<TADOrec> pvl = FindHighWaterValuation(ops, acct, C, startDate + 1);
        if (GainOnDay(*pvl, r, gain) && gain >= H) {
            H = gain;
            W = r;
        }
    }
    if (W == 0) {
        const TDateTime opened = feeobj_detail::FeeDay(adt, adtf::DateOpened);
        if (const TDateTime first = std::floor(ops.GetFirstTrnDateForAccts(acct, "")); first > 0)
            W = first - 1;
        else if (opened > 0)
            W = opened - 1;
        if (opened > 0 && opened - 1 > W) W = opened - 1;
    }
    // A later month-end valuation above the mark moves it.
    if (W < startDate && r < startDate) {
        const std::unique_ptr<TADOrec> vals = ops.GetPVLrecsForDateRange(acct, r, startDate, "*");
        for (vals->FsLast(); !vals->EoforEmpty() && !vals->Bof(); vals->Prior()) {
            const TDateTime day = feeobj_detail::FeeDay(*vals, pvlf::Date);
            if (feeobj_detail::FeeMoney(*vals, pvlf::InvGain) + o > H &&
                (IsMonthEnd(day) || IsOnOrAfterLastBusinessDay(day))) {
                W = day;
                break;
            }
        }
    }
    return {W, o};
}

}  // namespace qv::feeincent_detail

namespace qv {

using namespace feeobj_detail;
using namespace feeincent_detail;

Currency SumFeeTransactions(TFsvOps& FsvOps, std::string_view AcctNum, TDateTime FromDate, TDateTime ToDate) {
    static const TacSet kFeeTacs{TacFromCode("MFE"), TacFromCode("MFS")};
    const std::unique_ptr<TADOrec> trs = FsvOps.GetPTRRecsForDateRange(AcctNum, "", kFeeTacs, FromDate, ToDate, "*");
    Currency sum;
    for (trs->FsFirst(); !trs->EoforEmpty(); trs->Next()) sum -= FeeMoney(*trs, ptrf::Amount);
    return sum;
}

std::unique_ptr<TADOrec> FindHighWaterValuation(TFsvOps& FsvOps, std::string_view AcctNum, Currency MinGain,
                                                TDateTime Date) {
    TFsvWhere where(pvlf::kRecType);
    where.AddTyped(pvlf::ClientAccountNumber, ftString, "=", Utf8Truncate(AcctNum, dated::kAcctNumChars));
    // The plain "." form, whatever the user's number format: a number the statement reads as one.
    where.AddTyped(pvlf::InvGain, ftCurrency, ">=", MinGain.ToString());
    where.AddDate(pvlf::Date, "LatestPrior", Date);
    std::unique_ptr<TADOrec> rec = where.Open(&FsvOps, TRecClass::PVLrec, "*");
    // Nothing before the date: the record layer's rows of the date itself are hidden.
    dated::KeepPriorRows(*rec, pvlf::kRecType, pvlf::Date, Date);
    return rec;
}

Currency TCalcsFeeObj::ComputeIncentiveFee(TCalcsMgmtFeeList& MFList, TADOrec& ADTrec, TADOrec& AFRrecs,
                                           TRptPfcalcs& RptPFcalcs, std::string_view ExclSymbols) {
    if (!(FeeFloat(AFRrecs, afrf::IncentiveRate) > 0)) return Currency();
    ProfitOverBase = Currency();
    const bool feeExcl = FeeFlag(AFRrecs, afrf::UseSecFactors);
    Currency D;
    PrdProfit = FeePeriodProfit(*this, MFList, RptPFcalcs, ExclSymbols, feeExcl, D);

    const bool highWater = FeeFlag(AFRrecs, afrf::HighwaterProfits);
    if (highWater) {
        const THighWater mark =
            SearchHighWater(MFList.FsvOps, ADTrec, AcctNum, StartDate, MFList.MFETimeShiftForIncentProfit);
        const TDateTime W = mark.W;
        PriorIncentDate = W;
        Currency excl, margin;
        PriorIncentValue = FeePositionValue(RptPFcalcs, AcctNum, W, ExclSymbols, feeExcl, excl, margin) - mark.o;
        const Currency A =
            FeeNetDpf(RptPFcalcs, AcctNum, 0, W, ExclSymbols, feeExcl, MFList.ProfitExcludedTacs).Net;
        const TFeeDpf since =
            FeeNetDpf(RptPFcalcs, AcctNum, W, EndDate, ExclSymbols, feeExcl, MFList.ProfitExcludedTacs);
        D = since.DaysTimesNet;
        if (PriorIncentValue > Currency()) PriorCumProfit = PriorIncentValue - A + mark.o;
        HighWaterProfit = FeeEndValue - PriorIncentValue - since.Net;
        CurrentCumProfit = FeeEndValue - (A + since.Net);
    }

    const double base = DaysPerYr != 0 ? (D.ToDouble() / DaysPerYr + FeeBegValue.ToDouble()) *
                                             (BillingDays / DaysPerYr) * FeeFloat(AFRrecs, afrf::IncentiveBase) / 100
                                       : 0;
    IncentiveBase = base > 0 ? Currency::FromDouble(base) : Currency();
    ProfitOverBase = (highWater ? HighWaterProfit : PrdProfit) - IncentiveBase;
    if (ProfitOverBase < Currency()) ProfitOverBase = Currency();
    IncentiveFee = FeeCents(IncentivePct / 100 * ProfitOverBase.ToDouble() * (1 - DiscountPct / 100));
    return IncentiveFee;
}

}  // namespace qv
