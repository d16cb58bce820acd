// Risk statistics of the return calculator's interval series: sigma, the regression on the benchmark,
// Sharpe and Treynor ratios, their text, and the rolling monthly statistics kept per investment and date.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "calcs/fsv_ROIcalc.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_Types.h"

namespace qv {

namespace roistats_detail {

constexpr double kStatOutlier = 1e7;
constexpr std::size_t kStatIdChars = 22;

// The index entries' previous business days, worked out once each as the pairing reaches them.
class IndexBusinessDays {
public:
    // NaN marks an entry whose business day is not worked out yet, since no real date compares as
    // NaN. The slots are sized from the list once, so the list must not grow while this object is
    // in use.
    explicit IndexBusinessDays(const TDatedFloatList& l)
        : list_(l), days_(static_cast<std::size_t>(l.Count()), std::numeric_limits<double>::quiet_NaN()) {}
    // Takes an index position without a range check; the caller keeps it between 0 and Count() -
    // 1.
    TDateTime operator()(int i) {
        double& d = days_[static_cast<std::size_t>(i)];
        if (std::isnan(d)) d = PrevBusinessDay(list_[i].Date);
        return d;
    }

private:
    // Held by reference, so the list has to outlive this object and keep its dates, or the cached
    // days no longer fit the entries.
    const TDatedFloatList& list_;
    std::vector<double> days_;
};

// The index entry for an investment date: from the cursor on, up to the second-last entry, the one
// dated the same day, else the first on the same previous business day; the cursor moves to it. -1
// when none. (A weekend valuation pairs with the index's Friday unless the index has the day itself.)
int MatchIndexDate(const TDatedFloatList& IdxList, int& Cursor, TDateTime Date, IndexBusinessDays& busDays) {
    // With fewer than two entries this is negative, both loops are skipped and the result is -1.
    const int last = IdxList.Count() - 2;
    // The same-day search runs first so that an exact date wins over an earlier entry that merely
    // shares the business day. It relies on ascending dates to stop early.
    for (int j = Cursor; j <= last && IdxList[j].Date <= Date; ++j)
        if (IdxList[j].Date == Date) {
            // The cursor rests on the matched entry, not behind it, so a following investment date
            // can pair with the same index entry again.
            Cursor = j;
            return j;
        }
    const TDateTime busDay = PrevBusinessDay(Date);
    int sameBusDay = -1;
    // The first hit is kept and later ones on the same business day are passed over. The scan
    // stops once both the date and its business day lie beyond the ones sought.
    for (int j = Cursor; j <= last; ++j) {
        const TDateTime d = IdxList[j].Date;
        const TDateTime bd = busDays(j);
        if (bd == busDay && sameBusDay < 0) sameBusDay = j;
        // Both dates only grow from here.
        if (d > Date && bd > busDay) break;
    }
    // Without a match the cursor stays where it was, so one unmatched date does not cost the later
    // dates their candidates.
    if (sameBusDay >= 0) Cursor = sameBusDay;
    return sameBusDay;
}

// Fixed point with 3 significant digits: 1 decimal from 10 up, else 2.
int StatDecimals(double v) { return v >= 10 ? 1 : 2; }
// The decimals can be given apart from the value, which lets GetROIstats print a square with the
// decimals chosen for its root.
std::string StatText(double v, int decimals) { return FloatToStrF(v, ffFixed, 3, decimals); }
std::string StatText(double v) { return StatText(v, StatDecimals(v)); }

// Annualised from the span of the monthly entries; a figure that is not available stays so.
double StatAnnualised(double v, double span) {
    // Has to come first: scaling the marker would turn it into an ordinary-looking figure that
    // later comparisons with RoiNotAvailable miss.
    if (v == RoiNotAvailable) return v;
    return std::sqrt(365 / span) * NormalizeRate(365, span, v);
}

}  // namespace roistats_detail

using namespace roistats_detail;

// Scans in list order, so the result is the earliest such date only while the list is sorted by
// date.
bool FindFirstOnOrAfter(const TDatedFloatList& List, int& Index, TDateTime Date) {
    for (int i = 0; i < List.Count(); ++i)
        if (List[i].Date >= Date) {
            Index = i;
            return true;
        }
    Index = -1;
    return false;
}

double GetSigmaForDataList(const TDatedFloatList& List, TDateTime FirstDate, TDateTime LastDate) {
    double product = 1;
    int i = 0;
    // Entries without days cover no interval and are left out. Returns of 10 and -5 percent give
    // 1.10 * 0.95 = 1.045, handed on as 4.5 percent; a range without entries gives 0.
    if (FindFirstOnOrAfter(List, i, FirstDate))
        for (; i < List.Count() && List[i].Date <= LastDate; ++i)
            if (List[i].Days > 0) product *= 1 + List[i].PrdValue / 100;
    const double days = std::trunc(LastDate - FirstDate);
    return days > 0 ? NormalizeRate(kDaysPerMonth, days, (product - 1) * 100) : (product - 1) * 100;
}

bool GetSigmaForPeriod(const TDatedFloatList& List, double& Sigma, TDateTime& FirstDate, TDateTime BaseDate,
                       TDateTime CloseDate, TDateTime& LastDate, int& Count, double& Mean, double Days,
                       bool NormStats) {
    Sigma = RoiNotAvailable;
    FirstDate = LastDate = 0;
    Count = 0;
    Mean = 0;
    int i0 = 0, i1 = 0;
    // The list must reach CloseDate: if its last entry is earlier, the call fails with the outputs
    // as reset above. LastDate may fall after CloseDate: with entries on 31 December and 31
    // January, a close of 15 January yields 31 January.
    if (!FindFirstOnOrAfter(List, i0, BaseDate) || !FindFirstOnOrAfter(List, i1, CloseDate)) return false;
    FirstDate = List[i0].Date;
    LastDate = List[i1].Date;
    Count = i1 - i0;
    const double m = GetSigmaForDataList(List, FirstDate, LastDate);
    if (Days == 0) Days = std::trunc(LastDate - FirstDate);

    double sum = 0;
    int used = 0;
    int meanDays = -1;
    double meanForDays = 0;
    for (int i = i0; i < List.Count() && List[i].Date <= LastDate; ++i) {
        const TDatedFloat& e = List[i];
        if (e.Days <= 0) continue;
        // The monthly mean is converted to the length of each interval, and again only when the
        // length changes. The initial -1 matches no interval, because entries without positive
        // days are skipped before.
        if (e.Days != meanDays) {
            meanDays = e.Days;
            meanForDays = NormalizeRate(e.Days, kDaysPerMonth, m);
        }
        const double dev = (NormStats ? e.MonthlyValue : e.PrdValue) - meanForDays;
        // Written as a negated "less than" so that a NaN deviation is dropped along with the
        // outliers; one NaN would spoil the whole sum.
        if (!(std::fabs(dev) < kStatOutlier)) continue;
        sum += NormStats ? dev * dev * e.NormFactor : dev * dev;
        ++used;
    }
    Mean = m;
    bool computed = false;
    // Counts the intervals actually summed, not Count, so dropped outliers can push a series below
    // the minimum. The divisor is the full number: six deviations of 2 percent sum to 24, 24 / 6 =
    // 4, and Sigma is 2.
    if (used >= 6 && sum >= 0) {
        Sigma = std::sqrt(sum / used);
        computed = true;
    }
    // Deviations grow with the square root of time. A monthly 2 percent taken to 365 days is
    // multiplied by the root of 365 / 30.4375, about 3.46, and becomes about 6.9.
    if (NormStats && Days > 0 && Sigma >= 0) Sigma *= std::sqrt(Days / kDaysPerMonth);
    return computed;
}

// Works in stages: sigma of the investment alone, pairing by date, means, slope and intercept,
// then correlation. Each early return leaves the figures of the later stages at RoiNotAvailable,
// so Sigma can be present without Beta.
void CalcRegressionStats(const TDatedFloatList& IdxList, const TDatedFloatList& PfList, double& IdxMean,
                         bool NormStats, TDateTime CloseDate, TDateTime BaseDate, double Days, double& Correlation,
                         double& Sigma, double& Beta, double& Alpha, double& PfMean) {
    IdxMean = PfMean = 0;
    Alpha = Beta = Sigma = Correlation = RoiNotAvailable;
    // The time of day is cut off so that entries dated at midnight still count on the boundary
    // days.
    CloseDate = DateOf(CloseDate);
    BaseDate = DateOf(BaseDate);
    const int n = PfList.Count();
    if (n < 2) return;
    // A date of zero or less stands for the matching end of the investment list.
    if (BaseDate <= 0) BaseDate = PfList[0].Date;
    if (CloseDate <= 0) CloseDate = PfList[n - 1].Date;

    int p0 = 0;
    if (!FindFirstOnOrAfter(PfList, p0, BaseDate)) return;
    {
        TDateTime first = 0, last = 0;
        int count = 0;
        double mean = 0;
        // The return value is not needed, as Sigma itself stays RoiNotAvailable when there are too
        // few intervals.
        GetSigmaForPeriod(PfList, Sigma, first, BaseDate, CloseDate, last, count, mean, Days, NormStats);
    }
    int cursor = 0;
    if (!FindFirstOnOrAfter(IdxList, cursor, BaseDate)) return;

    struct Pair {
        const TDatedFloat* pf;
        const TDatedFloat* idx;
    };
    // The pairs point into both lists, which must stay unchanged until the last loop is done.
    std::vector<Pair> pairs;
    IndexBusinessDays busDays(IdxList);
    // One cursor and one business-day cache serve the whole loop, which works because the
    // investment dates ascend.
    for (int i = p0; i < n && PfList[i].Date <= CloseDate; ++i) {
        const int j = MatchIndexDate(IdxList, cursor, PfList[i].Date, busDays);
        if (j >= 0) pairs.push_back({&PfList[i], &IdxList[j]});
    }
    auto value = [NormStats](const TDatedFloat& e) { return NormStats ? e.MonthlyValue : e.PrdValue; };
    auto weight = [NormStats](const Pair& p) { return NormStats ? p.pf->NormFactor : 1.0; };

    double weightTotal = 0;
    for (const Pair& p : pairs) {
        PfMean += value(*p.pf) * weight(p);
        IdxMean += value(*p.idx) * weight(p);
        weightTotal += p.pf->Days;
    }
    if (weightTotal > 0 && !pairs.empty()) {
        PfMean /= static_cast<double>(pairs.size());
        IdxMean /= static_cast<double>(pairs.size());
    }

    double sxy = 0, sxx = 0;
    int used = 0;
    for (const Pair& p : pairs) {
        const double y = value(*p.pf) - PfMean;
        const double x = value(*p.idx) - IdxMean;
        // Skips the pair if either side is an outlier or NaN, so both sums cover the same pairs.
        if (!(std::fabs(y) < kStatOutlier) || !(std::fabs(x) < kStatOutlier)) continue;
        sxy += y * x * weight(p);
        sxx += x * x * weight(p);
        ++used;
    }
    if (used < 9) return;
    // Without a slope there is neither an intercept nor a fit to correlate.
    if (!(sxx > 1e-6 && sxy < 1e17 && sxy != 0)) return;
    // Least squares: sxy 12 and sxx 10 give a Beta of 1.2; with means of 1.0 and 0.5 Alpha is 1.0
    // - 1.2 * 0.5 = 0.4.
    Beta = sxy / sxx;
    Alpha = PfMean - Beta * IdxMean;

    double ssf = 0, ssy = 0;
    for (const Pair& p : pairs) {
        const double y = value(*p.pf) - PfMean;
        const double f = Beta * value(*p.idx) + Alpha - PfMean;
        if (!(y < kStatOutlier) || !(f < kStatOutlier)) continue;
        ssf += f * f * weight(p);
        ssy += y * y * weight(p);
    }
    // The root of explained over total variation: 8.1 / 10 gives 0.9. It carries no sign, so a
    // falling relation shows only in a negative Beta.
    if (ssy > 1e-7 && ssf < 1e17) Correlation = std::sqrt(std::fabs(ssf / ssy));
    // Under NormStats the regression ran on monthly values, so Alpha is per month until it is
    // converted to Days here.
    if (NormStats && Days > 0 && weightTotal > 2 && Alpha >= -100) Alpha = NormalizeRate(Days, kDaysPerMonth, Alpha);
}

void TCalcsROIcalc::CalcStatistics(TDateTime BaseDate, TDateTime CloseDate, double Days, double TWPeriodROI,
                                   double TWAnnualROI, bool NormStats) {
    if (cDebugLevel > 0) DebugTrace("  Performing BetaCalc");
    double chain = 1;
    // An entry's date ends its interval, so the one on BaseDate belongs to the time before and is
    // left out, while the one on CloseDate counts. Without index entries the result is 0.
    for (int i = 0; i < IdxROIList.Count(); ++i) {
        const TDatedFloat& e = IdxROIList[i];
        if (e.Date <= CloseDate && e.Date > BaseDate) chain *= 1 + e.PrdValue / 100;
    }
    fCumBetaIdxROI = fBetaIdx12MonROI = (chain - 1) * 100;

    // Caps the period at one year, so sigma and alpha of longer periods are stated per year.
    const double d = std::min(Days, DaysPerYear);
    double idxMean = 0, pfMean = 0;
    CalcRegressionStats(IdxROIList, ROIList, idxMean, NormStats, CloseDate, BaseDate, d, fCorrelation, fSigma, fBeta,
                        fAlpha, pfMean);
    // A near-zero sigma would blow up the ratio, so fSharpe then keeps its earlier value. From a
    // year up annual figures are used: (11 - 1) / 5 = 2. Below that the period return is set
    // against the risk-free rate scaled to the same days.
    if (fSigma > 0.01)
        fSharpe = d >= DaysPerYear ? (TWAnnualROI - RiskFreeRate) / fSigma
                                   : (TWPeriodROI - NormalizeRate(d, DaysPerYear, RiskFreeRate)) / fSigma;
    if (std::fabs(fBeta) > 0.01) fTreynor = (TWAnnualROI - RiskFreeRate) / fBeta;
}

std::string TCalcsROIcalc::GetROIstats(std::string_view SpecStr) {
    // Every name is followed by a comma, the last one too, so "s," cannot match inside "sr,".
    std::string spec = LowerCase(SpecStr);
    // Turns "(s,b)" into "(s,b,)" so the last short name is found too. Without a closing bracket
    // nothing is added, and a last name is then found only in its long form.
    if (const std::size_t close = spec.find(')'); close != std::string::npos) spec.insert(close, ",");
    auto names = [&spec](std::string_view shortName, std::string_view longName) {
        return spec.find(shortName) != std::string::npos || spec.find(longName) != std::string::npos;
    };
    // The figures come out in this fixed order, whatever order the specification names them in,
    // each followed by a blank.
    std::string out;
    if (names("a,", "alpha")) out += StatText(fAlpha) + "% ";
    if (names("b,", "beta")) out += StatText(fBeta) + " ";
    // Shown squared, but with the decimals of the unsquared figure: 0.9 prints as 0.81.
    if (names("c,", "correl")) out += StatText(fCorrelation * fCorrelation, StatDecimals(fCorrelation)) + " ";
    if (names("s,", "sigma")) out += StatText(fSigma) + "% ";
    if (names("sr,", "sharpe")) out += StatText(fSharpe) + " ";
    if (names("t,", "treynor")) out += StatText(fTreynor) + " ";
    return out;
}

void TCalcsROIcalc::AddRollingSigmaROIs(const TDatedFloatList* PfROIlist, const TDatedFloatList* BMRoiList) {
    // If either list is missing, both monthly series stay as they were.
    if (!PfROIlist || !BMRoiList) return;
    if (!SigmaPfROIList) SigmaPfROIList = std::make_unique<TDatedFloatList>("investment");
    if (!SigmaBMROIList) SigmaBMROIList = std::make_unique<TDatedFloatList>("index");
    auto monthly = [](const TDatedFloatList& src, TDatedFloatList& target) {
        target.Clear();
        TDatedFloat acc;
        bool folded = false;
        for (int i = 0; i < src.Count(); ++i) {
            const TDatedFloat& e = src[i];
            // Entries without days add no return and are skipped, except while the target is still
            // empty, so that the list's opening entry can start the series.
            if (e.Days >= 1 || target.Count() == 0) {
                acc.Cumulate(e);
                folded = true;
            }
            const bool lastEntry = i + 1 == src.Count();
            const bool monthChanges = !lastEntry && (YearOf(src[i + 1].Date) != YearOf(acc.Date) ||
                                                     MonthOf(src[i + 1].Date) != MonthOf(acc.Date));
            // A month is closed at its calendar end, before an entry of another month, or at the
            // end of the list, so a last incomplete month is stored too. With entries on 15
            // January, 31 January and 10 February, the first two fold into one and the third
            // stands alone.
            if (folded && (IsMonthEnd(acc.Date) || monthChanges || lastEntry)) {
                target.AddDtdFloatToList(acc);
                acc.Reset();
                folded = false;
            }
        }
    };
    monthly(*PfROIlist, *SigmaPfROIList);
    monthly(*BMRoiList, *SigmaBMROIList);
}

// Works on the interval lists as they stand, so ROIList and IdxROIList must be filled for this
// investment first. The monthly series are rebuilt from them on each call.
void TCalcsROIcalc::AddRollingSigmaForDate(TDateTime EndDate, int PeriodMons, std::string_view IdStr,
                                           bool DoRegression) {
    if (!RollingSigmaList) RollingSigmaList = std::make_unique<TQVStrObjList>();
    TDateTime startDate = DecMonthsKeepMonthEnd(PeriodMons, EndDate);
    AddRollingSigmaROIs(&ROIList, &IdxROIList);
    // A history shorter than the period is measured from its first monthly entry instead.
    if (SigmaPfROIList->Count() > 0 && startDate < (*SigmaPfROIList)[0].Date) startDate = (*SigmaPfROIList)[0].Date;

    struct Series {
        double sigma = RoiNotAvailable;
        TDateTime first = 0, last = 0;
        int count = 0;
        double mean = 0;
    } pf, bm;
    if (ROIList.Count() > 0)
        GetSigmaForPeriod(*SigmaPfROIList, pf.sigma, pf.first, startDate, EndDate, pf.last, pf.count, pf.mean, 0,
                          true);
    if (IdxROIList.Count() > 0)
        GetSigmaForPeriod(*SigmaBMROIList, bm.sigma, bm.first, startDate, EndDate, bm.last, bm.count, bm.mean, 0,
                          true);
    double correlation = RoiNotAvailable, beta = RoiNotAvailable, alpha = RoiNotAvailable;
    if (DoRegression) {
        double idxMean = 0, pfMean = 0, sigma = 0;
        // Only beta, alpha and correlation are used from this run; the stored sigma is the one
        // from GetSigmaForPeriod above.
        CalcRegressionStats(*SigmaBMROIList, *SigmaPfROIList, idxMean, true, EndDate, startDate, DaysPerYear,
                            correlation, sigma, beta, alpha, pfMean);
    }
    // Without an interval nothing is stored for this date.
    if (pf.count <= 0) return;

    auto obj = std::make_unique<TSigmaObj>();
    obj->PrdStartDate = pf.first;
    obj->PrdEndDate = pf.last;
    const double span = pf.last - pf.first;
    // StatAnnualised divides by the span, so the figures are filled in only when it is positive;
    // otherwise the object carries just its two dates.
    if (span > 0) {
        obj->PfSymbol = Utf8Truncate(IdStr, kStatIdChars);
        obj->PfDataCt = pf.count;
        obj->PfMeanROI = pf.mean;
        obj->pPfSigma = pf.sigma;
        obj->aPfSigma = StatAnnualised(pf.sigma, span);
        obj->BMSymbol = Utf8Truncate(BetaIdxSymb, kStatIdChars);
        obj->BMdataCt = bm.count;
        obj->BMmeanROI = bm.mean;
        obj->pBMSigma = bm.sigma;
        obj->aBMSigma = StatAnnualised(bm.sigma, span);
        if (DoRegression) {
            obj->aPFAlpha = StatAnnualised(alpha, span);
            // A ratio without a time unit, hence not annualised.
            obj->aPFBeta = beta;
            obj->aPFRsqrd = correlation == RoiNotAvailable ? correlation : correlation * correlation;
        }
    }
    // The key holds the full IdStr, not the shortened PfSymbol, and GetRollingSigmas must build it
    // in exactly the same form. The unique_ptr gives up the object here.
    RollingSigmaList->AddObject(DateToSerialStr(EndDate) + "=" + std::string(IdStr), obj.release());
}

// Finds the entry by date and id alone; null means that none was stored under that key.
const TSigmaObj* TCalcsROIcalc::GetRollingSigmas(std::string_view IdStr, TDateTime EndDate, int) const {
    if (!RollingSigmaList) return nullptr;
    const int i = RollingSigmaList->IndexOf(DateToSerialStr(EndDate) + "=" + std::string(IdStr));
    return i < 0 ? nullptr : RollingSigmaList->ObjectAs<TSigmaObj>(i);
}

}  // namespace qv
