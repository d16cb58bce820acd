// The return calculator without a database: present values, the solver and its periods, the
// dollar- and time-weighted returns of a period and their annualising.
#include "calcs/fsv_ROIcalc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "finops/CalcsIntf.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"

namespace qv::roi_test {
namespace {

const TDateTime kDay0 = EncodeDate(2020, 1, 1);

Currency C(double v) { return Currency::FromDouble(v); }

struct Entry {
    double day;  // offset from kDay0
    double amount;
    bool valuation;
};

TCFlist List(const std::vector<Entry>& entries) {
    TCFlist l;
    for (const Entry& e : entries)
        l.AddtoCFList(kDay0 + e.day, C(e.amount), {}, {}, {}, {}, {}, 0, e.valuation ? kCFsrcValuation : kCFsrcFlow);
    return l;
}

struct Solved {
    double result = 0, raw = 0;
    bool converged = false, noFlows = true;
    int attempts = 0;
};

Solved Solve(TCalcsROIcalc& c, const TCFlist& l, double guess = 0.001, std::uint8_t type = 4) {
    Solved s;
    s.result = c.SolveIRR(l, type, 0, l.Count() - 1, s.converged, s.noFlows, s.raw, guess);
    s.attempts = c.Attempts;
    return s;
}

// The solver period a result was re-expressed from: (1 + result) = (1 + raw) ^ (7 / period).
double SolverPeriod(const Solved& s) { return 7 * std::log1p(s.raw / 100) / std::log1p(s.result / 100); }

TROIResults Returns(TCalcsROIcalc& c, const TCFlist& l, const ByteSet& set, std::uint8_t type = 4,
                    bool aimr = false, bool under1 = false, TDateTime base = 0, TDateTime close = 0) {
    TROIResults r;
    c.CalculateROIs(l, "", type, set, false, base, close, r, aimr, under1, false);
    return r;
}

}  // namespace

TEST(ROIcalcSumDcf, AmountsByReturnTypeWithSinglePrecisionParts) {
    TCalcsROIcalc c(nullptr, 0, 365);
    TCFlist l;
    l.AddtoCFList(kDay0, C(-1000), {}, C(30), C(10), C(4), C(50), 0, kCFsrcFlow);
    struct Case {
        std::uint8_t type;
        double expected;
    } cases[] = {{0, -994}, {1, -994}, {2, -1004}, {3, -1004}, {4, -1000}, {5, -1000},
                 {6, -1030}, {7, -1030}, {8, -1050}, {9, -1000}, {10, 0}};
    for (const Case& k : cases) EXPECT_DOUBLE_EQ(c.SumDcf(l, 0, 0, 0.05, 28, k.type), k.expected) << int(k.type);

    // A commission goes through single precision: 1234567.89 counts as 1234568.
    TCFlist big;
    big.AddtoCFList(kDay0, C(-100), {}, {}, C(1234567.89), {}, {}, 0, kCFsrcFlow);
    EXPECT_DOUBLE_EQ(c.SumDcf(big, 0, 0, 0, 28, 0), 1234468);
}

TEST(ROIcalcSumDcf, DiscountsFromTheStartAndCountsOnlyTheEndValuations) {
    TCalcsROIcalc c(nullptr, 0, 365);
    // 100 in, 121 out two years later at 10 % a year is worth nothing; the valuation between is ignored.
    const TCFlist l = List({{0, 100, true}, {200, 50, true}, {730, 121, true}});
    EXPECT_NEAR(c.SumDcf(l, 0, 2, 0.1, 365, 4), 0, 1e-9);
    EXPECT_NEAR(c.SumDcf(l, 0, 1, 0.1, 365, 4), -100 + 50 / std::pow(1.1, 200.0 / 365), 1e-9);
    // Period days of 0 count as 1; out-of-range starts give nothing.
    EXPECT_NEAR(c.SumDcf(l, 0, 2, 0.1, 0, 4), -100 + 121 * std::exp(-65.0), 1e-9);
    EXPECT_EQ(c.SumDcf(l, -1, 2, 0.1, 365, 4), 0);
    EXPECT_EQ(c.SumDcf(TCFlist(), 0, 0, 0.1, 365, 4), 0);
    // The exponent is held at 65 above and -55 below.
    EXPECT_NEAR(c.SumDcf(l, 0, 2, 1e30, 1, 4), -100 + 121 * std::exp(-65.0), 1e-9);
    EXPECT_NEAR(c.SumDcf(l, 0, 2, -0.99999999, 1, 4), -100 + 121 * std::exp(65.0), 1e20);
}

TEST(ROIcalcSolver, TheSimpleCaseIsTheGainOnTheStartingValue) {
    TCalcsROIcalc c(nullptr, 0, 365);
    const TCFlist l = List({{0, 100, true}, {365, 110, true}});
    const Solved s = Solve(c, l);
    EXPECT_TRUE(s.converged);
    EXPECT_FALSE(s.noFlows);
    EXPECT_DOUBLE_EQ(s.raw, 10);
    EXPECT_DOUBLE_EQ(s.result, NormalizeRate(7, 365, 10));

    const TROIResults r = Returns(c, l, ByteSet{0, 1});
    EXPECT_DOUBLE_EQ(r.PeriodROI, 10);
    EXPECT_DOUBLE_EQ(r.AnnualROI, 10);
    EXPECT_DOUBLE_EQ(r.TWPeriodROI, 10);
    EXPECT_DOUBLE_EQ(r.TWAnnualROI, 10);

    // Two valuations of nothing: converged at 0.
    const Solved none = Solve(c, List({{0, 0, true}, {30, 0, true}}));
    EXPECT_TRUE(none.converged);
    EXPECT_EQ(none.result, 0);
    // Ranges outside the list: 0, not converged.
    bool conv = true, noFlows = false;
    double raw = 1;
    EXPECT_EQ(c.SolveIRR(l, 4, 1, 1, conv, noFlows, raw, 0), 0);
    EXPECT_FALSE(conv);
    EXPECT_TRUE(noFlows);
}

TEST(ROIcalcSolver, SolverPeriodBySpan) {
    TCalcsROIcalc c(nullptr, 0, 360);
    // Flows between the valuations, so the search runs: a deposit and a withdrawal.
    struct Case {
        double span, period;
    } cases[] = {{5, 1}, {7, 1}, {60, 28}, {3649, 28}, {11 * 365, 360}};
    for (const Case& k : cases) {
        const TCFlist l =
            List({{0, 1000, true}, {k.span / 4, -200, false}, {k.span / 2, 100, false}, {k.span, 1200, true}});
        const Solved s = Solve(c, l);
        ASSERT_TRUE(s.converged) << k.span;
        EXPECT_NEAR(SolverPeriod(s), k.period, 1e-6) << k.span;
        EXPECT_NEAR(c.SumDcf(l, 0, 3, s.raw / 100, k.period, 4), 0, 0.01 * 1000) << k.span;
    }
}

TEST(ROIcalcSolver, AWeekIsBoundAtMinus96PercentADay) {
    TCalcsROIcalc c(nullptr, 0, 365);
    // Nearly everything is lost within five days: the daily rate lies below the bound, the search
    // fails and the plain loss on what went in is below -99.9 % a week, so there is no return.
    const TCFlist week = List({{0, 1000, true}, {1, -500, false}, {2, -500, false}, {5, 0.001, true}});
    const Solved s = Solve(c, week);
    EXPECT_FALSE(s.converged);
    EXPECT_NEAR(s.raw, (0.001 - 2000) / 2000 * 100, 1e-9);
    const TROIResults r = Returns(c, week, ByteSet{0});
    EXPECT_EQ(r.ROIdays, -1);
    EXPECT_EQ(r.PeriodROI, 0);
    EXPECT_EQ(r.AnnualROI, 0);

    // Over eight weeks the bound is -99.98 % per 28 days and the loss is found.
    const TCFlist longer = List({{0, 1000, true}, {7, -500, false}, {14, -500, false}, {56, 0.001, true}});
    const Solved l = Solve(c, longer);
    EXPECT_TRUE(l.converged);
    EXPECT_LT(l.raw, -99);
}

TEST(ROIcalcSolver, MoneyThatNeverComesBackIsATotalLoss) {
    TCalcsROIcalc c(nullptr, 0, 365);
    const TCFlist l = List({{0, 100, true}, {50, -50, false}, {100, 80, true}, {200, 0, true}});
    const Solved s = Solve(c, l);
    EXPECT_TRUE(s.converged);
    EXPECT_EQ(s.result, -100);
    EXPECT_EQ(s.raw, -100);
    const TROIResults r = Returns(c, l, ByteSet{0});
    EXPECT_EQ(r.PeriodROI, -100);
    EXPECT_EQ(r.AnnualROI, -100);
}

TEST(ROIcalcSolver, AGuessOutsideItsRangeStartsFromZero) {
    TCalcsROIcalc c(nullptr, 0, 365);
    const TCFlist l = List({{0, 1000, true}, {40, -300, false}, {90, 150, false}, {200, 1300, true}});
    const Solved fromZero = Solve(c, l, 0);
    for (double guess : {0.7, -0.3}) {
        const Solved s = Solve(c, l, guess);
        EXPECT_EQ(s.result, fromZero.result) << guess;
        EXPECT_EQ(s.raw, fromZero.raw) << guess;
        EXPECT_EQ(s.attempts, fromZero.attempts) << guess;
    }
}

// Random flow sets with one sign change: an opening investment, further deposits, then withdrawals
// and an end value. The rate found must satisfy the search's own stop test, as a bisection's root does.
TEST(ROIcalcSolver, RatesMeetTheStopTestOnRandomFlowSets) {
    TCalcsROIcalc c(nullptr, 0, 365);
    std::mt19937 rng(20240517);
    std::uniform_real_distribution<double> unit(0, 1);
    int solved = 0;
    for (int set = 0; set < 300; ++set) {
        const double span = 30 + std::floor(unit(rng) * 6000);
        const int deposits = 1 + static_cast<int>(unit(rng) * 3);
        const int withdrawals = 2 + static_cast<int>(unit(rng) * 4);
        std::vector<Entry> e{{0, 1000 + std::floor(unit(rng) * 9000), true}};
        double netSum = -e[0].amount;
        std::vector<double> days;
        for (int i = 0; i < deposits + withdrawals; ++i) days.push_back(1 + std::floor(unit(rng) * (span - 1)));
        std::sort(days.begin(), days.end());
        for (int i = 0; i < deposits + withdrawals; ++i) {
            const double amount = (i < deposits ? -1 : 1) * std::floor(100 + unit(rng) * 2000);
            e.push_back({days[static_cast<std::size_t>(i)], amount, false});
            netSum += amount;
        }
        const double endValue = std::floor(unit(rng) * 15000);
        e.push_back({span, endValue, true});
        netSum += endValue;
        const TCFlist l = List(e);
        if (l.Count() != static_cast<int>(e.size())) continue;  // flows merged on one day

        const double period = span >= 3650 ? 365 : 28;
        const double target = std::max(std::fabs(0.001 * netSum), 0.01);
        auto f = [&](double r) { return c.SumDcf(l, 0, l.Count() - 1, r, period, 4); };
        // A plain bisection between the bound and a high rate.
        double lo = -0.9998, hi = 10;
        if (!(f(lo) > 0 && f(hi) < 0)) continue;
        for (int i = 0; i < 200; ++i) (f((lo + hi) / 2) > 0 ? lo : hi) = (lo + hi) / 2;
        ASSERT_LT(std::fabs(f(lo)), target);

        const Solved s = Solve(c, l);
        EXPECT_TRUE(s.converged) << set;
        EXPECT_LT(std::fabs(f(s.raw / 100)), target) << set << " rate " << s.raw << " root " << lo * 100;

        ++solved;
    }
    EXPECT_GT(solved, 200);
}

TEST(ROIcalcReturns, AnnualisingFollowsAIMRAndTheUnderAYearRule) {
    TCalcsROIcalc c(nullptr, 0, 365);
    const double annualOf5In200 = NormalizeRate(365, 200, 5);
    struct Case {
        double days, endValue;
        bool aimr, under1;
        double period, annual;
    } cases[] = {
        {200, 105, true, false, 5, 5},
        {200, 105, false, true, 5, 5},
        {200, 105, false, false, 5, annualOf5In200},
        {730, 121, true, false, 10, 10},
        {365, 110, true, true, 10, 10},
    };
    for (const Case& k : cases) {
        const TROIResults r = Returns(c, List({{0, 100, true}, {k.days, k.endValue, true}}), ByteSet{0, 1}, 4, k.aimr,
                                      k.under1);
        EXPECT_NEAR(r.PeriodROI, k.period, 1e-6) << k.days;
        EXPECT_NEAR(r.AnnualROI, k.annual, 1e-6) << k.days;
        EXPECT_NEAR(r.TWPeriodROI, k.period, 1e-6) << k.days;
        EXPECT_NEAR(r.TWAnnualROI, k.annual, 1e-6) << k.days;
    }
}

TEST(ROIcalcReturns, TimeWeightedReturnChainsTheIntervalsAndIgnoresTheirFlows) {
    TCalcsROIcalc c(nullptr, 0, 365);
    // +10 % to the deposit's day, the deposit of 1000, then -5 %.
    const TCFlist l = List({{0, 1000, true}, {100, 2100, true}, {100, -1000, false}, {300, 1995, true}});
    const TROIResults r = Returns(c, l, ByteSet{0, 1});
    EXPECT_NEAR(r.TWPeriodROI, (1.10 * 0.95 - 1) * 100, 1e-4);
    EXPECT_NEAR(r.TWAnnualROI, NormalizeRate(365, 300, r.TWPeriodROI), 1e-4);
    ASSERT_EQ(c.ROIList.Count(), 3);
    EXPECT_EQ(c.ROIList[1].Days, 100);
    EXPECT_EQ(c.ROIList[2].Days, 200);
    // The dollar-weighted return weighs the larger second half more: about the loss of 5 on 1,500.
    EXPECT_LT(r.PeriodROI, 0);
    EXPECT_GT(r.PeriodROI, -1);

    // From a base date inside the list only the later intervals count.
    const TROIResults late = Returns(c, l, ByteSet{1}, 4, false, false, kDay0 + 100, kDay0 + 300);
    EXPECT_NEAR(late.TWPeriodROI, -5, 1e-4);
    // Without the time-weighted return asked for, nothing of it is computed.
    EXPECT_EQ(Returns(c, l, ByteSet{0}).TWPeriodROI, 0);
    EXPECT_EQ(c.ROIList.Count(), 0);
}

TEST(ROIcalcReturns, TimeWeightedChainTakesTotalLossesAsMinus100) {
    TCalcsROIcalc c(nullptr, 0, 365);
    const TROIResults r = Returns(c, List({{0, 1000, true}, {30, 0.01, true}, {60, 0.02, true}}), ByteSet{1});
    EXPECT_EQ(r.TWPeriodROI, -100);

    // One interval after the list's start: its return is the monthly rate over its days, or its
    // period rate (-100 below -99.98) when the monthly rate says nearly everything was lost.
    struct Case {
        double prd, monthly, growth;
    } cases[] = {
        {5, 10, 1 + NormalizeRate(61, 30.4375, 10) / 100},
        {-99.99, -95, 1 + NormalizeRate(61, 30.4375, -95) / 100},
        {-99.99, -97, 0},
        {-99.5, -97, 0.005},
        {-100.5, 10, 1},          // below -100: left out
        {RoiNotAvailable, 10, 1},  // not computed: left out
    };
    for (const Case& k : cases) {
        TDatedFloatList l("investment");
        l.AddToList(kDay0, 0, 0, 0);
        l.AddToList(kDay0 + 61, 61, 0, 0);
        l[1].PrdValue = k.prd;
        l[1].MonthlyValue = k.monthly;
        bool open = false;
        EXPECT_NEAR(ChainTimeWeighted(l, kDay0, kDay0 + 61, open), k.growth, 1e-12) << k.prd << " " << k.monthly;
        EXPECT_TRUE(open);
    }
}

TEST(ROIcalcReturns, AListOpeningWithAFlowStartsFromNothingTheDayBefore) {
    TCalcsROIcalc c(nullptr, 0, 365);
    const TCFlist l = List({{0, -100, false}, {365, 110, true}});
    const TROIResults r = Returns(c, l, ByteSet{0, 1});
    EXPECT_DOUBLE_EQ(r.PeriodROI, 10);
    ASSERT_EQ(c.ROIList.Count(), 2);
    EXPECT_EQ(c.ROIList[0].Date, kDay0 - 1);
    EXPECT_EQ(c.ROIList[1].Days, 366);
    EXPECT_NEAR(r.TWPeriodROI, (std::pow(1.1, 366.0 / 365) - 1) * 100, 1e-4);
    // The caller's list is left as it was.
    ASSERT_EQ(l.Count(), 2);
    EXPECT_EQ(l[0].Srctype, kCFsrcFlow);
}

TEST(ROIcalcReturns, TrailingZeroValuationsAreTrimmedInACopy) {
    TCalcsROIcalc c(nullptr, 0, 365);
    const TCFlist l = List({{0, 100, true}, {200, 120, true}, {300, 0, true}, {400, 0, true}});
    const TROIResults r = Returns(c, l, ByteSet{0, 1});
    EXPECT_EQ(l.Count(), 4);
    // The zero valuation after a value marks the close; the one after it goes.
    const TROIResults trimmed = Returns(c, List({{0, 100, true}, {200, 120, true}, {300, 0, true}}), ByteSet{0, 1});
    EXPECT_EQ(r.PeriodROI, trimmed.PeriodROI);
    EXPECT_EQ(r.TWPeriodROI, trimmed.TWPeriodROI);
    EXPECT_EQ(r.ROIdays, 300);
}

TEST(ROIcalcReturns, OnlyAcceptedValuationDatesMakeIntervals) {
    TCalcsROIcalc c(nullptr, 0, 365);
    const std::vector<Entry> entries{{0, 100, true}, {100, -100, false}, {100, 250, true}, {200, 275, true}};
    TCFlist l = List(entries);
    EXPECT_NEAR(Returns(c, l, ByteSet{1}).TWPeriodROI, 65, 1e-4);

    for (double day : {0, 200}) l.AllowedValDates->Add(DateToSerialStr(kDay0 + day));
    const TROIResults r = Returns(c, l, ByteSet{1});
    const TROIResults without = Returns(c, List({entries[0], entries[1], entries[3]}), ByteSet{1});
    EXPECT_EQ(r.TWPeriodROI, without.TWPeriodROI);
    EXPECT_LT(r.TWPeriodROI, 60);
    EXPECT_EQ(l.Count(), 4);
}

TEST(ROIcalcReturns, IntervalsOfNothingAreLeftOut) {
    TCalcsROIcalc c(nullptr, 0, 365);
    c.SetROIList(List({{0, 0, true}, {10, 0, true}, {15, -100, false}, {20, 105, true}}), nullptr, 4);
    ASSERT_EQ(c.ROIList.Count(), 2);
    EXPECT_EQ(c.ROIList[0].Date, kDay0);
    EXPECT_EQ(c.ROIList[0].Days, 0);
    EXPECT_EQ(c.ROIList[1].Date, kDay0 + 20);
    EXPECT_EQ(c.ROIList[1].Days, 10);
}

TEST(ROIcalcReturns, PeriodBoundsAndDays) {
    TCalcsROIcalc c(nullptr, 0, 365);
    const TCFlist l = List({{0, 100, true}, {0, -50, false}, {100, 160, true}, {200, 170, true}});
    // The flow on the base date belongs before it; the close date cuts the list.
    const TROIResults r = Returns(c, l, ByteSet{0}, 4, false, false, kDay0, kDay0 + 100);
    EXPECT_NEAR(r.PeriodROI, 60, 1e-6);
    EXPECT_EQ(r.ROIdays, 100);
    EXPECT_EQ(c.ROIBaseDate, kDay0);
    EXPECT_EQ(c.ROICloseDate, kDay0 + 100);
    // A base date on or after the last entry: nothing.
    const TROIResults none = Returns(c, l, ByteSet{0, 1}, 4, false, false, kDay0 + 200);
    EXPECT_EQ(none.PeriodROI, 0);
    EXPECT_EQ(none.TWPeriodROI, 0);
}

TEST(ROIcalcReturns, ASolveThatFailsGivesNoReturn) {
    TCalcsROIcalc c(nullptr, 0, 365);
    EXPECT_EQ(RoundRoiValue(RoiNotAvailable), 0);
    EXPECT_FALSE(std::signbit(RoundRoiValue(RoiNotAvailable)));
    EXPECT_EQ(RoundRoiValue(2e7), 1e7);
    EXPECT_EQ(RoundRoiValue(1.23456789), 1.234568);
}

TEST(ROIcalcReturns, ChartPointsOverTheirPeriodAndSinceTheChartsStart) {
    // Daily values from 31 January 2023: the investment moves twice as much as its index.
    const TDateTime first = EncodeDate(2023, 1, 31), close = EncodeDate(2024, 3, 31);
    std::vector<Entry> pfValues, idxValues;
    double p = 1000, x = 100;
    for (TDateTime d = first; d <= close; d += 1) {
        const double r = std::sin(d) * 0.8;
        if (d > first) {
            p *= 1 + 2 * r / 100;
            x *= 1 + r / 100;
        }
        pfValues.push_back({d - kDay0, p, true});
        idxValues.push_back({d - kDay0, x, true});
    }
    const TCFlist pf = List(pfValues), idx = List(idxValues);
    auto growth = [](const TCFlist& l, TDateTime from, TDateTime to) {
        double a = 0, b = 0;
        for (int i = 0; i < l.Count(); ++i) {
            if (l[i].Date == from) a = l[i].CFAmt;
            if (l[i].Date == to) b = l[i].CFAmt;
        }
        return (b / a - 1) * 100;
    };
    struct Case {
        int prdDays;
        TDateTime start;
    } cases[] = {
        {30, EncodeDate(2024, 2, 29)},  // a month back, month end kept
        {365, EncodeDate(2023, 3, 31)},
        {10, close - 10},
        {1000, first},  // not before the list
    };
    for (const Case& k : cases) {
        TCalcsROIcalc c(nullptr, 0, 365);
        c.BetaIdxSymb = "IDX";
        c.BetaIdxCFlist = std::make_unique<TCFlist>(List(idxValues));
        TChartROIs out;
        c.ComputeChartRois(pf, "IDX", true, first, close + 0.5, k.prdDays, out, false, false);
        EXPECT_NEAR(out.PrdTWROI, growth(pf, k.start, close), 1e-3) << k.prdDays;
        EXPECT_NEAR(out.CumTWROI, growth(pf, first, close), 1e-3) << k.prdDays;
        EXPECT_NEAR(out.CumBetaIdxROI, growth(idx, first, close), 1e-3) << k.prdDays;
        EXPECT_NEAR(out.CurBetaIdx12MonROI, growth(idx, k.start, close), 1e-3) << k.prdDays;
        EXPECT_NEAR(out.CurBeta, 2, 0.2) << k.prdDays;
        EXPECT_GT(out.CurSigma, 0) << k.prdDays;
    }

    // Without the benchmark statistics the current ones stay as they were.
    TCalcsROIcalc c(nullptr, 0, 365);
    TChartROIs out;
    out.CurAlpha = out.CurBeta = out.CurSigma = 42;
    c.ComputeChartRois(pf, "", false, first, close, 30, out, false, false);
    EXPECT_NEAR(out.PrdTWROI, growth(pf, EncodeDate(2024, 2, 29), close), 1e-3);
    EXPECT_EQ(out.CurBeta, 42);
    EXPECT_EQ(out.CurSigma, 42);
    EXPECT_EQ(out.CurBetaIdx12MonROI, 0);
}

TEST(ROIcalcReturns, QuickIrr) {
    struct Case {
        double days, init, end, normDays, expected;
    } cases[] = {
        {365, 100, 110, 365, 10},  {730, 100, 121, 365, 10}, {365, 100, 110, 0, 0.0261},
        {0, 100, 110, 365, 0},     {365, 0, 110, 365, 0},    {365, 100, 1, 365, -100},
        {1, 1, 1e30, 1, 0},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(TCalcsROIcalc::QuickIrr(kDay0, kDay0 + k.days, k.init, k.end, k.normDays), k.expected, 1e-9)
            << k.days << " " << k.end;
}

}  // namespace qv::roi_test
