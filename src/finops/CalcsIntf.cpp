/*
 * Keeps cash-flow lists in order, rescales returns to other period lengths, resets fee objects and
 * hands out the installed calculators. The list code relies on whole-day dates and on its own
 * ordering, both for finding an entry to merge with and for placing a new one. The Create
 * functions read the factory that SetCalcsFactory put in one shared slot, so installation has to
 * come before the first creation.
 */
#include "finops/CalcsIntf.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Registered.h"
#include "service/JobDispatcher.h"

namespace qv {

namespace {

// A function-local static is built on first use, so a factory can be registered during static
// initialisation whatever the order of the source files.
Registered<TCalcsFactory>& CalcsFactorySlot() {
    static Registered<TCalcsFactory> slot;
    return slot;
}

// e^-65 is about 6e-29, so an exponent at the floor comes out as a rate of practically -100
// percent.
constexpr double kCalcLogFloor = -65;
// As a fraction; it keeps 1 + rate above zero for the logarithm.
constexpr double kCalcLossFloor = -0.9998;

static_assert(RoiNotAvailable == NoValueRate);

}  // namespace

bool TCFrecord::AllAmountsZero() const {
    return CFAmountIsZero(CFAmt) && CFAmountIsZero(DistAmt) && CFAmountIsZero(EstTax) && CFAmountIsZero(Commis) &&
           CFAmountIsZero(MgtFee) && CFAmountIsZero(LiqTax);
}

void TCFlist::AddtoCFList(TDateTime Date, Currency NetCF, Currency ADistAmt, Currency AEstTax, Currency ACommis,
                          Currency AMgtFee, Currency ALiqTax, std::uint8_t AFlags, std::uint8_t SrcType) {
    TCFrecord add;
    // Dates are compared for equality below, so the time of day has to go first.
    add.Date = std::floor(Date);
    add.CFAmt = NetCF.ToDouble();
    add.DistAmt = ADistAmt.ToDouble();
    add.EstTax = AEstTax.ToDouble();
    add.Commis = ACommis.ToDouble();
    add.MgtFee = AMgtFee.ToDouble();
    add.LiqTax = ALiqTax.ToDouble();
    add.FlagBits = AFlags;
    add.Srctype = SrcType;

    // A flow of nothing before the last entry would only split the list's intervals.
    if (SrcType == kCFsrcFlow && add.AllAmountsZero() && !Items.empty() && add.Date < Items.back()->Date) return;

    // Date order lets the search stop at the first earlier day. Amounts are added for valuations
    // too: two of 500 on one day with equal flags become one of 1000.
    for (std::size_t i = Items.size(); i-- > 0;) {
        TCFrecord& e = *Items[i];
        if (e.Date < add.Date) break;
        if (e.Date != add.Date || e.Srctype != SrcType || e.FlagBits != AFlags) continue;
        e.CFAmt += add.CFAmt;
        e.DistAmt += add.DistAmt;
        e.EstTax += add.EstTax;
        e.Commis += add.Commis;
        e.MgtFee += add.MgtFee;
        e.LiqTax += add.LiqTax;
        // Erasing destroys the record e refers to, so nothing may use e afterwards.
        if (e.Srctype == kCFsrcFlow && e.AllAmountsZero() && e.Date != Items.back()->Date)
            Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }

    // From the end: lists are built in date order, so most entries append.
    std::size_t at = Items.size();
    // A valuation goes behind everything of its day, a flow in front of everything of its day. If
    // a day holds a flow and a valuation, a new flow with other flags lands before both, which
    // keeps flows ahead of the valuation.
    if (SrcType == kCFsrcValuation)
        while (at > 0 && Items[at - 1]->Date > add.Date) --at;
    else
        while (at > 0 && Items[at - 1]->Date >= add.Date) --at;
    Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(at), std::make_unique<TCFrecord>(add));
}

double NormalizeRate(double a, double c, double r) {
    if (c <= 0) return 0;
    const double rate = r / 100;
    double e = kCalcLogFloor;
    // Written as a negation so that a rate that is no number enters the branch and is traced
    // there.
    if (!(rate <= kCalcLossFloor)) {
        // Compounding through the logarithm: 10 percent over c = 365 days, asked for a = 730,
        // gives ln(1.1) x 2 = 0.1906, and the return turns that into 21 percent.
        e = std::log(1 + rate) * (a / c);
        // A rate or span that is no number leaves no exponent; the floor keeps the result defined.
        if (std::isnan(e)) {
            if (cDebugLevel > 0) DebugTrace(" NormalizeRate exception");
            e = kCalcLogFloor;
        }
    }
    return (SafeExp(std::max(e, kCalcLogFloor)) - 1) * 100;
}

// With 365 days a year, 730 days at 21 percent for the period and 10 a year leave both at 10; 90
// days at 2 percent leave both at 2.
void ApplyAIMRAnnualizing(double& PeriodRate, double& AnnualRate, double DaysPerYear, double Days) {
    if (Days > DaysPerYear)
        PeriodRate = AnnualRate;
    else if (Days < DaysPerYear)
        AnnualRate = PeriodRate;
}

void TROIcalc::ComputeChartRois(const TCFlist&, std::string_view, bool, TDateTime, TDateTime, int, TChartROIs& Out,
                                bool, bool) {
    Out.CumTWROI = Out.PrdTWROI = Out.CurBetaIdx12MonROI = Out.CumBetaIdxROI = 0;
}
std::string TROIcalc::GetROIstats(std::string_view) { return {}; }
void TROIcalc::AddRollingSigmaForDate(TDateTime, int, std::string_view, bool) {}
const TSigmaObj* TROIcalc::GetRollingSigmas(std::string_view, TDateTime, int) const { return nullptr; }

TDateTime TFeeObj::TodayFromClock() { return std::floor(TheClock().Now()); }

// The whole object is replaced by a default one, so whatever must survive is moved out first and
// put back after. A new identity field has to be added to both halves, or a reset clears it.
void TFeeObj::ResetDetailVariables() {
    const TMgmtFeeList* list = MgmtFeeList;
    std::string acct = std::move(AcctNum), client = std::move(ClientId), family = std::move(Family),
                group = std::move(AcctGroup), cliGroup = std::move(CliGroup), name = std::move(ShortAccountName);
    *this = TFeeObj();  // the member defaults are the reset values; the new object takes today
    MgmtFeeList = list;
    AcctNum = std::move(acct);
    ClientId = std::move(client);
    Family = std::move(family);
    AcctGroup = std::move(group);
    CliGroup = std::move(cliGroup);
    ShortAccountName = std::move(name);
}

void SetCalcsFactory(TCalcsFactory factory) { CalcsFactorySlot().Set(std::move(factory)); }

TCalcsFactory GetCalcsFactory() { return CalcsFactorySlot().Get(); }

std::unique_ptr<TROIcalc> CreateROIcalc(TFsvOps& FsvOps, double RiskFreeRate, double DaysPerYear) {
    // Each maker is tested on its own, so a factory that supplies just one of the two still serves
    // that one.
    const TCalcsFactory f = CalcsFactorySlot().Get();
    if (f.MakeROIcalc) return f.MakeROIcalc(FsvOps, RiskFreeRate, DaysPerYear);
    throw NotAvailableError("The return calculator");
}

std::unique_ptr<TMgmtFeeList> CreateMgmtFeeList(TMgmtFeeListArgs args) {
    const TCalcsFactory f = CalcsFactorySlot().Get();
    if (f.MakeMgmtFeeList) return f.MakeMgmtFeeList(std::move(args));
    throw NotAvailableError("The management-fee list");
}

}  // namespace qv
