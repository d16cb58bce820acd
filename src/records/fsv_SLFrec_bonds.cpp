// The bond and loan mathematics of the security row: coupon dates, the cash flows of a holding from
// purchase to redemption with their estimated taxes, the yield, Macaulay duration and net present
// value of those flows, and the interest and principal of an amortising loan's level payment.
#include <algorithm>
#include <cmath>
#include <string>

#include "finops/CalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_ATXrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SDHfields.h"
#include "platform/rtl/RestoreOnExit.h"
#include "schema/fsv_SLFfields.h"
#include "records/fsv_SLFrec.h"
#include "records/fsv_SLFrec_util.h"

namespace qv {

namespace {

// The flows are those of a holding of 10,000 units, so that per-unit amounts keep their decimals as
// money.
constexpr double kBndUnits = 10000;
constexpr std::size_t kBndSecTypeChars = 4;
// Return-type codes handed to both CalculateROIs and SumDcf; CalcBondYtm picks this one when
// AfterTax is set and the next one otherwise.
constexpr std::uint8_t kBndReturnAfterTax = 6;
constexpr std::uint8_t kBndReturnAtCash = 4;
constexpr double kBndDefaultDaysPerYear = 365;
// Dividend-history payments recorded this many days after the redemption still belong to it.
constexpr int kBndLatePaymentDays = 20;
constexpr int kBndAccrualActualActual = 1;
constexpr int kBndMaxFreq = 365;
// Highest income type code that BndIncomeType accepts, and the one type whose loans
// GetAnnuityFactor splits.
constexpr int kBndAmortDebt = static_cast<int>(TIncomeTypes::inctype_AmortDebt);

Currency BndMoney(double amount) { return Currency::FromDouble(amount); }

// Read on each call, so that a changed preference counts at once.
double BndDaysPerYear(TFsvOps& ops) {
    double days = 0;
    // The negated comparison sends zero, negative and not-a-number values to the default, as well
    // as texts that do not parse.
    if (!TryStrToFloat(Trim(ops.GetUserPref("User_ROIdaysPerYear", "")), days, FixedFormatSettings()) || !(days > 0))
        return kBndDefaultDaysPerYear;
    return days;
}

// A missing preference or a text that is no Boolean counts as true.
bool BndSemiAnnual(TFsvOps& ops) { return StrToBoolDef(ops.GetUserPref("User_SemiAnnualBondYTM", ""), true); }

// A code outside 0 to kBndAmortDebt becomes the default type instead of being cast to a value the
// enumeration may not have.
TIncomeTypes BndIncomeType(int value) {
    return value >= 0 && value <= kBndAmortDebt ? static_cast<TIncomeTypes>(value) : TIncomeTypes::inctype_TacDefault;
}

}  // namespace

// A non-zero BondAccrualMethod hides the stored accrual method from readers that come through
// here. BuildBondCashFlows sets it for the length of a build, so the accrual sees a method while
// the row stays unchanged.
Variant TSLFrec::TFldValue(int FldId, int Size) {
    if (FldId == slff::AccrualMethod && BondAccrualMethod != 0 && IsOnRecord()) return Variant(BondAccrualMethod);
    return TADOrec::TFldValue(FldId, Size);
}

// CouponPerPeriod, Freq and RefDate are the caller's cache of the schedule: pass them as zeros
// first and hand the same variables back on later calls. They are loaded while Freq is 0 or
// RefDate is unset, even if ADate turns out to be no coupon date. Of RefDate, only the month and
// day matter to the match.
bool TSLFrec::IsCouponDate(double& CouponPerPeriod, int& Freq, TDateTime& RefDate, TDateTime ADate) {
    const TDateTime maturity = slfrec::Day(*this, slff::MaturityDate);
    if (Freq == 0 || !(RefDate > 0)) {
        std::uint16_t mon = 0, day = 0, freq = 0;
        GetPmtMonDayFreq("", mon, day, freq);
        CouponPerPeriod = 0;
        int matYear = 0, matMonth = 0, matDay = 0;
        DecodeDate(maturity, matYear, matMonth, matDay);
        const int month = mon == 0 ? matMonth : mon;
        const int dayOfMonth = day == 0 ? matDay : day;
        const int year = YearOf(Date()) - 1;
        // The day is cut to the month's length, since the schedule may name one the month lacks:
        // day 31 in February gives the 28th, or the 29th in a leap year.
        RefDate = EncodeDate(year, month, std::min(dayOfMonth, DaysInAMonth(year, month)));
        Freq = freq;
        if (Freq != 0) CouponPerPeriod = TFldValue(slff::PaymentRate).AsDouble() / Freq;
    }
    // More than 12 payments a year are taken as monthly coupon dates.
    const int step = Freq < 1 ? 12 : std::max(1, 12 / Freq);
    const TDateTime day = DateOf(ADate);
    const TDateTime issuance = slfrec::Day(*this, slff::IssueDate);
    if (issuance >= day || day > maturity) return false;
    // The sign of the difference does not matter, as a multiple of the step leaves 0 either way.
    // For two payments a year the step is 6, so a June reference admits June and December.
    if ((MonthOf(day) - MonthOf(RefDate)) % step != 0) return false;
    return qv::DayOf(day) == qv::DayOf(RefDate) || (IsMonthEnd(RefDate) && IsMonthEnd(day));
}

// Returns a list the caller owns, with amounts for kBndUnits units: the purchase value, the income
// after it, and the redemption value. The list is kept in date order, so a payment recorded late
// can follow the redemption, but the purchase stays at index 0, which the duration and present
// value skip.
std::unique_ptr<TCFlist> TSLFrec::BuildBondCashFlows(TDateTime StartDate, TDateTime RedeemDate, double StartPrice,
                                                     double RedeemPrice) {
    auto flows = std::make_unique<TCFlist>();
    TFsvOps& ops = FsvOpsOf(*this);
    const TDateTime start = DateOf(StartDate);
    const TDateTime redeem = DateOf(RedeemDate);

    int freq = 0;
    double coupon = TFldValue(slff::PaymentRate).AsDouble();
    TDateTime refDate = 0;
    // Called for its side effect: with freq at 0 it loads the coupon, frequency and reference
    // date, replacing the annual rate read above. The answer itself is not used.
    IsCouponDate(coupon, freq, refDate, slfrec::Day(*this, slff::MaturityDate));

    const std::string secType = Utf8Truncate(TFldValue(slff::SecType).AsString(), kBndSecTypeChars);
    // A factor never written is the column's default, fully taxable; reading it as 0 would exempt the bond.
    const auto taxFactor = [this](int fld) { return TFldIsNullorBlank(fld) ? 1.0 : TFldValue(fld).AsDouble(); };
    const double fedFactor = taxFactor(slff::FedTaxFactor);
    const double localFactor = taxFactor(slff::LocalTaxFactor);
    const TIncomeTypes incomeType = BndIncomeType(TFldValue(slff::IncomeType).AsInteger());
    auto taxRows = RecAs<TATXrec>(ops.GetATXrecsForRepId(ops.UserId(), ops.GetUserPref("User_DefaultTaxClass", ""),
                                                         0, "*"));
    const auto taxRate = [&](const char* code, TDateTime date) {
        // Without rows for the user's tax class the rate is 0, so the estimated taxes come out as
        // 0.
        if (!taxRows) return 0.0;
        return taxRows->GetEffectiveTaxRate(date, secType, TacFromCode(code), 0, fedFactor, localFactor, incomeType,
                                            false);
    };

    const double taxACR = taxRate("ACR", StartDate);
    // Must follow the loading call above. Later calls leave coupon alone while freq is non-zero,
    // so the scaled amount lasts: 2.50 a unit becomes 25,000.
    coupon *= kBndUnits;
    const double startValue = StartPrice * kBndUnits;

    // Has to stand before the assignment below, so that the former value comes back on return and
    // also when an exception leaves the build.
    const RestoreOnExit restore(BondAccrualMethod);
    if (TFldValue(slff::AccrualMethod).AsInteger() == 0) BondAccrualMethod = kBndAccrualActualActual;

    const double accruedStart = AccruedIntPerUnit(StartDate, "", 0, 0, true) * kBndUnits;
    flows->AddtoCFList(StartDate, BndMoney(startValue + accruedStart), Currency(), BndMoney(accruedStart * taxACR),
                       Currency(), Currency(), Currency(), 0, kCFsrcValuation);

    const int generation = slfrec::DistribGeneration(*this);
    // These generations read recorded payments, but only if the row has no payment schedule;
    // otherwise the coupon dates are walked.
    if ((generation == 1 || generation == 4 || generation == 5) && freq == 0) {
        const double taxIN = taxRate("IN+", StartDate);
        const std::string symbol = Trim(TFldValue(slff::Symbol).AsString());
        auto history = ops.GetSDHrecsForDateRange(symbol, TacSet(), start, redeem + kBndLatePaymentDays, "*");
        if (history)
            for (history->FsFirst(); !history->EoforEmpty(); history->Next()) {
                const double amount = history->TFldValue(sdhf::AmountPerShare).AsDouble() * kBndUnits;
                flows->AddtoCFList(history->TFldValue(sdhf::Date).AsDate(), BndMoney(amount), BndMoney(amount),
                                   BndMoney(amount * taxIN), Currency(), Currency(), Currency(), 0, kCFsrcFlow);
            }
    } else {
        TDateTime d = start;
        while (d <= redeem) {
            if (d <= start || !IsCouponDate(coupon, freq, refDate, d)) {
                d += 1;
                continue;
            }
            // A row without a schedule arrives here with 0, which the division below could not
            // take.
            freq = std::clamp(freq, 1, kBndMaxFreq);
            const double taxIN = taxRate("IN+", d);
            flows->AddtoCFList(d, BndMoney(coupon), BndMoney(coupon), BndMoney(coupon * taxIN), Currency(), Currency(),
                               Currency(), 0, kCFsrcFlow);
            // The step below never passes the redemption, so without this exit the walk would find
            // the same coupon date forever.
            if (d == redeem) break;
            // About a period on, then day by day to the coupon date; always forward, so the walk ends
            // however many payments a year the schedule names.
            const int days = (MonthOf(d) <= 2 ? 336 : 360) / freq;
            d = std::min(d + std::max(days, 1), redeem);
        }
    }

    const double accruedEnd =
        IsCouponDate(coupon, freq, refDate, redeem) ? AccruedIntPerUnit(RedeemDate, "", 0, 0, true) * kBndUnits : 0;
    const double taxSLL = taxRate("SLL", RedeemDate);
    // The gain is the price difference alone: bought at 98 and redeemed at 100, 10,000 units gain
    // 20,000, and a 40 % rate puts the tax on it at 8,000.
    const double redeemValue = RedeemPrice * kBndUnits;
    flows->AddtoCFList(RedeemDate, BndMoney(redeemValue + accruedEnd), Currency(),
                       BndMoney((redeemValue - startValue) * taxSLL + accruedEnd * taxACR), Currency(), Currency(),
                       Currency(), 0, kCFsrcValuation);
    return flows;
}

// Weights the years from StartDate to each flow by the flow's present value. Rate is a fraction,
// 0.05 for 5 %. The entry at index 0 is taken to be the purchase and left out, so a list of fewer
// than two entries gives 0.
double TSLFrec::CalcCFlistDuration(const TCFlist* CFlist, double Rate, TDateTime StartDate, TDateTime RedeemDate) {
    if (!CFlist || StartDate >= RedeemDate || CFlist->Count() < 2) return 0;
    double sumPV = 0;
    double sumWeighted = 0;
    for (int i = 1; i < CFlist->Count(); ++i) {
        const TCFrecord& entry = (*CFlist)[i];
        const double pv = DiscountAtAnnualRate(Rate, entry.Date, StartDate, entry.CFAmt);
        sumPV += pv;
        sumWeighted += pv * (SignedMonthSpan(StartDate, entry.Date) / 12);
    }
    return sumPV > 0 ? sumWeighted / sumPV : 0;
}

// Builds the flows, has the calculator find their annual return, and derives the three results
// from it. The yield is in percent, the duration in years, the present value per unit. All three
// are zeroed first, so the early return leaves zeros.
void TSLFrec::CalcBondYtm(TDateTime StartDate, TDateTime RedeemDate, double StartPrice, double RedeemPrice,
                          double& YieldToMaturity, double& Duration, double& NetPresVal, bool AfterTax,
                          bool /*UseSemiAnnual: the user's preference decides*/) {
    // Lets the job thread yield between the many yields of a bond step.
    SleepOneMs();
    YieldToMaturity = Duration = NetPresVal = 0;
    if (DateOf(StartDate) >= DateOf(RedeemDate)) return;

    TFsvOps& ops = FsvOpsOf(*this);
    const std::unique_ptr<TCFlist> flows = BuildBondCashFlows(StartDate, RedeemDate, StartPrice, RedeemPrice);
    const std::unique_ptr<TROIcalc> calc = CreateROIcalc(ops, 0, BndDaysPerYear(ops));
    const std::uint8_t returnType = AfterTax ? kBndReturnAfterTax : kBndReturnAtCash;
    TROIResults results;
    calc->CalculateROIs(*flows, "", returnType, ByteSet{0}, false, StartDate, RedeemDate, results, false, false,
                        false);
    const double annual = results.AnnualROI;
    YieldToMaturity = annual;
    // The bond-equivalent yield of two periods a year.
    if (BndSemiAnnual(ops) && 1 + annual / 100 >= 0) YieldToMaturity = (std::sqrt(1 + annual / 100) - 1) * 2 * 100;
    Duration = CalcCFlistDuration(flows.get(), annual / 100, StartDate, RedeemDate);
    NetPresVal = calc->SumDcf(*flows, 1, flows->Count() - 1, ops.FSUserPrefs().RiskFreeRate / 100, 30, returnType) /
                 kBndUnits;
}

// Replays the level payments up to DistDate; the interest and principal returned are those of the
// last payment counted. Without a schedule, or for another income type, the outputs keep the
// caller's values. With a rate of 0 the face value and term are set but nothing is split.
void TSLFrec::GetAnnuityFactor(TDateTime DistDate, double LoanUnits, Currency& LoanFaceValue,
                               Currency& RemaingPrincip, Currency& PrincipPmt, Currency& IntPmt, double& MaturityYrs,
                               double& TenureMons, double& CurPrdFloat) {
    std::uint16_t mon = 0, day = 0, freq = 0;
    GetPmtMonDayFreq(TFldValue(slff::PaymentDates).AsString(), mon, day, freq);
    if (freq == 0 || TFldValue(slff::IncomeType).AsInteger() != kBndAmortDebt) return;
    const double f = freq;

    IntPmt = PrincipPmt = RemaingPrincip = Currency();
    double annuity = 0;
    const double r = TFldValue(slff::PaymentRate).AsDouble() / 100;
    const TDateTime issuance = slfrec::Day(*this, slff::IssueDate);
    const double termDays = std::fabs(slfrec::Day(*this, slff::MaturityDate) - issuance);
    MaturityYrs = RoundVariantTo(termDays / 365.25, 2);
    TenureMons = RoundVariantTo(termDays / 30.4375, 2);
    double priceFactor = TFldValue(slff::PriceFactor).AsDouble();
    if (!(priceFactor > 0)) priceFactor = 1;
    LoanFaceValue = BndMoney(LoanUnits * TFldValue(slff::MaturityPrice).AsDouble() * priceFactor);
    // Present value of 1 paid every period. At 6 % monthly over 10 years it is about 90.07, so a
    // loan of 1,000 pays 11.1021 a month.
    if (r > 0) annuity = (1 - std::pow(1 + r / f, -f * MaturityYrs)) / (r / f);
    if (!(annuity > 0) || !(TenureMons > 0)) return;

    const Currency payment = BndMoney(LoanFaceValue.ToDouble() / annuity);
    RemaingPrincip = LoanFaceValue;
    // Signed, so that a date before issuance counts no payment.
    const double elapsedDays = DistDate - issuance;
    if (freq == 12)
        CurPrdFloat = 12 * (elapsedDays / 365.25) + (MonthOf(DistDate) == 2 ? 0.1 : 0.03);
    else
        CurPrdFloat = elapsedDays / 365 * f + 1.0 / 366;
    // Rounding to one decimal first lets a period that falls just short count: 1.997 becomes 2.0
    // and gives two payments, while 0.95 less a trace becomes 0.9 and gives none. A negative count
    // skips the loop.
    const double periods = std::trunc(RoundVariantTo(CurPrdFloat, 1));
    for (double n = 0; n < periods; n += 1) {
        // Interest is due on what is still owed, so its share falls as the principal share grows:
        // of 11.1021, first 5.00 is interest and 6.1021 principal, leaving 993.8979.
        IntPmt = RemaingPrincip * (r / f);
        PrincipPmt = payment - IntPmt;
        RemaingPrincip = RemaingPrincip - PrincipPmt;
    }
}

}  // namespace qv
