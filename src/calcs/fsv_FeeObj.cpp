#include <cmath>
#include <string>

#include "calcs/fsv_MgmtFeeList.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "platform/rtl/DateTime.h"
#include "schema/fsv_ADOrec.h"
#include "service/JobDispatcher.h"

namespace qv::feeobj_detail {

// A, B, ... Z, then AA, AB, ... for the layer number.
std::string LayerLetters(int LayerNum) {
    std::string letters;
    for (int n = LayerNum < 0 ? 0 : LayerNum;; n = n / 26 - 1) {
        letters.insert(letters.begin(), static_cast<char>('A' + n % 26));
        if (n < 26) break;
    }
    return letters;
}

// The asset fee of Amount at Pct a year over the object's billing days, before rounding: discounted,
// scaled by the uniform factor and raised by a surcharge factor.
double AssetFee(double Pct, Currency Amount, const TFeeObj& o, double iUniformFactor) {
    if (o.DaysPerYr == 0) return 0;
    double fee = Pct / 100 * Amount.ToDouble() * o.BillingDays / o.DaysPerYr * (1 - o.DiscountPct / 100) *
                 iUniformFactor;
    if (o.SecFactor > 1) fee *= o.SecFactor;
    return fee;
}

}  // namespace qv::feeobj_detail

namespace qv {

using namespace feeobj_detail;

Currency FeeCents(double amount) { return Currency::FromDouble(RoundVariantTo(amount, 2)); }

Currency CalcAmountInRange(TFeeLayered Layered, Currency Amount, Currency Floor, Currency Ceiling) {
    if (Layered == fl_Flat) return Amount >= Floor ? Amount : Currency();
    if (Layered != fl_Layered) return Amount;
    const Currency a = Amount.Abs();
    Currency inRange;
    if (a > Ceiling)
        inRange = Ceiling - Floor;
    else if (a > Floor)
        inRange = a - Floor;
    return Amount > Currency() ? inRange : -inRange;
}

double GetUniformMonthFactor(int Days, TDateTime EndDate) {
    if (Days <= 0 || Days > 364) return 1;
    EndDate = std::floor(EndDate);
    TDateTime e = EndDate - Days;
    double months = 0;
    while (e < EndDate) {
        e = IncMonthsKeepMonthEnd(1, e);
        if (e > EndDate) {
            e = IncMonthsKeepMonthEnd(-1, e);
            break;
        }
        months += 1;
    }
    if (e < EndDate && EndDate > 1) months += (EndDate - e) / DaysInMonth(EndDate);
    return months * (IsLeapYear(YearOf(EndDate)) ? 366 : 365) / 12.0 / Days;
}

Currency SumFeeTransactions(TFsvOps&, std::string_view, TDateTime, TDateTime) {
    throw NotAvailableError("The fee transaction sums");
}

std::unique_ptr<TADOrec> FindHighWaterValuation(TFsvOps&, std::string_view, Currency, TDateTime) {
    throw NotAvailableError("The high-water valuation search");
}

TCalcsFeeObj::TCalcsFeeObj(const TCalcsMgmtFeeList* iMgmtFeeList) {
    MgmtFeeList = iMgmtFeeList;
    ResetDetailVariables();
}

TFsvOps& TCalcsFeeObj::FsvOps() const { return static_cast<const TCalcsMgmtFeeList*>(MgmtFeeList)->FsvOps; }

void TCalcsFeeObj::ComputeValues(TCalcsMgmtFeeList&, TADOrec*, TADOrec*, TDateTime, TDateTime, TRptPfcalcs&,
                                 std::string_view, bool) {
    throw NotAvailableError("The fee object's values");
}

Currency TCalcsFeeObj::ComputeIncentiveFee(TCalcsMgmtFeeList&, TADOrec&, TADOrec&, TRptPfcalcs&, std::string_view) {
    throw NotAvailableError("The incentive fee");
}

void TCalcsFeeObj::InitFrom(int LayerNum, const TFeeObj& SrcFeeObj, double iUniformFactor, double FeePct,
                            double AmtPct, Currency& MinAmt, bool /*ApplyMinFee*/, std::string_view iBillingRange) {
    const TFeeObj src = SrcFeeObj;  // the flat band makes an object a layer of itself
    AcctNum = src.AcctNum;
    ClientId = src.ClientId;
    Family = src.Family;
    AcctGroup = src.AcctGroup;
    CliGroup = src.CliGroup;
    ShortAccountName = src.ShortAccountName;
    StartDate = src.StartDate;
    EndDate = src.EndDate;
    FeeClass = src.FeeClass;
    FeeMethod = src.FeeMethod;
    FeeLayered = src.FeeLayered;
    FeeUseGroup = src.FeeUseGroup;
    FeeGroup = src.FeeGroup;
    FeeUseUniformPrd = src.FeeUseUniformPrd;
    SecCategory = src.SecCategory;
    BillingPeriod = src.BillingPeriod;
    BillingDays = src.BillingDays;
    FeeBegValue = src.FeeBegValue;
    FeeEndValue = src.FeeEndValue;
    FeeAvgValue = src.FeeAvgValue;
    NetDeposits = src.NetDeposits;
    DepositDays = src.DepositDays;
    DepositAdj = src.DepositAdj;
    Exclusions = src.Exclusions;
    SecFactor = src.SecFactor;
    DiscountPct = src.DiscountPct;
    DaysPerYr = src.DaysPerYr;
    FeeBasis = src.FeeBasis;
    MinAmount = src.MinAmount;

    AmountInRange = FeeBasis * AmtPct;
    BillingRange = Utf8Truncate(LayerLetters(LayerNum) + " " + std::string(iBillingRange), 40);
    FeePctPerYr = FeePct;
    FeePctPerDay = DaysPerYr != 0 ? FeePct / DaysPerYr : 0;
    MgmtFee = FeeCents(AssetFee(FeePct, AmountInRange, *this, iUniformFactor));

    // The service charge and the incentive fee are billed once per account: layer 0 takes them, other
    // layers keep their own (none in a new object, its own in an object made a layer of itself).
    if (LayerNum == 0) {
        ServiceCharges = FeeCents(src.ServiceCharges.ToDouble());
        PriorIncentDate = src.PriorIncentDate;
        PriorIncentValue = src.PriorIncentValue;
        PriorCumProfit = src.PriorCumProfit;
        CurrentCumProfit = src.CurrentCumProfit;
        PrdProfit = src.PrdProfit;
        HighWaterProfit = src.HighWaterProfit;
        IncentiveBase = src.IncentiveBase;
        ProfitOverBase = src.ProfitOverBase;
        IncentivePct = src.IncentivePct;
        IncentiveFee = FeeCents(src.IncentiveFee.ToDouble());
    }
    MinFee = src.MinFee;
    TotalFees = MgmtFee + ServiceCharges + IncentiveFee;
    AvailCash = src.AvailCash;
    IncentPeriod = src.IncentPeriod;
    MinAmt = MinAmount + AmountInRange;
    TaxRateOnFees = src.TaxRateOnFees;
    FeesPlusTax = FeeCents(TotalFees.ToDouble() * (1 + TaxRateOnFees / 100));
    BaseCurrency = src.BaseCurrency;
    DebitAccount = src.DebitAccount;
    DebitAmount = FeesPlusTax;
    AcctOpenDate = src.AcctOpenDate;
    AdvisorRec = src.AdvisorRec;
    FeeBaseDate = src.FeeBaseDate;
    FeeCloseDate = src.FeeCloseDate;
    AdvisorRec.AdvisorShareOfFee = FeeCents(TotalFees.ToDouble() * AdvisorRec.AdvisorPctOfFee / 100);
    AdvisorRec.MgrShareOfFee = TotalFees - AdvisorRec.AdvisorShareOfFee;
}

Currency TCalcsFeeObj::GetSrvcOverrideChrg() { throw NotAvailableError("The service-charge override"); }

}  // namespace qv
