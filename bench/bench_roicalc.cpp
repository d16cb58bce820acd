// Returns of ten years of daily valuations with 500 deposits and withdrawals: CalculateROIs with the
// dollar- and time-weighted returns and the statistics against a benchmark of daily closes, beside a
// plain chain-linking loop over the same values and flows. Both arrive at the same time-weighted
// return.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "calcs/fsv_ROIcalc.h"
#include "finops/CalcsIntf.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"

namespace {

constexpr int kDays = 3653;
constexpr int kFlows = 500;
const qv::TDateTime kFirst = qv::EncodeDate(2014, 1, 1);

struct Day {
    double value = 0;  // after the day's flow
    double flow = 0;   // money in negative, out positive
};

struct Series {
    std::vector<Day> investment;
    std::vector<double> index;
};

Series MakeSeries() {
    Series s;
    double v = 100000, x = 1000;
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / 16777216.0;
    };
    for (int i = 0; i < kDays; ++i) {
        double flow = 0;
        if (i > 0) {
            const double r = (next() - 0.49) * 0.02;
            x = std::round(x * (1 + r * 0.8) * 10000) / 10000;
            v *= 1 + r;
            if (i % (kDays / kFlows) == 0 && i / (kDays / kFlows) <= kFlows) flow = next() < 0.6 ? -5000 : 3000;
            v = std::round((v - flow) * 10000) / 10000;
        }
        s.investment.push_back({v, flow});
        s.index.push_back(x);
    }
    return s;
}

qv::Currency C(double v) { return qv::Currency::FromDouble(v); }

qv::TCFlist InvestmentList(const Series& s) {
    qv::TCFlist l;
    for (int i = 0; i < kDays; ++i) {
        const Day& d = s.investment[static_cast<std::size_t>(i)];
        if (d.flow != 0) l.AddtoCFList(kFirst + i, C(d.flow), {}, {}, {}, {}, {}, 0, qv::kCFsrcFlow);
        l.AddtoCFList(kFirst + i, C(d.value), {}, {}, {}, {}, {}, 0, qv::kCFsrcValuation);
    }
    return l;
}

std::unique_ptr<qv::TCFlist> IndexList(const Series& s) {
    auto l = std::make_unique<qv::TCFlist>();
    for (int i = 0; i < kDays; ++i)
        l->AddtoCFList(kFirst + i, C(s.index[static_cast<std::size_t>(i)]), {}, {}, {}, {}, {}, 0,
                       qv::kCFsrcValuation);
    return l;
}

std::string Percent(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

// The time-weighted return of each day's value against the day before, net of the day's flow.
double ChainLinked(const Series& s) {
    double factor = 1;
    for (std::size_t i = 1; i < s.investment.size(); ++i)
        factor *= (s.investment[i].value + s.investment[i].flow) / s.investment[i - 1].value;
    return (factor - 1) * 100;
}

}  // namespace

int main(int argc, char** argv) {
    qv::cDebugLevel = 0;
    const Series series = MakeSeries();
    const qv::TCFlist investment = InvestmentList(series);
    qv::TCalcsROIcalc calc(nullptr, 2, 365);
    calc.BetaIdxSymb = "IDX";
    calc.BetaIdxCFlist = IndexList(series);
    auto ours = [&calc, &investment] {
        qv::TROIResults r;
        calc.CalculateROIs(investment, "IDX", 5, qv::ByteSet{0, 1, 2, 3}, true, 0, 0, r, false, false, true);
        return r.TWPeriodROI;
    };

    qv::bench::AddFigure("CalculateROIs, 10 years daily, 500 flows, DW+TW+statistics",
                         [ours](benchmark::State& state) {
                             for (auto _ : state) benchmark::DoNotOptimize(ours());
                         })
        .Against("chain-linking loop over the values and flows", [ours, &series](benchmark::State& state) {
            qv::bench::RequireSame(state, Percent(ours()), Percent(ChainLinked(series)));
            for (auto _ : state) benchmark::DoNotOptimize(ChainLinked(series));
        });
    return qv::bench::RunFigures(argc, argv);
}
