/*
 * Each figure and each of its baselines is registered as a separate Google Benchmark run, and
 * Entries remembers which belong together. The registered name is the only link: FigureReporter
 * gathers times under it and pairs them up in Finalize, after the last run. Figures must therefore
 * be added before RunFigures is called. The Print functions bypass Google Benchmark and time whole
 * runs with Seconds, sharing only Median and the form of the line.
 */
#include "BenchRatio.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::bench {
namespace {

struct Baseline {
    std::string how;
    std::string name;  // as registered
};

// The text in what is both the label of the printed line and the name under which our side is
// registered.
struct Entry {
    std::string what;
    std::vector<Baseline> baselines;
};

// A function-local static is built on first use, so figures may also be added during static
// initialisation.
std::vector<Entry>& Entries() {
    static std::vector<Entry> entries;
    return entries;
}

void Register(const std::string& name, Body body) {
    // Wall time drives the iteration count too: the network figures wait rather than compute.
    benchmark::RegisterBenchmark(name.c_str(), std::move(body))->UseRealTime();
}

// Cuts to 60 characters at most: 57 of the text and three dots.
std::string Shown(const std::string& s) { return s.size() <= 60 ? s : s.substr(0, 57) + "..."; }

// Picks the unit by size: 0.0000025 s is 2,500 ns and prints as "2.5 us". Milliseconds are the
// largest unit, so 2 s prints as "2000.00 ms".
std::string Time(double seconds) {
    const double ns = seconds * 1e9;
    char buf[32];
    if (ns < 1e3)
        std::snprintf(buf, sizeof buf, "%.1f ns", ns);
    else if (ns < 1e6)
        std::snprintf(buf, sizeof buf, "%.1f us", ns / 1e3);
    else
        std::snprintf(buf, sizeof buf, "%.2f ms", ns / 1e6);
    return buf;
}

// Collects the repetitions and prints the figures once all have run (they run interleaved).
class FigureReporter final : public benchmark::BenchmarkReporter {
public:
    // Returning true lets the runs go ahead; the usual machine header is not printed.
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // With repetitions the library also reports aggregates such as the mean; counting them
            // as repetitions would distort the median.
            if (r.run_type != Run::RT_Iteration) continue;
            // The full run name gains a suffix such as "/real_time"; function_name stays as
            // registered, so Find can match it.
            Result& res = results_[r.run_name.function_name];
            if (r.error_occurred)
                res.error = r.error_message;
            else if (r.iterations > 0)
                res.seconds.push_back(r.real_accumulated_time / static_cast<double>(r.iterations));
        }
    }

    // Prints one line per baseline, so a figure gets a line only after at least one Against.
    void Finalize() override {
        for (const Entry& e : Entries()) {
            const Result* ours = Find(e.what);
            for (const Baseline& b : e.baselines) {
                const Result* base = Find(b.name);
                // A filter may also leave just one side; that side is then printed alone, without
                // a ratio.
                if (!ours && !base) continue;  // filtered out
                // Our failure spoils each comparison of this figure, so it is told once; a failed
                // baseline costs only its own line.
                if (ours && !ours->error.empty()) {
                    Fail(e.what + ": failed: " + ours->error);
                    break;
                }
                if (base && !base->error.empty()) {
                    Fail(e.what + ": baseline (" + b.how + ") failed: " + base->error);
                    continue;
                }
                std::string line = e.what + ":";
                if (ours) line += " ours " + Time(Median(ours->seconds)) + ",";
                if (base) line += " baseline (" + b.how + ") " + Time(Median(base->seconds)) + ",";
                if (ours && base) {
                    char ratio[32];
                    std::snprintf(ratio, sizeof ratio, " ratio %.2f", Median(ours->seconds) / Median(base->seconds));
                    line += ratio;
                } else {
                    // Drops the comma that was added in expectation of a ratio.
                    line.pop_back();
                }
                Line(line);
            }
        }
        std::fflush(stdout);
    }

    bool Failed() const { return failed_; }

private:
    struct Result {
        std::vector<double> seconds;  // per operation, one per repetition
        std::string error;
    };

    // A result with neither times nor an error counts as not run, so Finalize never hands Median
    // an empty list.
    const Result* Find(const std::string& name) const {
        const auto it = results_.find(name);
        if (it == results_.end() || (it->second.seconds.empty() && it->second.error.empty())) return nullptr;
        return &it->second;
    }

    static void Line(const std::string& line) { std::printf("%s\n", line.c_str()); }
    // The flag outlives the printing and becomes exit code 1 in RunFigures.
    void Fail(const std::string& line) {
        failed_ = true;
        Line(line);
    }

    // Keyed by registered name; two benchmarks of the same name would pool their times, so names
    // must differ.
    std::map<std::string, Result> results_;
    bool failed_ = false;
};

}  // namespace

// Takes a copy because it sorts. The list must not be empty: 3, 1, 2 gives 2, and 4, 1, 2, 3 gives
// 2.5.
double Median(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    const std::size_t n = seconds.size();
    return n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
}

Figure AddFigure(std::string what, Body ours) {
    Register(what, std::move(ours));
    Entries().push_back(Entry{std::move(what), {}});
    // An index stays valid when later figures make the vector reallocate; a reference would not.
    return Figure(Entries().size() - 1);
}

Figure& Figure::Against(std::string how, Body baseline) {
    Entry& e = Entries()[index_];
    // Built before how is moved away below. The baseline's text is part of the name, so it must
    // differ among one figure's baselines.
    std::string name = e.what + " (baseline: " + how + ")";
    Register(name, std::move(baseline));
    e.baselines.push_back(Baseline{std::move(how), std::move(name)});
    return *this;
}

Body AfterReset(std::function<void()> reset, std::function<void()> run) {
    return [reset = std::move(reset), run = std::move(run)](benchmark::State& s) {
        for (auto _ : s) {
            s.PauseTiming();
            reset();
            s.ResumeTiming();
            run();
        }
    };
}

bool RequireSame(benchmark::State& state, const std::string& ours, const std::string& baseline) {
    if (ours == baseline) return true;
    // Worded to follow "failed: " in the line Finalize prints, which is why it begins in
    // mid-sentence.
    state.SkipWithError(("it gives \"" + Shown(baseline) + "\" where ours gives \"" + Shown(ours) + "\"").c_str());
    return false;
}

int RunFigures(int argc, char** argv) {
    // Defaults first, so that the same flags given on the command line win.
    std::vector<std::string> args{argc > 0 ? argv[0] : "bench", "--benchmark_repetitions=5",
                                  "--benchmark_min_time=0.1", "--benchmark_enable_random_interleaving=true"};
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    std::vector<char*> ptrs;
    // The pointers lead into the strings of args, which must not grow or change from here on.
    for (auto& a : args) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    // Leaves out the closing null, as argc does. Initialize removes the flags it knows and lowers
    // n; whatever remains is unrecognised and ends the program with 2.
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, ptrs.data());
    if (benchmark::ReportUnrecognizedArguments(n, ptrs.data())) return 2;
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.Failed() ? 1 : 0;
}

double Seconds(const std::function<void()>& work) {
    // A steady clock is unaffected by changes to the system time during a long run.
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PrintFigure(const std::string& what, const std::string& ours, const std::string& how,
                 const std::string& baseline, double ratio) {
    std::printf("%s: ours %s, baseline (%s) %s, ratio %.2f\n", what.c_str(), ours.c_str(), how.c_str(),
                baseline.c_str(), ratio);
    std::fflush(stdout);
}

// The ratio compares times, not rates: 500,000 rows in 2 s against 1 s shows 250000 rows/s against
// 500000 and ratio 2.00, ours being slower.
void PrintRateFigure(const std::string& what, double oursSecs, const std::string& how, double baselineSecs,
                     double Units, const std::string& UnitName) {
    const auto shown = [&](double secs) {
        char text[96];
        std::snprintf(text, sizeof text, "%.3f s (%.0f %s/s)", secs, Units / secs, UnitName.c_str());
        return std::string(text);
    };
    PrintFigure(what, shown(oursSecs), how, shown(baselineSecs), oursSecs / baselineSecs);
}

bool PrintOneRunFigure(const std::string& program, const std::string& what, const std::function<void()>& ours,
                       const std::function<void()>& reset, const std::string& how,
                       const std::function<void()>& baseline, const std::function<std::string()>& summary,
                       double Units, const std::string& UnitName) {
    const double oursSecs = Seconds(ours);
    // Must be read before reset() clears what our run left. Neither summary nor reset falls inside
    // a timed stretch.
    const std::string oursLeft = summary();
    reset();
    const double baseSecs = Seconds(baseline);
    const std::string baseLeft = summary();
    if (oursLeft != baseLeft) {
        std::fprintf(stderr, "%s: ours leaves %s, the baseline %s\n", program.c_str(), oursLeft.c_str(),
                     baseLeft.c_str());
        return false;
    }
    std::printf("%s: both leave %s\n", program.c_str(), oursLeft.c_str());
    PrintRateFigure(what, oursSecs, how, baseSecs, Units, UnitName);
    return true;
}

void PrintRunsFigure(const std::string& what, const std::function<void()>& ours, const std::string& how,
                     const std::function<void()>& baseline, double Units, const std::string& UnitName, int Runs) {
    std::vector<double> oursSecs, baseSecs;
    // Nothing is reset between runs, so both sides must bear repeating; Runs must be at least 1
    // for Median.
    for (int run = 0; run < Runs; ++run) {
        oursSecs.push_back(Seconds(ours));
        baseSecs.push_back(Seconds(baseline));
    }
    PrintRateFigure(what, Median(oursSecs), how, Median(baseSecs), Units, UnitName);
}

std::optional<int> CountArg(int argc, char** argv, int index, int fallback, int least) {
    if (argc <= index) return fallback;
    const std::string_view text = argv[index];
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Three ways to fail: no number or one too large for int ("" or "99999999999"), text left over
    // ("12x"), or a value below least.
    if (ec != std::errc() || end != text.data() + text.size() || value < least) return std::nullopt;
    return value;
}

}  // namespace qv::bench
