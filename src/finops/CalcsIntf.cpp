#include "finops/CalcsIntf.h"

#include <cmath>
#include <utility>

#include "platform/rtl/Registered.h"
#include "service/JobDispatcher.h"

namespace qv {

namespace {

Registered<TCalcsFactory>& CalcsFactorySlot() {
    static Registered<TCalcsFactory> slot;
    return slot;
}

constexpr double kCalcLogFloor = -65;
constexpr double kCalcLossFloorPct = -99.98;

}  // namespace

bool TCFrecord::AllAmountsZero() const {
    return CFAmountIsZero(CFAmt) && CFAmountIsZero(DistAmt) && CFAmountIsZero(EstTax) && CFAmountIsZero(Commis) &&
           CFAmountIsZero(MgtFee) && CFAmountIsZero(LiqTax);
}

void TCFlist::AddtoCFList(TDateTime Date, Currency NetCF, Currency ADistAmt, Currency AEstTax, Currency ACommis,
                          Currency AMgtFee, Currency ALiqTax, std::uint8_t AFlags, std::uint8_t SrcType) {
    TCFrecord add;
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
        if (e.Srctype == kCFsrcFlow && e.AllAmountsZero() && e.Date != Items.back()->Date)
            Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }

    std::size_t at = 0;
    while (at < Items.size() && Items[at]->Date < add.Date) ++at;
    if (SrcType == kCFsrcValuation)
        while (at < Items.size() && Items[at]->Date == add.Date) ++at;
    Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(at), std::make_unique<TCFrecord>(add));
}

double NormalizeRate(double a, double c, double r) {
    if (c <= 0) return 0;
    if (r <= kCalcLossFloorPct) return (std::exp(kCalcLogFloor) - 1) * 100;
    double l = std::log(1 + r / 100) * (a / c);
    if (l < kCalcLogFloor) l = kCalcLogFloor;
    return (std::exp(l) - 1) * 100;
}

void ApplyAIMRAnnualizing(double& PeriodRate, double& AnnualRate, double DaysPerYear, double Days) {
    if (Days > DaysPerYear)
        PeriodRate = AnnualRate;
    else if (Days < DaysPerYear)
        AnnualRate = PeriodRate;
}

void SetCalcsFactory(TCalcsFactory factory) { CalcsFactorySlot().Set(std::move(factory)); }

TCalcsFactory GetCalcsFactory() { return CalcsFactorySlot().Get(); }

std::unique_ptr<TROIcalc> CreateROIcalc(TFsvOps& FsvOps, double RiskFreeRate, double DaysPerYear) {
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
