/*
 * Works out a bond row's yields, durations, present values and convexity from its security row,
 * and answers questions about its redemption from the results. CalcBondStuff fixes the date and
 * clears the best redemption; RunStepOnRow then guards the row while RunBondStep tries three calls
 * and the maturity through CalcYieldToRedemption. The tries share the Best members, where the
 * lowest yield above -100 wins. The third call's yield lives in a member, not a column, so
 * GetNextCallDate relies on CalcBondStuff having run for the same row.
 */
#include "records/fsv_SLCrec.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SLCfields.h"
#include "schema/fsv_SLFfields.h"
#include "records/fsv_SLFrec.h"
#include "records/fsv_SLFrec_util.h"

namespace qv {

namespace {

constexpr double kSlcYieldCap = 99999;
constexpr double kSlcYieldFloor = -200;
// A yield at or below this is a total loss and never the yield to worst.
constexpr double kSlcLowestBestYield = -100;
constexpr double kSlcDurationCap = 9999;
constexpr double kSlcDaysPerYear = 365.25;

std::uint8_t SlcDecimals(int decimals) { return static_cast<std::uint8_t>(decimals < 0 ? 0 : decimals); }

double SlcNumber(const Variant& v) { return v.IsEmptyOrNull() ? 0.0 : v.AsDouble(); }

// The columns the bond step writes.
constexpr int kSlcBondStepFlds[] = {slcf::YieldToCall1P,   slcf::YieldToCall2P, slcf::YieldToMaturityP,
                                    slcf::YieldToRedemptP, slcf::AfterTaxYTR,   slcf::DurationToMat,
                                    slcf::DurationToRed,   slcf::BondConvexity, slcf::NetPresentValue,
                                    slcf::AfterTaxNPV,     slcf::EffectiveMatDate};

// A zero date stands for today; any other loses its time of day.
TDateTime SlcWholeDay(TDateTime d) { return d == 0 ? Date() : DateOf(d); }

// The security row of the symbol when it is a bond (a row with a maturity date), else nullptr.
std::unique_ptr<TSLFrec> SlcBondRow(TFsvOps& ops, const std::string& symbol) {
    if (symbol.empty()) return nullptr;
    auto security = RecAs<TSLFrec>(ops.GetSLFrec(symbol, "*"));
    if (!security || !security->IsOnRecord() || !slfrec::IsBond(*security)) return nullptr;
    return security;
}

}  // namespace

std::string TSLCrec::BondSymbol() {
    if (!IsOnRecord()) return {};
    return Trim(TFldValue(slcf::Symbol).AsString());
}

Variant TSLCrec::SecValue(int SLFfldId) {
    TPFXcalcs* engine = FsvOpsOf(*this).PFXcalcs();
    const std::string symbol = BondSymbol();
    if (!engine || symbol.empty()) return Variant::Null();
    return engine->GetSLFValue(symbol, SLFfldId, Variant::Null());
}

void TSLCrec::CalcBondStuff(const ByteSet&, TDateTime EDate) {
    // Cleared before the bond test, so a row that is no bond does not keep the third-call yield of
    // the one before.
    YieldToCall3 = 0;
    StepDate = SlcWholeDay(EDate);
    TFsvOps& ops = FsvOpsOf(*this);
    auto security = SlcBondRow(ops, BondSymbol());
    if (!security) return;

    ops.Progress("CalcBondStuff");
    // Each try compares with what the last one left here, so a 2% yield remaining from another
    // bond would beat this bond's 4%.
    HasBestRedeem = false;
    BestRedeemDate = 0;
    BestRedeemYield = 0;
    BestRedeemPrice = 0;
    RunStepOnRow(kSlcBondStepFlds, [&] {
        try {
            RunBondStep(*security);
        } catch (...) {
            // RunStepOnRow restores columns only; this member has to be reset here.
            YieldToCall3 = 0;
            throw;
        }
    });
}

void TSLCrec::RunStepOnRow(std::span<const int> StepFlds, const std::function<void()>& Step) {
    // True when this method opens the edit itself. A failing step then cancels the whole edit. In
    // an edit the caller had open, only the listed columns go back, so the caller's other changes
    // survive; StepFlds must therefore name each column the step writes.
    const bool opened = State() != dsEdit && State() != dsInsert;
    std::vector<std::pair<int, Variant>> before;
    if (!opened)
        for (const int fld : StepFlds) before.emplace_back(fld, TFld(fld).AsVariant());
    FsEdit();
    try {
        Step();
    } catch (...) {
        if (opened) {
            Cancel();
            NeedToPost = false;
        } else {
            for (const auto& [fld, value] : before) SeTFld(fld, value);
        }
        throw;
    }
    FsPost();
}

void TSLCrec::RunBondStep(TSLFrec& security) {
    // A try writes this column only when it becomes the best, so the marker stays when none does.
    SeTFld(slcf::YieldToRedemptP, Variant(NoValueRate));

    double yield = 0;
    double duration = 0;
    // Both results are overwritten by the next try and have to be stored before it.
    auto redeem = [&](int dateFld, int priceFld) {
        CalcYieldToRedemption(security, yield, duration, security.TFldValue(priceFld).AsDouble(),
                              slfrec::Day(security, dateFld));
    };
    redeem(slff::CallDate1, slff::Call1Price);
    SeTFld(slcf::YieldToCall1P, Variant(yield));
    redeem(slff::CallDate2, slff::Call2Price);
    SeTFld(slcf::YieldToCall2P, Variant(yield));
    redeem(slff::CallDate3, slff::Call3Price);
    YieldToCall3 = yield;
    redeem(slff::MaturityDate, slff::MaturityPrice);
    SeTFld(slcf::YieldToMaturityP, Variant(yield));
    SeTFld(slcf::DurationToMat, Variant(duration));

    if (BestRedeemDate > 0) {
        SeTFld(slcf::EffectiveMatDate, Variant::FromDate(BestRedeemDate));
        // Needs the winning price and date, so it has to follow all four tries.
        SeTFld(slcf::BondConvexity, Variant(CalcBondConvexity(BestRedeemPrice, BestRedeemDate, StepDate)));
    } else {
        // Without a redemption the figures of an earlier one must not stay behind.
        SeTFld(slcf::EffectiveMatDate, Variant::Null());
        SeTFld(slcf::AfterTaxYTR, Variant(NoValueRate));
        SeTFld(slcf::DurationToRed, Variant(0.0));
        SeTFld(slcf::NetPresentValue, Variant(0.0));
        SeTFld(slcf::AfterTaxNPV, Variant(0.0));
        SeTFld(slcf::BondConvexity, Variant(0.0));
    }
}

void TSLCrec::CalcYieldToRedemption(TSLFrec& SLFrec, double& Yield, double& Duration, double RedeemPrice,
                                    TDateTime RedeemDate) {
    // Set first, so that each early return below leaves "no value" instead of the previous try's
    // figures.
    Yield = NoValueRate;
    Duration = 0;
    const TDateTime maturity = slfrec::Day(SLFrec, slff::MaturityDate);
    // A redemption counts from StepDate through maturity, both days included; a missing maturity
    // date rules out the calls too.
    if (RedeemDate <= 0 || RedeemDate < StepDate || maturity <= 0 || RedeemDate > maturity) return;
    // Without a redemption price there is no yield, and nothing to compare with the best.
    if (RedeemPrice <= 0) return;

    TFsvOps& ops = FsvOpsOf(*this);
    const TFSUserPrefs& prefs = ops.FSUserPrefs();
    const std::uint8_t amountDec = SlcDecimals(prefs.AmountDecPlaces);
    // Yields keep two decimals more than amounts: a setting of 2 rounds them to 4.
    const std::uint8_t yieldDec = SlcDecimals(prefs.AmountDecPlaces + 2);
    const double price = TFldValue(slcf::LatestPrice).AsDouble();
    TDateTime start = slfrec::Day(*this, slcf::LatestPriceDate);
    // The yield runs from the day of the price it is based on, or from StepDate when that day is
    // unknown.
    if (start <= 0) start = StepDate;

    double npv = 0;
    SLFrec.CalcBondYtm(start, RedeemDate, price, RedeemPrice, Yield, Duration, npv, false, prefs.SemiAnnualBondYTM);
    Yield = RoundVariantTo(Yield, yieldDec);
    npv = RoundVariantTo(npv, amountDec);

    // The strict comparison keeps the earlier try on a tie. With yields of 5, 4, 4 and 6 the
    // second call replaces the first, and the equal third does not replace it. Yields are already
    // rounded, so differences beyond the kept decimals count as ties.
    if ((!HasBestRedeem || BestRedeemYield > Yield) && Yield > kSlcLowestBestYield) {
        HasBestRedeem = true;
        BestRedeemDate = RedeemDate;
        BestRedeemYield = Yield;
        BestRedeemPrice = RedeemPrice;
        SeTFld(slcf::YieldToRedemptP, Variant(Yield));
        SeTFld(slcf::DurationToRed, Variant(Duration));
        SeTFld(slcf::NetPresentValue, Variant(npv));
        // Separate variables keep the after-tax run from overwriting the pre-tax yield and
        // duration that go back to the caller.
        double afterTaxYield = 0;
        double afterTaxDuration = 0;
        double afterTaxNpv = 0;
        SLFrec.CalcBondYtm(start, RedeemDate, price, RedeemPrice, afterTaxYield, afterTaxDuration, afterTaxNpv, true,
                           prefs.SemiAnnualBondYTM);
        afterTaxYield = RoundVariantTo(afterTaxYield, yieldDec);
        if (afterTaxYield > kSlcYieldCap) afterTaxYield = kSlcYieldCap;
        SeTFld(slcf::AfterTaxYTR, Variant(afterTaxYield));
        SeTFld(slcf::AfterTaxNPV, Variant(RoundVariantTo(afterTaxNpv, amountDec)));
    }

    // These limits follow the comparison and shape only what the caller receives: a yield of
    // 150000 becomes 99999, one of -250 becomes NoValueRate, and a duration of 12000 becomes 9999.
    if (Yield > kSlcYieldCap) Yield = kSlcYieldCap;
    if (Yield < kSlcYieldFloor) Yield = NoValueRate;
    if (Duration > kSlcDurationCap) Duration = kSlcDurationCap;
    if (Duration < 0) Duration = 0;
}

// Estimates convexity by pricing the bond twice, the second time 0.1% higher, and taking the
// squared duration less the change in duration per change in yield. Durations of 5 and 5.002 at
// yields of 4 and 3.98 give 25 - 0.002 / -0.02 = 25.1.
double TSLCrec::CalcBondConvexity(double RedeemPrice, TDateTime RedeemDate, TDateTime StartDate) {
    StartDate = SlcWholeDay(StartDate);
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string symbol = BondSymbol();
    auto security = SlcBondRow(ops, symbol);
    if (!security) return 0;

    std::string source;
    TDateTime priceTime = 0;
    TDnloadType dnload = TDnloadType::DontDnload;
    bool intraday = false;
    const double price = ops.GetPHMktPrice(StartDate, symbol, TFldValue(slcf::LatestPrice), true, source, priceTime,
                                           dnload, intraday, 0, false, "");
    const bool semiAnnual = ops.FSUserPrefs().SemiAnnualBondYTM;
    double y1 = 0, d1 = 0, npv1 = 0;
    double y2 = 0, d2 = 0, npv2 = 0;
    security->CalcBondYtm(StartDate, RedeemDate, price, RedeemPrice, y1, d1, npv1, false, semiAnnual);
    security->CalcBondYtm(StartDate, RedeemDate, price * 1.001, RedeemPrice, y2, d2, npv2, false, semiAnnual);
    const double diff = y2 - y1;
    // Equal yields would mean dividing by zero.
    if (diff == 0) return 0;
    return d1 * d1 - (d2 - d1) / diff;
}

double TSLCrec::BondEffMaturityPrice() {
    double result = SlcNumber(SecValue(slff::MaturityPrice));
    const TDateTime effective = slfrec::Day(*this, slcf::EffectiveMatDate);
    // The maturity price stands when there is no effective date or it matches no call. If calls
    // share a date, the lowest-numbered one gives the price.
    if (effective <= 0) return result;
    if (effective == slfrec::DayOf(SecValue(slff::CallDate1)))
        result = SlcNumber(SecValue(slff::Call1Price));
    else if (effective == slfrec::DayOf(SecValue(slff::CallDate2)))
        result = SlcNumber(SecValue(slff::Call2Price));
    else if (effective == slfrec::DayOf(SecValue(slff::CallDate3)))
        result = SlcNumber(SecValue(slff::Call3Price));
    return result;
}

std::string TSLCrec::BondTimeToMatCategory(TDateTime BaseDate) {
    const TDateTime effective = IsOnRecord() ? slfrec::Day(*this, slcf::EffectiveMatDate) : 0;
    if (effective <= 0) return "~n/a~";
    const double days = effective - std::floor(BaseDate);
    const double years = days / kSlcDaysPerYear;
    // The leading spaces sort the one-digit bands before "10 - 20 years" as text. 366 days are
    // 1.002 years and land here; 365 days are 0.9993 and go to the month table.
    if (years > 1 && years < 2) return " 1 to 2 years";
    if (years >= 2 && years < 3) return " 2 - 3 years";
    if (years >= 3 && years < 5) return " 3 - 5 years";
    if (years >= 5 && years < 10) return " 5- 10 years";
    if (years >= 10 && years < 20) return "10 - 20 years";
    if (years >= 20 && years < 40) return "20 - 40 years";
    if (years >= 40) return "40+ years";
    static const char* const kSlcMonthTexts[] = {"< 1 month",  "< 2 months", "< 3 months", "< 4 months",
                                                 "< 5 months", "< 6 months", "< 7 months", "< 8 months",
                                                 "< 9 months", "<10 months", "<11 months", "<12 months"};
    // Whole months index the table, so 2.6 becomes 2, "< 3 months". The absolute value prevents a
    // negative index for a date before BaseDate, and the cap at 11 holds a nearly full year on the
    // last entry.
    const double months = std::trunc(std::fabs(SignedMonthSpan(std::floor(BaseDate), effective)));
    return kSlcMonthTexts[months >= 11 ? 11 : static_cast<int>(months)];
}

std::uint16_t TSLCrec::BondMaturityYear() {
    const Variant v = IsOnRecord() ? TFldValue(slcf::EffectiveMatDate) : Variant::Null();
    // An empty date is read as day 0, which TDateTime counts as 30 December 1899, so the result is
    // 1899 and not 0.
    return static_cast<std::uint16_t>(YearOf(v.IsEmptyOrNull() ? 0.0 : v.AsDate()));
}

TDateTime TSLCrec::GetNextCallDate(TDateTime FromDate, double& NextCallYTM) {
    const struct {
        int dateFld;
        double yield;
    } calls[] = {
        {slff::CallDate1, IsOnRecord() ? TFldValue(slcf::YieldToCall1P).AsDouble() : 0.0},
        {slff::CallDate2, IsOnRecord() ? TFldValue(slcf::YieldToCall2P).AsDouble() : 0.0},
        {slff::CallDate3, YieldToCall3},
    };
    // Takes the first call in field order, not the earliest by date, that lies after FromDate; a
    // call on FromDate itself is passed over. With none left, the maturity date and its yield are
    // returned without comparing them to FromDate.
    for (const auto& call : calls) {
        const TDateTime date = slfrec::DayOf(SecValue(call.dateFld));
        if (date > 0 && FromDate < date) {
            NextCallYTM = call.yield;
            return date;
        }
    }
    NextCallYTM = IsOnRecord() ? TFldValue(slcf::YieldToMaturityP).AsDouble() : 0.0;
    return slfrec::DayOf(SecValue(slff::MaturityDate));
}

}  // namespace qv
