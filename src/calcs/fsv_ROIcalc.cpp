/*
 * Computes investment returns from a dated list of cash flows and valuations: a money-weighted
 * rate found by iterative search, and a time-weighted rate chained from the intervals between
 * valuations. CalculateROIs wraps the caller's list in a WorkList, and CalcROIsOnList trims it,
 * picks the first and last entries for the period, has SetROIList fill ROIList and IdxROIList, and
 * then chains, gathers statistics and solves. SolveIRR does the searching for the single
 * intervals, the benchmark and the whole period, with SumDcf as the function whose zero it seeks.
 * The interval lists, the benchmark list and the statistics fields stay in the object between
 * calls, so results must be read before the next calculation replaces them.
 */
#include "calcs/fsv_ROIcalc.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_Types.h"

namespace qv {

namespace roi_detail {

// Search rates are fractions per period, so this step is 0.005 percent.
constexpr double kRoiTolerance = 0.00005;
constexpr double kRoiStepTolerance = 0.05 * kRoiTolerance;
constexpr double kRoiMaxRate = 20000;
// In percent, unlike the tolerances above.
constexpr double kRoiTWFloor = -99.98;
constexpr std::size_t kRoiSymbolChars = 17;

// Commissions, fees and taxes as the present-value sums take them: at single precision, cleaned.
double RoiSingle(double v) { return v == 0 ? 0 : SingleToRoundedDouble(static_cast<float>(v)); }

// The amount of an entry for a return type; types outside 0..9 count nothing.
double RoiAmount(const TCFrecord& e, std::uint8_t ROItype, bool Single) {
    // SumDcf asks for the single-precision figures, while the plain totals in SolveIRR use the
    // amounts as they are, so the two can differ slightly.
    auto part = [Single](double v) { return Single ? RoiSingle(v) : v; };
    switch (ROItype) {
        case 0:
        case 1: return e.CFAmt + part(e.Commis) - part(e.MgtFee);
        case 2:
        case 3: return e.CFAmt - part(e.MgtFee);
        case 4:
        case 5:
        case 9: return e.CFAmt;
        case 6:
        case 7: return e.CFAmt - part(e.EstTax);
        case 8: return e.CFAmt - part(e.LiqTax);
        default: return 0;
    }
}

// What the searches take for a sum of present values that is 0.
double RoiStopTarget(double NetSum) { return std::max(std::fabs(0.001 * NetSum), 0.01); }

// A zero on either side is not a crossing.
bool RoiOppositeSigns(double a, double b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

// A computed figure that happens to equal the marker is moved off it.
double RoiOffMarker(double v) { return v == RoiNotAvailable ? v * 1.00000001 : v; }

bool RoiIsZeroValuation(const TCFrecord& e) { return e.Srctype == kCFsrcValuation && CFAmountIsZero(e.CFAmt); }

// Whether the list has the leading or trailing zero valuations PurgeExtraneousValuations removes.
bool RoiHasExtraneousValuations(const TCFlist& l) {
    const int n = l.Count();
    if (n < 2) return false;
    if (RoiIsZeroValuation(l[0])) return true;
    // A closing zero after a nonzero valuation is kept, because it records a real total loss; it
    // counts as surplus just after a flow or another zero valuation.
    return RoiIsZeroValuation(l[n - 1]) && (l[n - 2].Srctype == kCFsrcFlow || RoiIsZeroValuation(l[n - 2]));
}

// The accepted dates are copied along with the records because WorkList::Trim checks them on
// whichever list is current, which may already be the copy.
std::unique_ptr<TCFlist> RoiCopyOf(const TCFlist& l) {
    auto copy = std::make_unique<TCFlist>();
    *copy->AllowedValDates = *l.AllowedValDates;
    for (int i = 0; i < l.Count(); ++i) copy->AddCFrec(l[i]);
    return copy;
}

// The last valuation dated on or before Date, searched from a cursor: forward over what is not later,
// then back to a valuation. -1 when there is none.
int RoiLastValuationOnOrBefore(const TCFlist& l, int From, TDateTime Date) {
    // An unset cursor of -1 starts at 0. On an empty list the index becomes -1, both loops are
    // passed over and -1 is returned.
    int i = std::max(From, 0);
    if (i >= l.Count()) i = l.Count() - 1;
    while (i + 1 < l.Count() && l[i + 1].Date <= Date) ++i;
    while (i >= 0 && (l[i].Date > Date || l[i].Srctype != kCFsrcValuation)) --i;
    return i;
}

}  // namespace roi_detail

using namespace roi_detail;

// Multiplies the growth factors of the intervals ending in the period; returns of 10 and -5
// percent give 1.1 * 0.95 = 1.045. The list must ascend by date, since the loop stops at the first
// entry after CloseDate. Open tells the caller whether the factor means anything: an empty list
// gives 1 with Open false.
double ChainTimeWeighted(const TDatedFloatList& List, TDateTime BaseDate, TDateTime CloseDate, bool& Open) {
    Open = false;
    if (List.Count() == 0) return 1;
    // An undated entry at the head is passed over when something follows it.
    int i = List.Count() >= 2 && List[0].Date == 0 ? 1 : 0;
    // If the list starts after the base date, the period is open from the start; otherwise it
    // opens at the first usable interval ending after the base date.
    Open = BaseDate <= List[i].Date;
    double factor = 1;
    for (; i < List.Count() && List[i].Date <= CloseDate; ++i) {
        const TDatedFloat& e = List[i];
        // The negated comparison also drops NaN. A skipped interval leaves the factor as it was,
        // as if it had returned 0.
        if (!(Open || e.Date > BaseDate) || !(e.PrdValue >= -100) || e.PrdValue == RoiNotAvailable) continue;
        // The monthly rate carries the interval's own return wherever it is not a near-total loss.
        double ret = e.PrdValue < kRoiTWFloor ? -100 : e.PrdValue;
        if (e.MonthlyValue > -96) ret = NormalizeRate(e.Days, kDaysPerMonth, e.MonthlyValue);
        factor *= 1 + ret / 100;
        Open = true;
    }
    return factor;
}

// Adding 0.0 turns a negative zero into a plain zero, so a tiny loss is not shown as -0.
double RoundRoiValue(double x) { return RoundVariantTo(std::min(x, 1e7), 6) + 0.0; }

// The list a calculation reads: the caller's own until something must change, then a copy, so the
// caller's list is never trimmed behind its back.
class TCalcsROIcalc::WorkList {
public:
    // Keeps a pointer to the caller's list, which must outlive this object.
    explicit WorkList(const TCFlist& l) : list_(&l) {}
    const TCFlist& List() const { return *list_; }
    // The first call switches List() to the copy. A reference taken from List() before that still
    // points at the caller's list, so take it after the changes are done.
    TCFlist& Own() {
        if (!copy_) {
            copy_ = RoiCopyOf(*list_);
            list_ = copy_.get();
        }
        return *copy_;
    }
    // The purges of the calculation; valuations off the accepted dates only with NonSyncd.
    void Trim(bool NonSyncd) {
        if (RoiHasExtraneousValuations(*list_)) Own().PurgeExtraneousValuations();
        if (NonSyncd && !nonSyncdDone_ && list_->AllowedValDates->Count() > 0) Own().PurgeNonSyncdValues();
        // The purge of off-date valuations is tried once per WorkList, so ComputeChartRois can
        // pass the same one through several calculations.
        nonSyncdDone_ = nonSyncdDone_ || NonSyncd;
    }

private:
    const TCFlist* list_;
    std::unique_ptr<TCFlist> copy_;
    bool nonSyncdDone_ = false;
};

// iFsvOps may be null; LoadBetaIdx then leaves the benchmark unloaded and the intervals are built
// without it.
TCalcsROIcalc::TCalcsROIcalc(TFsvOps* iFsvOps, double iRiskFreeRate, double iDaysPerYear)
    : TROIcalc(iRiskFreeRate, iDaysPerYear), pFsvOps(iFsvOps) {
    InitROICalcVariables();
}

TCalcsROIcalc::~TCalcsROIcalc() = default;

void TCalcsROIcalc::InitROICalcVariables() {
    fAlpha = fBeta = fSigma = fCorrelation = fSharpe = fTreynor = RoiNotAvailable;
    fBetaIdx12MonROI = fCumBetaIdxROI = RoiNotAvailable;
    Attempts = 0;
}

// Discounts the entries from StartIdx to EndIdx back to the first one's date. The opening
// valuation counts as money paid in, the closing one as money received, and valuations in between
// count nothing. An entry 56 days in, at Rate 0.01 and PrdDays 28, is divided by 1.01 squared, or
// 1.0201.
double TCalcsROIcalc::SumDcf(const TCFlist& CFlist, int StartIdx, int EndIdx, double Rate, double PrdDays,
                             std::uint8_t ROItype) {
    const int n = CFlist.Count();
    if (StartIdx < 0 || EndIdx < 0 || n == 0 || StartIdx >= n) return 0;
    if (PrdDays <= 0) PrdDays = 1;
    // The logarithm has no value at a rate of -1 or below, so such rates are treated as just above
    // it.
    const double lnRate = Rate > -0.999999 ? std::log(1 + Rate) : std::log(1e-6);
    const TDateTime base = CFlist[StartIdx].Date;
    const int last = std::min(EndIdx, n - 1);
    double sum = 0;
    for (int i = StartIdx; i <= last; ++i) {
        const TCFrecord& e = CFlist[i];
        double amount;
        if (e.Srctype == kCFsrcValuation)
            amount = i == StartIdx ? -e.CFAmt : i == EndIdx ? e.CFAmt : 0;
        else
            amount = RoiAmount(e, ROItype, true);
        if (amount == 0) continue;
        const double dt = e.Date - base;
        double x = dt == 0 ? 0 : dt / PrdDays * lnRate;
        // Holds the exponent to a range where the discount factor stays finite and above zero; the
        // negated test sends NaN here too.
        if (!(std::fabs(x) < 65)) x = x > 0 ? 65 : -55;
        sum += amount / SafeExp(x);
    }
    return sum;
}

// Returns a rate in percent per 7 days, while RawRate is in percent per search period, or over the
// whole span when no search was needed. NoFlows remains true where there was nothing to work out:
// a bad index range, two adjacent zero valuations or amounts that are all zero. Callers must check
// Converged before using the result.
double TCalcsROIcalc::SolveIRR(const TCFlist& CFlist, std::uint8_t ROItype, int StartIdx, int EndIdx,
                               bool& Converged, bool& NoFlows, double& RawRate, double Guess) {
    Converged = false;
    NoFlows = true;
    RawRate = 0;
    Attempts = 0;
    const int n = CFlist.Count();
    if (EndIdx < 0 || EndIdx > n - 1 || StartIdx < 0 || StartIdx > n - 2) return 0;
    const TCFrecord& first = CFlist[StartIdx];
    const TCFrecord& last = CFlist[EndIdx];
    const TDateTime endDate = last.Date;
    const double span = endDate - first.Date;

    // The period length follows the span to keep the exponents moderate: 3650 days are about 130
    // periods of 28 days but about 10 of a year. The lower bound is a rate per that same period,
    // so the two change together.
    double prdDays = 28;
    double lower = -0.9998;
    int limit = 70;
    if (span <= 7 && endDate != 0) {
        prdDays = 1;
        lower = -0.96;
    } else if (span >= 3650) {
        prdDays = DaysPerYear;
        lower = -0.9999;
    }
    if (EndIdx == StartIdx + 1 && RoiIsZeroValuation(first) && RoiIsZeroValuation(last)) {
        Converged = true;
        return 0;
    }

    // What the flows amount to, and whether money first came out rather than went in.
    int flows = 0;
    bool firstFlowMet = false, firstFlowBeforeEnd = false, flowOnEndMet = false, reversedStart = false;
    double absSum = 0, netSum = 0, investSum = 0;
    for (int i = StartIdx; i <= EndIdx; ++i) {
        const TCFrecord& e = CFlist[i];
        const bool isFlow = e.Srctype == kCFsrcFlow;
        if (isFlow) {
            ++flows;
            if (!firstFlowMet) {
                firstFlowMet = true;
                firstFlowBeforeEnd = e.Date < endDate;
            }
            if (e.Date >= endDate) flowOnEndMet = true;
        }
        // A closing valuation with nothing counted before it is left out. The absolute sum then
        // stays 0 and the function returns without a rate.
        if (absSum == 0 && !flowOnEndMet && e.Date >= endDate) continue;
        const bool startValuation = !isFlow && i == StartIdx;
        if (!isFlow && !startValuation && i != EndIdx) continue;
        const double amount = RoiAmount(e, ROItype, false);
        // Flows are negative when money goes in and positive when it comes out, so a first counted
        // amount that is a payout or a negative valuation looks like borrowing.
        if (absSum == 0 && ((startValuation && amount < 0) || (isFlow && amount > 0))) reversedStart = true;
        absSum += std::fabs(amount);
        if (startValuation) {
            netSum = -amount;
            // An opening value of 1000, a contribution of -200 and a closing value of 1320 give
            // investSum 1200 and netSum 120.
            investSum += amount;
        } else {
            netSum += amount;
            if (amount < 0) investSum += -amount;
        }
    }

    // Without flows in between the return is the plain gain on what was put in.
    const bool onlyStartFlows = flows == 1 && first.Srctype == kCFsrcFlow;
    // An opening of 1000 and a closing of 1050 give netSum 50 and a RawRate of 5. With an opening
    // amount of 0.001 or less there is nothing to divide by, and control goes on to the search.
    if (!firstFlowBeforeEnd || onlyStartFlows || (flows <= 2 && last.Srctype == kCFsrcFlow)) {
        if (StartIdx < EndIdx && std::fabs(first.CFAmt) > 0.001) {
            double v = netSum / std::fabs(first.CFAmt);
            if (last.CFAmt < -0.001) v = netSum / std::fabs(last.CFAmt);
            RawRate = v * 100;
            NoFlows = false;
            Converged = true;
            return NormalizeRate(7, span, RawRate);
        }
    }

    // The range is in fractions per period; a guess outside it, or NaN, starts from 0.
    if (!(Guess >= -0.25 && Guess <= 0.5)) Guess = 0;
    if (absSum <= 0) return 0;

    NoFlows = false;
    auto f = [&](double r) { return SumDcf(CFlist, StartIdx, EndIdx, r, prdDays, ROItype); };
    double rate = Guess;
    // At rate 0 nothing is discounted, so this is the net gain, and its sign decides which search
    // runs.
    const double f0 = f(0);
    double fg = f(Guess);
    const double fg1 = f(Guess + 0.01);
    // For an ordinary investment the sum falls as the rate rises. Here money came out first and
    // the sum rises instead, as with a loan.
    const bool a = reversedStart && netSum < 0 && fg1 > f0;
    const bool b = reversedStart && netSum > 0 && fg1 > f0;
    if (b) limit = 2800;
    Attempts = 0;

    if (std::fabs(f0) < 0.01) {
        rate = 0;
    } else if (f0 > 0 || a) {
        // Secant steps from the better of the last two points, falling back on false position once
        // a step crosses the root.
        double prev = -0.002;
        // The secant needs a second point besides the guess; it sits just below zero.
        double fprev = f(prev);
        double delta = rate - prev;
        while (std::fabs(delta) > kRoiTolerance && Attempts < limit) {
            const double slope = (fg - fprev) / delta;
            // The slope was taken from both points before this, so moving prev to the better one
            // does not disturb it.
            if (std::fabs(fg) < std::fabs(fprev)) {
                prev = rate;
                fprev = fg;
            }
            // On a nearly flat stretch the division would throw the rate far away, so a fixed step
            // of 0.005 is taken instead.
            rate = std::fabs(slope) <= 0.0001 ? prev + 0.005 : prev - fprev / slope;
            if (rate < lower) rate = lower;
            fg = f(rate);
            if (std::fabs(fg) > 0.01 && RoiOppositeSigns(fg, fprev)) {
                // Each rate is weighted by the other one's sum, which pulls towards the smaller: a
                // sum of 30 at rate 0 and -10 at 0.02 give 0.015.
                rate = (std::fabs(fprev) * rate + std::fabs(fg) * prev) / (std::fabs(fg) + std::fabs(fprev));
                fg = f(rate);
            }
            ++Attempts;
            delta = rate - prev;
        }
        // A first step from a guess near the root passes the step test while the sum may still be far
        // from 0 on a long span: finish with plain secant steps onto the bracketing search's stop test,
        // as long as each one improves and the attempts stay within the limit.
        const double target = RoiStopTarget(netSum);
        // Stopping one short of the limit keeps this refinement from turning a converged search
        // into a failed one at the test further down.
        while (std::fabs(fg) >= target && Attempts + 1 < limit && delta != 0) {
            const double slope = (fg - fprev) / delta;
            if (!(std::fabs(slope) > 0.0001)) break;
            const double next = rate - fg / slope;
            if (!(next >= lower)) break;
            const double fnext = f(next);
            if (!(std::fabs(fnext) < std::fabs(fg))) break;
            prev = rate;
            fprev = fg;
            rate = next;
            fg = fnext;
            delta = rate - prev;
            ++Attempts;
        }
        // Case a requires a net loss, so the rate is made negative to agree with netSum.
        if (a && f0 < 0) rate = -std::fabs(rate);
    } else if (f0 == -absSum) {
        rate = -1;  // nothing ever came back
    } else {
        // Bracketing from below zero: halving steps towards the sign change, then interpolation.
        rate = lower / 12;
        // Twelve halvings bring 0.01 down to about 0.00000244, just under the step tolerance of
        // 0.0000025.
        double step = 0.01;
        // The plain return on the money put in serves as the first comparison point, for example
        // -0.1 when 120 of 1200 was lost.
        double prev = investSum != 0 ? netSum / investSum : 0;
        double fprev = f(prev);
        const double target = RoiStopTarget(netSum);
        if (rate == prev) rate = prev + step;
        limit = 280;
        while (std::fabs(step) > kRoiStepTolerance && rate >= lower && Attempts < 2 * 280) {
            fg = f(rate);
            if (std::fabs(fg) < target) break;
            // The sizes add up exactly unless the signs differ: -30 and 10 give 20 against 40. The
            // weight is then 0.75, so the next rate lies nearer to prev, whose sum is smaller.
            if (std::fabs(fg + fprev) != std::fabs(fg) + std::fabs(fprev)) {
                const double w = std::fabs(fg) / (std::fabs(fg) + std::fabs(fprev));
                const double next = (1 - w) * rate + w * prev;
                prev = rate;
                fprev = fg;
                step /= 2;
                rate = next;
            } else {
                step = std::fabs(step);
                if (std::fabs(fg) <= std::fabs(fprev)) {
                    prev = rate;
                    fprev = fg;
                }
                // A sum still below zero needs a lower rate, which makes later receipts weigh
                // more.
                if (fprev < 0) step = -step;
                const double next = rate < 0 ? rate + step : prev + step;
                // This branch handles a net loss, so the rate is not allowed above 0; it restarts
                // from 0 with half the step.
                if (next > 0) {
                    step /= 2;
                    rate = 0;
                } else {
                    rate = next;
                }
            }
            ++Attempts;
        }
    }

    // A rate found on the borrower's side of the flows is turned to the lender's.
    if (SignsDiffer(rate, netSum) && std::fabs(rate) > kRoiTolerance)
        rate = std::fabs(1 + rate) <= 4.99975e-05 ? kRoiMaxRate : 1 / (1 + rate) - 1;

    double result;
    // A rate of -1 or below means everything was lost and is reported as -100 percent.
    if (rate > -1) {
        RawRate = rate * 100;
        result = NormalizeRate(7, prdDays, RawRate);
    } else {
        result = -100;
        RawRate = -100;
    }
    if (result > kRoiMaxRate) result = kRoiMaxRate;
    // A rate of -1 is accepted although it lies under the lower bound, because it stands for a
    // total loss and not for a search that strayed.
    Converged = Attempts < limit && (rate <= -1 || rate >= lower);

    // When the search fails, the plain gain on the money put in takes its place: 120 on 1200 gives
    // 10 percent. With practically nothing put in, the answer is a converged 0.
    if (!Converged) {
        if (std::fabs(investSum) <= 0.01) {
            result = 0;
            RawRate = 0;
            Converged = true;
        } else {
            RawRate = netSum / investSum * 100;
            result = NormalizeRate(7, prdDays, RawRate);
            NoFlows = false;
            Converged = result > -99.9;
        }
    }
    // Without this a genuine rate equal to RoiNotAvailable would be read as missing.
    if (Converged) result = RoiOffMarker(result);
    return result;
}

// The other overload may clear its flag, so it gets a local variable here.
void TCalcsROIcalc::SetROIList(const TCFlist& CFlist, const TCFlist* BetaIdxList, std::uint8_t RoiType) {
    bool doBeta = BetaIdxList != nullptr;
    SetROIList(CFlist, BetaIdxList, RoiType, doBeta);
}

// Cuts the list at its valuations, solves each piece and appends the usable rates to ROIList, with
// matching benchmark intervals in IdxROIList. DoBetaCalc is cleared when no benchmark list is
// given.
void TCalcsROIcalc::SetROIList(const TCFlist& CFlist, const TCFlist* BetaIdxList, std::uint8_t RoiType,
                               bool& DoBetaCalc) {
    if (CFlist.Count() == 0) return;
    // The intervals start from a valuation: a list that opens with a flow starts from nothing the day before.
    WorkList work(CFlist);
    if (CFlist[0].Srctype == kCFsrcFlow) {
        const Currency zero;
        work.Own().AddtoCFList(DateOf(CFlist[0].Date - 1), zero, zero, zero, zero, zero, zero, 0, kCFsrcValuation);
    }
    // Taken after the possible insertion above, which moves the work over to a copy.
    const TCFlist& l = work.List();
    const int n = l.Count();

    ROIList.Clear();
    // This opening entry carries no return; its date is what ChainTimeWeighted compares with the
    // base date.
    ROIList.AddToList(l[0].Date, 0, 0, 0);
    // The benchmark's intervals belong to this list alone.
    IdxROIList.Clear();
    if (BetaIdxList)
        IdxROIList.AddToList(l[0].Date, 0, 0, 0);
    else
        DoBetaCalc = false;

    int start = 0;
    int idxCursor = 0;
    for (int p = 1; p < n; ++p) {
        // Of several adjacent valuations on one day the last closes the interval, so a day
        // revalued twice does not make an empty interval. The final entry closes one whatever its
        // kind.
        const bool point = p == n - 1 || (l[p].Srctype == kCFsrcValuation &&
                                          !(l[p + 1].Srctype == kCFsrcValuation && l[p + 1].Date == l[p].Date));
        if (!point) continue;
        double span = l[p].Date - l[start].Date;
        if (span == 0) span = 1;
        const int days = static_cast<int>(std::trunc(span));
        bool converged = false, noFlows = true;
        double prdROI = 0;
        const double normROI = SolveIRR(l, RoiType, start, p, converged, noFlows, prdROI, 0.001);
        if (!noFlows && l[start].Date < l[p].Date) {
            // An interval outside -100 to 1500 percent, or one not converged, is left out, and the
            // chain passes over it.
            if (prdROI >= -100 && prdROI <= 1500 && converged) ROIList.AddToList(l[p].Date, days, normROI, prdROI);
            if (DoBetaCalc && BetaIdxList) {
                const TCFlist& bx = *BetaIdxList;
                // The benchmark is measured over the same days, from the last index valuation on
                // or before each end. Type 9 takes its amounts without fees or taxes.
                const int bs = RoiLastValuationOnOrBefore(bx, idxCursor, l[p].Date - days);
                const int be = RoiLastValuationOnOrBefore(bx, std::max(bs, idxCursor), l[p].Date);
                bool bConverged = false, bNoFlows = true;
                double bRaw = 0;
                double bRate = SolveIRR(bx, 9, bs, be, bConverged, bNoFlows, bRaw, 0.001);
                int bDays = bs >= 0 && be >= 0 ? static_cast<int>(std::trunc(bx[be].Date - bx[bs].Date)) : 0;
                // Zeroing bDays keeps a failed benchmark rate out of the list below.
                if (!(bConverged && bRate > -100 && bRate <= 1500)) bRate = bRaw = bDays = 0;
                if (bDays >= 1 && !bNoFlows && bConverged) IdxROIList.AddToList(bx[be].Date, bDays, bRate, bRaw);
                // Interval ends move forward in time, so the next lookup can resume here; the
                // helper steps back when the start lies earlier.
                if (be >= 0) idxCursor = be;
            }
        }
        // The next interval starts here even if this one was rejected.
        start = p;
    }
}

// Keeps the loaded benchmark for as long as the symbol matches and its dates cover the period.
// CFlist must not be empty.
void TCalcsROIcalc::LoadBetaIdx(const TCFlist& CFlist, std::string_view iBetaIdxSymb, TDateTime BaseDate,
                                TDateTime CloseDate) {
    const std::string symbol = Utf8Truncate(Trim(iBetaIdxSymb), kRoiSymbolChars);
    const TCFlist* loaded = BetaIdxCFlist.get();
    const bool covers = loaded && loaded->Count() > 0 && (*loaded)[0].Date <= BaseDate &&
                        (*loaded)[loaded->Count() - 1].Date >= CloseDate;
    if (SameText(symbol, BetaIdxSymb) && covers) return;
    BetaIdxSymb = symbol;
    // The old list is dropped before the early return, so a blank symbol leaves no benchmark
    // rather than the previous one.
    BetaIdxCFlist.reset();
    if (symbol.empty() || !pFsvOps) return;
    // Four extra days on each side give dates at the edges a chance of an index price on or before
    // them.
    TDateTime from = CFlist[0].Date - 4;
    if (from > BaseDate) from = BaseDate - 4;
    TDateTime to = CFlist[CFlist.Count() - 1].Date + 4;
    if (to < CloseDate) to = CloseDate + 4;
    BetaIdxCFlist = pFsvOps->GetPriceHistCFList(symbol, from, to);
}

// Requires a loaded BetaIdxCFlist and changes it in place, so the added prices remain while that
// list is reused.
void TCalcsROIcalc::SyncBetaIdxToValDates(const TCFlist& CFlist) {
    TCFlist& bx = *BetaIdxCFlist;
    const int m = bx.Count();
    int firstVal = 0;
    while (firstVal < m && bx[firstVal].Srctype != kCFsrcValuation) ++firstVal;
    if (firstVal == m) return;
    // A day the investment is valued but the index is not takes the index's last price before it
    // (its first price before it starts); a distribution is no price.
    std::vector<std::pair<TDateTime, double>> missing;
    double lastPrice = bx[firstVal].CFAmt;
    int j = 0;
    for (int i = 0; i < CFlist.Count(); ++i) {
        const TCFrecord& e = CFlist[i];
        if (e.Srctype != kCFsrcValuation || (!missing.empty() && missing.back().first == e.Date)) continue;
        while (j < m && bx[j].Date < e.Date) {
            if (bx[j].Srctype == kCFsrcValuation) lastPrice = bx[j].CFAmt;
            ++j;
        }
        // Days after the last index entry get no filled-in price.
        if (j == m) break;
        bool valued = false;
        for (int k = j; k < m && bx[k].Date == e.Date && !valued; ++k) valued = bx[k].Srctype == kCFsrcValuation;
        if (!valued) missing.emplace_back(e.Date, lastPrice);
    }
    const Currency zero;
    // Inserted after the scan, because adding entries during it would upset the positions j and m
    // rely on.
    for (const auto& [day, price] : missing)
        bx.AddtoCFList(day, Currency::FromDouble(price), zero, zero, zero, zero, zero, 0, kCFsrcValuation);
}

void TCalcsROIcalc::CalculateROIs(const TCFlist& CFlist, std::string_view iBetaIdxSymb, std::uint8_t ROItype,
                                  const ByteSet& CalcSet, bool DoStats, TDateTime BaseDate, TDateTime CloseDate,
                                  TROIResults& Results, bool AIMRannualize, bool Under1Yrize, bool NormStats) {
    WorkList work(CFlist);
    CalcROIsOnList(work, iBetaIdxSymb, ROItype, CalcSet, DoStats, BaseDate, CloseDate, Results, AIMRannualize,
                   Under1Yrize, NormStats);
}

// CalcSet member 0 asks for the money-weighted rate, 1 for the intervals, and 2 to 5 for
// statistics, which need the intervals too. Odd return types build the intervals regardless.
void TCalcsROIcalc::CalcROIsOnList(WorkList& Work, std::string_view iBetaIdxSymb, std::uint8_t ROItype,
                                   const ByteSet& CalcSet, bool DoStats, TDateTime BaseDate, TDateTime CloseDate,
                                   TROIResults& R, bool AIMRannualize, bool Under1Yrize, bool NormStats) {
    // Reset first, so an early return leaves default figures and not those of a previous call.
    R = TROIResults{};
    bool doBetaCalc = CalcSet.Has(2);
    const bool statsWanted = CalcSet.Has(2) || CalcSet.Has(3) || CalcSet.Has(4) || CalcSet.Has(5);
    const bool oddType = (ROItype & 1) != 0;
    BaseDate = DateOf(BaseDate);
    CloseDate = DateOf(CloseDate);
    if (Work.List().Count() <= 1 || BaseDate >= Work.List()[Work.List().Count() - 1].Date) return;

    Work.Trim(CalcSet.Has(1) || CalcSet.Has(2) || CalcSet.Has(5) || oddType);
    // Must follow Trim, which can replace the list.
    const TCFlist& l = Work.List();
    const int n = l.Count();
    if (n <= 1) return;

    // Undated entries at the end are passed over first, then those after the close date; a close
    // date of 0 means up to the last dated entry.
    int endIdx = n - 1;
    while (endIdx > 0 && l[endIdx].Date == 0) --endIdx;
    while (CloseDate != 0 && endIdx > 0 && CloseDate < l[endIdx].Date) --endIdx;
    if (ROItype == 9)
        while (endIdx > 0 && l[endIdx].Srctype != kCFsrcValuation) --endIdx;
    if (CloseDate == 0) CloseDate = l[endIdx].Date;

    int startIdx = 0;
    while (startIdx < n - 1 && l[startIdx].Date == 0) ++startIdx;
    // Flows on the base date itself belong to the period before.
    while (startIdx < n - 2 &&
           !(l[startIdx].Date > BaseDate || (l[startIdx].Date == BaseDate && l[startIdx].Srctype == kCFsrcValuation)))
        ++startIdx;
    if (BaseDate == 0) BaseDate = l[startIdx].Date;

    if (CalcSet.Has(1) || CalcSet.Has(2) || oddType || statsWanted) {
        if (DoStats || statsWanted) {
            // Order matters: the index must be loaded and then given the missing days before
            // SetROIList looks up its valuations.
            LoadBetaIdx(l, iBetaIdxSymb, BaseDate, CloseDate);
            if (BetaIdxCFlist) SyncBetaIdxToValDates(l);
            SetROIList(l, BetaIdxCFlist.get(), ROItype, doBetaCalc);
        } else {
            SetROIList(l, nullptr, ROItype, doBetaCalc);
        }
    } else {
        // The intervals describe the last call; none were asked for here.
        ROIList.Clear();
        IdxROIList.Clear();
    }

    // Statistics belong to one pair of dates and are cleared when either changes.
    if (BaseDate != ROIBaseDate || CloseDate != ROICloseDate) InitROICalcVariables();
    ROIBaseDate = BaseDate;
    ROICloseDate = CloseDate;

    double days = CloseDate - BaseDate;
    if (days < 0) return;
    // The period shrinks to the time money was really held: with a 30-day period and the first
    // nonzero amount 10 days in, both ROIdays and days become 20.
    for (int i = startIdx; i < endIdx; ++i)
        if (!CFAmountIsZero(l[i].CFAmt)) {
            R.ROIdays = std::trunc(l[endIdx].Date - l[i].Date);
            if (R.ROIdays < days) days = R.ROIdays;
            break;
        }

    if (ROIList.Count() > 0) {
        bool open = false;
        const double factor = ChainTimeWeighted(ROIList, BaseDate, CloseDate, open);
        if (days > 0 && open) {
            R.TWPeriodROI = RoiOffMarker((factor - 1) * 100);
            R.TWAnnualROI = RoiOffMarker(NormalizeRate(DaysPerYear, days, R.TWPeriodROI));
        } else {
            R.TWPeriodROI = R.TWAnnualROI = RoiNotAvailable;
        }
        // Type 9 reports the time-weighted figures as its main ones, unless member 0 replaces them
        // further down.
        if (ROItype == 9) {
            R.PeriodROI = R.TWPeriodROI;
            R.AnnualROI = R.TWAnnualROI;
        }
    }

    fAlpha = fBeta = fSigma = fCorrelation = fSharpe = fTreynor = fBetaIdx12MonROI = RoiNotAvailable;
    // Runs after the chaining because it takes the time-weighted results as input.
    if (statsWanted) CalcStatistics(BaseDate, CloseDate, days, R.TWPeriodROI, R.TWAnnualROI, NormStats);

    if (CalcSet.Has(0)) {
        bool converged = false, noFlows = true;
        const double weekly = SolveIRR(l, ROItype, startIdx, endIdx, converged, noFlows, R.NonNormIRR, 0.001);
        // SolveIRR returns a 7-day rate, which is converted separately to a year and to the
        // period.
        R.AnnualROI = NormalizeRate(DaysPerYear, 7, weekly);
        R.PeriodROI = NormalizeRate(days, 7, weekly);
        // When a loss held for over a year puts both figures at the floor, the annual rate is
        // derived again from the raw rate.
        if (R.NonNormIRR < 0 && R.AnnualROI <= kRoiTWFloor && R.PeriodROI <= kRoiTWFloor && days - 1 > DaysPerYear)
            R.AnnualROI = NormalizeRate(DaysPerYear, days, R.NonNormIRR);
        if (!converged) {
            // A day count of -1 marks a search that did not converge.
            R.ROIdays = -1;
            R.PeriodROI = R.AnnualROI = RoiNotAvailable;
        } else {
            R.PeriodROI = RoiOffMarker(R.PeriodROI);
            R.AnnualROI = RoiOffMarker(R.AnnualROI);
        }
    }

    R.PeriodROI = RoundRoiValue(R.PeriodROI);
    R.AnnualROI = RoundRoiValue(R.AnnualROI);
    R.TWPeriodROI = RoundRoiValue(R.TWPeriodROI);
    R.TWAnnualROI = RoundRoiValue(R.TWAnnualROI);
    if (AIMRannualize) {
        ApplyAIMRAnnualizing(R.PeriodROI, R.AnnualROI, DaysPerYear, days);
        ApplyAIMRAnnualizing(R.TWPeriodROI, R.TWAnnualROI, DaysPerYear, days);
    } else if (Under1Yrize && days <= DaysPerYear) {
        // A period of a year or less keeps its own return: 3 percent over 90 days is shown as 3,
        // not projected to a year.
        R.AnnualROI = R.PeriodROI;
        R.TWAnnualROI = R.TWPeriodROI;
    }
}

// Runs the calculation twice on one trimmed list, first for the window ending at EndDate and then
// from the chart's base date. An empty list leaves Out untouched.
void TCalcsROIcalc::ComputeChartRois(const TCFlist& CFlist, std::string_view iBetaIdxSymb, bool DoBetaCalc,
                                     TDateTime ChartBaseDate, TDateTime EndDate, int PrdDays, TChartROIs& Out,
                                     bool AIMRAnnualize, bool Under1Yrize) {
    if (CFlist.Count() == 0) return;
    const TDateTime closeDate = DateOf(EndDate);
    Out.CurBetaIdx12MonROI = Out.CumBetaIdxROI = 0;
    TDateTime start = closeDate;
    // 365 and 30 stand for twelve months and one month of the calendar; other values are taken as
    // plain days.
    if (PrdDays == 365 || PrdDays == 30) {
        for (int m = PrdDays == 365 ? 12 : 1; m > 0; --m) start = DecMonthsKeepMonthEnd(1, start);
    } else {
        start = closeDate - PrdDays;
    }
    ByteSet calcSet{1};
    if (DoBetaCalc) calcSet.Include(2);
    WorkList work(CFlist);
    // Trimmed before the start is chosen, so the window cannot begin ahead of the first entry that
    // remains.
    work.Trim(true);
    if (work.List().Count() > 0) start = std::max(start, work.List()[0].Date);

    TROIResults r;
    CalcROIsOnList(work, iBetaIdxSymb, 4, calcSet, DoBetaCalc, start, closeDate, r, AIMRAnnualize, Under1Yrize, true);
    Out.PrdTWROI = r.TWPeriodROI;
    // Copied now, because the second run overwrites these fields.
    if (DoBetaCalc) {
        Out.CurAlpha = fAlpha;
        Out.CurBeta = fBeta;
        Out.CurSigma = fSigma;
        Out.CurBetaIdx12MonROI = fBetaIdx12MonROI;
    }
    Out.CumTWROI = Out.CumBetaIdxROI = 0;
    if (closeDate > ChartBaseDate) {
        // The cumulative figure is a period return, so annualizing is switched off.
        CalcROIsOnList(work, iBetaIdxSymb, 4, ByteSet{1, 2}, DoBetaCalc, ChartBaseDate, closeDate, r, false,
                       Under1Yrize, true);
        Out.CumTWROI = r.TWPeriodROI;
        Out.CumBetaIdxROI = fCumBetaIdxROI;
    }
}

// Estimates a compound rate from two values alone, with no flows between them: 100 growing to 121
// over 730 days with NormDays 365 is two periods, giving 10 percent. Values that are not positive,
// or an end date not after the start, give 0.
double TCalcsROIcalc::QuickIrr(TDateTime InitDate, TDateTime EndDate, double InitVal, double EndVal,
                               double NormDays) {
    if (!(InitVal > 0 && EndVal > 0)) return 0;
    const double periods = (EndDate - InitDate) / std::max(NormDays, 1.0);
    if (!(periods > 0)) return 0;
    const double ratio = EndVal / InitVal;
    // An end value at or below one percent of the start is reported as a total loss.
    if (ratio <= 0.01) return -100;
    const double g = std::log(ratio) / periods;
    // Growth too steep for a sensible exponent, such as a huge gain within a fraction of a period,
    // gives 0.
    if (!(std::fabs(g) < 48.75)) return 0;
    return RoundVariantTo((SafeExp(g) - 1) * 100, 4);
}

}  // namespace qv
