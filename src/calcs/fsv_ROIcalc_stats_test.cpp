// The risk statistics without a database: sigma of an interval series, the regression on a benchmark
// with its date pairing, Sharpe and Treynor inside a return calculation, their text, and the rolling
// monthly statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "calcs/fsv_ROIcalc.h"
#include "finops/CalcsIntf.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/RestoreOnExit.h"

namespace qv::roistats_test {
namespace {

const TDateTime kDay0 = EncodeDate(2021, 1, 4);  // a Monday

// An interval whose monthly rate follows from its period rate, as the solver's results do.
void Add(TDatedFloatList& l, TDateTime date, int days, double prd) {
    // The third argument is a rate per 7 days, the form in which SolveIRR returns its result; the
    // list's MonthlyValue is later read back as a rate over 30.4375 days.
    l.AddToList(date, days, NormalizeRate(7, days, prd), prd);
}

// n days from kDay0, only Monday to Friday unless every day is asked for.
std::vector<TDateTime> Days(int n, bool everyDay) {
    std::vector<TDateTime> out;
    // The loop counts accepted dates, not days passed. DayOfWeek gives 1 for Sunday and 7 for
    // Saturday, so ten weekdays from Monday 4 January end on Friday 15 January.
    for (TDateTime d = kDay0; static_cast<int>(out.size()) < n; d += 1)
        if (everyDay || (DayOfWeek(d) != 1 && DayOfWeek(d) != 7)) out.push_back(d);
    return out;
}

// A price series (a valuation a day) that moves by the given daily returns in percent.
TCFlist Prices(const std::vector<TDateTime>& days, const std::vector<double>& returns, double start = 1000) {
    TCFlist l;
    double price = start;
    for (std::size_t i = 0; i < days.size(); ++i) {
        // The first day keeps the start price and the returns repeat in a cycle: with four
        // returns, days 1 and 5 both use the first. The list must not be empty once there are two
        // days, because its size is the divisor. The running price stays a double, so Currency
        // rounding does not build up from day to day.
        if (i > 0) price *= 1 + returns[(i - 1) % returns.size()] / 100;
        l.AddtoCFList(days[i], Currency::FromDouble(price), {}, {}, {}, {}, {}, 0, kCFsrcValuation);
    }
    return l;
}

// Trace lines at debug level 1 while it lives.
struct TraceCapture {
    TraceCapture() : level(cDebugLevel.exchange(1)) {
        // The sink holds this object's address, which is why copying is deleted below. The lines
        // member is already constructed when the constructor body runs, so the sink can append at
        // once.
        SetDebugTraceSink([this](const std::string& line) { lines.push_back(line); });
    }
    // The sink has to go before the vector it writes to is destroyed. It is cleared, not put back
    // to an earlier one, so captures must not be nested.
    ~TraceCapture() {
        SetDebugTraceSink(nullptr);
        cDebugLevel = level;
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;
    int level;
    std::vector<std::string> lines;
};

}  // namespace

TEST(ROIstatsSigma, DeviationFromTheGeometricMeanOfSixOrMoreIntervals) {
    // Five intervals lie just below the minimum for a sigma and six just on it.
    for (int k : {5, 6, 9}) {
        TDatedFloatList l("investment");
        // This zero-day entry marks where the series starts; it is not counted as an interval, so
        // count comes out as k.
        l.AddToList(kDay0, 0, 0, 0);
        double growth = 1;
        std::vector<double> rates;
        for (int i = 1; i <= k; ++i) {
            rates.push_back(i % 2 ? 2.0 : -1.0);
            growth *= 1 + rates.back() / 100;
            Add(l, kDay0 + 30 * i, 30, rates.back());
        }
        double sigma = 0, mean = 0;
        TDateTime first = 0, last = 0;
        int count = 0;
        const bool ok = GetSigmaForPeriod(l, sigma, first, kDay0, kDay0 + 30 * k, last, count, mean, 0, false);
        EXPECT_EQ(count, k);
        EXPECT_EQ(first, kDay0);
        EXPECT_EQ(last, kDay0 + 30 * k);
        // The mean is the whole growth over 30 x k days re-expressed per 30.4375 days. It is
        // checked before the split on k because it is filled in even when there are too few
        // intervals for a sigma.
        EXPECT_NEAR(mean, NormalizeRate(30.4375, 30.0 * k, (growth - 1) * 100), 1e-9);
        if (k < 6) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(sigma, RoiNotAvailable);
            continue;
        }
        // For k = 6 the growth is (1.02 x 0.99)^3 = 1.02969, so g is about 0.489. The deviations
        // are about 1.511 and -1.489, which gives a sigma of about 1.50. The sum is divided by k,
        // not k - 1.
        const double g = (std::pow(growth, 1.0 / k) - 1) * 100;
        double sum = 0;
        for (double r : rates) sum += (r - g) * (r - g);
        EXPECT_TRUE(ok);
        EXPECT_NEAR(sigma, std::sqrt(sum / k), 1e-9) << k;

        // Normalised statistics are scaled to the days asked for.
        double month = 0, quarter = 0;
        GetSigmaForPeriod(l, month, first, kDay0, kDay0 + 30 * k, last, count, mean, 30.4375, true);
        GetSigmaForPeriod(l, quarter, first, kDay0, kDay0 + 30 * k, last, count, mean, 3 * 30.4375, true);
        // Deviation grows with the square root of time, so three times the days gives sqrt(3)
        // times the sigma. Taking the ratio leaves the size of sigma itself out of the check.
        EXPECT_NEAR(quarter / month, std::sqrt(3.0), 1e-12);
    }

    // No entry on or after the close date: nothing.
    TDatedFloatList l("investment");
    Add(l, kDay0, 1, 1);
    double sigma = 0, mean = 0;
    TDateTime first = 0, last = 0;
    int count = 0;
    EXPECT_FALSE(GetSigmaForPeriod(l, sigma, first, kDay0, kDay0 + 1, last, count, mean, 0, false));
    EXPECT_EQ(sigma, RoiNotAvailable);
}

// The investment moves by 2 x the index + 0.1 on every paired day.
TEST(ROIstatsRegression, PairsByDateWithoutTheIndexsLastEntry) {
    struct Case {
        const char* what;
        int entries;
        bool everyDay;
        bool saturday;  // the investment's Fridays are Saturdays
        bool flatIndex;
        bool regression;
    } cases[] = {
        {"ten days give nine pairs", 10, false, false, false, true},
        {"nine days give eight", 9, false, false, false, false},
        {"a Saturday pairs with the Friday", 10, false, true, false, true},
        {"a weekend day pairs with the index's own", 12, true, false, false, true},
        {"a flat index has no slope", 10, false, false, true, false},
    };
    for (const Case& k : cases) {
        const std::vector<TDateTime> days = Days(k.entries, k.everyDay);
        TDatedFloatList idx("index"), pf("investment");
        for (int i = 0; i < k.entries; ++i) {
            // The varying series starts -0.7, 0.4, 1.5, -0.4, so the investment gets -1.3, 0.9,
            // 3.1, -0.7. These points lie exactly on one line, hence the slope 2, intercept 0.1
            // and correlation 1 expected below.
            const double x = k.flatIndex ? 0.5 : (i % 3) - 0.7 + 0.1 * i;
            Add(idx, days[i], 1, x);
            // DayOfWeek 6 is Friday. Just the investment's date moves; the index keeps its Friday,
            // so the pairing has to look back a day.
            const TDateTime pfDay = k.saturday && DayOfWeek(days[i]) == 6 ? days[i] + 1 : days[i];
            Add(pf, pfDay, 1, 2 * x + 0.1);
        }
        double idxMean = 0, pfMean = 0, corr = 0, sigma = 0, beta = 0, alpha = 0;
        CalcRegressionStats(idx, pf, idxMean, false, 0, 0, 0, corr, sigma, beta, alpha, pfMean);
        // Sigma needs no regression, so it is expected with eight pairs and with a flat index too.
        EXPECT_NE(sigma, RoiNotAvailable) << k.what;
        if (!k.regression) {
            EXPECT_EQ(beta, RoiNotAvailable) << k.what;
            EXPECT_EQ(alpha, RoiNotAvailable) << k.what;
            EXPECT_EQ(corr, RoiNotAvailable) << k.what;
            continue;
        }
        EXPECT_NEAR(beta, 2, 1e-9) << k.what;
        EXPECT_NEAR(alpha, 0.1, 1e-9) << k.what;
        EXPECT_NEAR(corr, 1, 1e-9) << k.what;
        // This holds if both means are taken over the same pairs; an extra entry in one of them
        // would shift it.
        EXPECT_NEAR(pfMean, 2 * idxMean + 0.1, 1e-9) << k.what;
    }
}

TEST(ROIstatsInReturns, SharpeTreynorAndTheChainedIndexReturn) {
    const std::vector<TDateTime> days = Days(30, true);
    const TDateTime close = days.back();
    const double rf = 2;
    // Thirty consecutive dates span 29 days, and the risk-free rate is scaled to that length for
    // Sharpe.
    const double d = close - kDay0;
    struct Case {
        const char* what;
        std::vector<double> pf, index;
        bool sharpe, treynor;
    } cases[] = {
        {"both", {1.5, -1.0, 0.5, -0.8}, {1.0, -0.4, 0.3, -0.5}, true, true},
        {"no deviation, no Sharpe", {0.2}, {1.0, -0.4, 0.3, -0.5}, false, false},
        {"an unrelated index, no Treynor", {1.0, -1.0}, {1.0, 1.0, -1.0, -1.0}, true, false},
    };
    TraceCapture trace;
    for (const Case& k : cases) {
        trace.lines.clear();
        TCalcsROIcalc c(nullptr, rf, 365);
        c.BetaIdxSymb = "IDX";
        c.BetaIdxCFlist = std::make_unique<TCFlist>(Prices(days, k.index, 200));
        TROIResults r;
        c.CalculateROIs(Prices(days, k.pf), "idx", 4, ByteSet{0, 1, 2, 3}, true, 0, 0, r, false, false, false);
        // One trace line per calculation shows that the beta step ran once; the lines are cleared
        // at the start of each case.
        ASSERT_EQ(trace.lines.size(), 1u) << k.what;
        EXPECT_NE(trace.lines[0].find("--   Performing BetaCalc"), std::string::npos) << trace.lines[0];
        EXPECT_NEAR(c.fCumBetaIdxROI, ((*c.BetaIdxCFlist)[29].CFAmt / 200 - 1) * 100, 1e-6) << k.what;
        EXPECT_EQ(c.fBetaIdx12MonROI, c.fCumBetaIdxROI) << k.what;
        if (k.sharpe) {
            ASSERT_GT(c.fSigma, 0.01) << k.what;
            // Sharpe sets the period return against the risk-free rate for the same days: 2 % a
            // year is about 0.157 % over 29 days. Treynor below uses annual figures, so there the
            // rate goes in unscaled.
            EXPECT_NEAR(c.fSharpe, (r.TWPeriodROI - NormalizeRate(d, 365, rf)) / c.fSigma, 1e-4) << k.what;
        } else {
            // A sigma of 0.01 or less counts as no deviation. Prices rounded to Currency can leave
            // a tiny remainder even when the daily return is constant.
            EXPECT_LE(c.fSigma, 0.01) << k.what;
            EXPECT_EQ(c.fSharpe, RoiNotAvailable) << k.what;
        }
        if (k.treynor) {
            EXPECT_NEAR(c.fTreynor, (r.TWAnnualROI - rf) / c.fBeta, 1e-4) << k.what;
        } else {
            // Against index returns of 1, 1, -1, -1 the investment's 1, -1, 1, -1 give products
            // that cancel, so beta is close to zero and cannot serve as a divisor.
            EXPECT_LE(std::fabs(c.fBeta), 0.01) << k.what;
            EXPECT_EQ(c.fTreynor, RoiNotAvailable) << k.what;
        }
    }
}

TEST(ROIstatsText, NamedStatisticsInTheProgramsNumberFormat) {
    TCalcsROIcalc c(nullptr, 0, 365);
    c.fAlpha = 12.345;
    c.fBeta = 1.5;
    c.fCorrelation = 0.95;
    c.fSigma = 3.14159;
    c.fSharpe = 0.456;
    c.fTreynor = 25.26;
    struct Case {
        const char* spec;
        const char* text;
    } cases[] = {
        {"(a,s)", "12.3% 3.14% "},
        {"Statistics (a,b,c,s,sr,t)", "12.3% 1.50 0.90 3.14% 0.46 25.3 "},
        {"(SR)", "0.46 "},  // "s" is not named by "sr"
        {"Sigma and Treynor", "3.14% 25.3 "},
        {"(x)", ""},
    };
    for (const Case& k : cases) EXPECT_EQ(c.GetROIstats(k.spec), k.text) << k.spec;

    // R squared takes the decimals of the correlation.
    c.fCorrelation = 3.6;
    // 3.6 squared is 12.96; rounded to the one decimal of 3.6 it becomes 13.0, then it is printed
    // with two places. Likewise 0.95 gives 0.9025 and prints as 0.90 above.
    EXPECT_EQ(c.GetROIstats("(c)"), "13.00 ");

    // The format settings belong to the whole process, so they must be restored on leaving, or
    // later tests would print decimal commas.
    RestoreOnExit<FormatSettings> keep(MutableProcessFormatSettings());
    MutableProcessFormatSettings().DecimalSeparator = ',';
    EXPECT_EQ(c.GetROIstats("(a,s)"), "12,3% 3,14% ");
}

TEST(ROIstatsRolling, MonthlySeriesAndEntriesKeptByDateAndId) {
    TCalcsROIcalc c(nullptr, 0, 365);
    c.BetaIdxSymb = "IDX";
    // Two years of daily intervals: the investment alternates, the index follows at half the size.
    c.ROIList.AddToList(kDay0, 0, 0, 0);
    c.IdxROIList.AddToList(kDay0, 0, 0, 0);
    int i = 0;
    for (TDateTime d = kDay0 + 1; d <= EncodeDate(2022, 12, 31); d += 1, ++i) {
        // The test for 5 comes first, so i = 35 gives 0.4 and not -0.6. The other days cycle
        // through 0, 0.05 and 0.1.
        const double r = i % 5 == 0 ? 0.4 : (i % 7 == 0 ? -0.6 : 0.05 * (i % 3));
        Add(c.ROIList, d, 1, r);
        Add(c.IdxROIList, d, 1, r / 2 + 0.01);
    }

    const TDateTime end = EncodeDate(2022, 12, 31);
    c.AddRollingSigmaForDate(end, 12, "ACCT-1", true);
    ASSERT_TRUE(c.SigmaPfROIList);
    // The monthly series: one entry per calendar month, the list's start folded into the first.
    ASSERT_EQ(c.SigmaPfROIList->Count(), 24);
    const TDatedFloat& jan = (*c.SigmaPfROIList)[0];
    EXPECT_EQ(jan.Date, EncodeDate(2021, 1, 31));
    // The first interval ends on 5 January, so January holds 27 one-day intervals. The loop below
    // starts at 1 to skip the zero-day entry.
    EXPECT_EQ(jan.Days, 27);
    double growth = 1;
    for (int j = 1; j <= 27; ++j) growth *= 1 + NormalizeRate(1, 30.4375, c.ROIList[j].MonthlyValue) / 100;
    EXPECT_NEAR(jan.PrdValue, (growth - 1) * 100, 1e-9);
    EXPECT_EQ((*c.SigmaPfROIList)[23].Date, end);

    const TSigmaObj* s = c.GetRollingSigmas("ACCT-1", end, 12);
    ASSERT_NE(s, nullptr);
    // Twelve months back from the end is the close of December 2021. That month's own entry is not
    // counted, which leaves the 12 data points checked below.
    EXPECT_EQ(s->PrdStartDate, EncodeDate(2021, 12, 31));
    EXPECT_EQ(s->PrdEndDate, end);
    EXPECT_EQ(s->PfSymbol, "ACCT-1");
    EXPECT_EQ(s->PfDataCt, 12);
    EXPECT_EQ(s->BMSymbol, "IDX");
    EXPECT_EQ(s->BMdataCt, 12);
    EXPECT_GT(s->pPfSigma, 0);
    EXPECT_NEAR(s->pBMSigma, s->pPfSigma / 2, 0.1 * s->pPfSigma);
    // The index moves by r / 2 + 0.01, so the daily slope is exactly 2. Compounding days into
    // months bends this slightly, hence the wide tolerances.
    EXPECT_NEAR(s->aPFBeta, 2, 0.1);
    EXPECT_NEAR(s->aPFRsqrd, 1, 0.01);

    // The month count is no part of the key; another end date or id is.
    EXPECT_EQ(c.GetRollingSigmas("ACCT-1", end, 36), s);
    // Upper and lower case in the id and the time of day in the date make no difference: noon on
    // the end date finds the same stored object.
    EXPECT_EQ(c.GetRollingSigmas("acct-1", end + 0.5, 12), s);
    EXPECT_EQ(c.GetRollingSigmas("ACCT-1", end - 1, 12), nullptr);
    EXPECT_EQ(c.GetRollingSigmas("ACCT-2", end, 12), nullptr);
    // A calculator to which no rolling statistics were added answers with a null pointer.
    TCalcsROIcalc fresh(nullptr, 0, 365);
    EXPECT_EQ(fresh.GetRollingSigmas("ACCT-1", end, 12), nullptr);
}

}  // namespace qv::roistats_test
