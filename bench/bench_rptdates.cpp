// Report period lists: MakeRptDates of "3Y,2Y,1Y,1Q" for 100,000 close dates (month ends cycled over
// a century) beside a plain loop computing the same four from dates with IncMonthsKeepMonthEnd.
#include <cstdio>
#include <vector>

#include "BenchRatio.h"
#include "foundation/QVUtils_period.h"
#include "platform/rtl/DateTime.h"
#include "reports/framework/rpt_Procs.h"

namespace {

constexpr int kDefaultLists = 100000;
// 1200 months are 100 years, so the closes run from January 1950 to December 2049 and then start
// over.
constexpr int kMonthEnds = 1200;

std::vector<qv::TDateTime> CloseDates(int count) {
    std::vector<qv::TDateTime> closes;
    closes.reserve(static_cast<std::size_t>(count));
    const qv::TDateTime first = qv::EncodeDate(1950, 1, 31);
    // Each date is stepped from the fixed first one, not from its predecessor, so a short month
    // does not shift later dates: i = 1 gives 28 February 1950 and i = 2 still gives 31 March.
    for (int i = 0; i < count; ++i) closes.push_back(qv::IncMonthsKeepMonthEnd(i % kMonthEnds, first));
    return closes;
}

// One list serves all close dates. The sum matches PlainSum only if each MakeRptDates call
// replaces the previous entries.
double OursSum(const std::vector<qv::TDateTime>& closes) {
    const qv::TDateTime base = qv::EncodeDate(1900, 1, 31);
    qv::TRptDateList list;
    double sum = 0;
    for (const qv::TDateTime close : closes) {
        list.MakeRptDates(base, close, base, "3Y,2Y,1Y,1Q", 0, "");
        for (int i = 0; i < list.Count(); ++i) sum += list.Items(i).FromDateVal;
    }
    return sum;
}

// The offsets are 3Y, 2Y, 1Y and 1Q in months. A close of 29 February 2000 moved by -12 gives 28
// February 1999.
double PlainSum(const std::vector<qv::TDateTime>& closes) {
    double sum = 0;
    for (const qv::TDateTime close : closes)
        for (const int months : {-36, -24, -12, -3}) sum += qv::IncMonthsKeepMonthEnd(months, close);
    return sum;
}

}  // namespace

int main(int argc, char** argv) try {
    const auto count = qv::bench::CountArg(argc, argv, 1, kDefaultLists, 1);
    if (!count) {
        std::fprintf(stderr, "bench_rptdates: the argument is the number of close dates (default %d)\n",
                     kDefaultLists);
        return 2;
    }
    const std::vector<qv::TDateTime> closes = CloseDates(*count);
    const double ours = OursSum(closes), plain = PlainSum(closes);
    // Exact comparison of doubles works here: the dates are whole day numbers, and even 400,000 of
    // them sum to far less than 2^53.
    if (ours != plain) {
        std::fprintf(stderr, "bench_rptdates: the lists' from dates sum to %.0f, the plain loop's to %.0f\n", ours,
                     plain);
        return 1;
    }
    volatile double sink = 0;
    qv::bench::PrintRunsFigure(
        "MakeRptDates \"3Y,2Y,1Y,1Q\"", [&] { sink = OursSum(closes); },
        "four IncMonthsKeepMonthEnd steps per close date", [&] { sink = PlainSum(closes); }, *count, "lists");
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_rptdates: %s\n", e.what());
    return 1;
}
