#pragma once
// Google Benchmark programs whose every figure is printed beside a plain baseline doing the same work
// in the same run, one line each: "<what>: ours <t>, baseline (<how>) <t>, ratio <ours / baseline>".
// Times are wall time per operation, the median of repetitions that run interleaved at random, so a
// load spike on the machine seldom favours one side.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv::bench {

using Body = std::function<void(benchmark::State&)>;

class Figure {
public:
    // A plain way of doing the same work, printed against the figure.
    Figure& Against(std::string how, Body baseline);

private:
    friend Figure AddFigure(std::string what, Body ours);
    explicit Figure(std::size_t index) : index_(index) {}
    std::size_t index_;
};

// Registers a figure measured by ours; call Against once per baseline.
Figure AddFigure(std::string what, Body ours);

// A body that times run() alone, each time after an untimed reset(): for work that changes the rows
// it measures.
Body AfterReset(std::function<void()> reset, std::function<void()> run);

// A baseline whose result differs from ours would time other work: the body stops with an error
// (before its timed loop, which then does not run) and the figure's line says so.
bool RequireSame(benchmark::State& state, const std::string& ours, const std::string& baseline);

// Runs the registered figures (Google Benchmark's flags apply) and prints their lines.
int RunFigures(int argc, char** argv);

// A count from the command line (argv[index]): digits only, at least `least`; fallback when the
// argument is missing, nothing when it is no such count.
std::optional<int> CountArg(int argc, char** argv, int index, int fallback, int least);

// The wall time of one run of work, in seconds: for figures of one long run of each side.
double Seconds(const std::function<void()>& work);
// The median of repeated times (the mean of the middle two for an even count).
double Median(std::vector<double> seconds);

// A figure measured by a whole-process run instead of Google Benchmark, printed in the same form:
// "<what>: ours <ours>, baseline (<how>) <baseline>, ratio <ratio>" (ratio: ours / baseline).
void PrintFigure(const std::string& what, const std::string& ours, const std::string& how,
                 const std::string& baseline, double ratio);

// PrintFigure of two measured times, each shown as seconds and Units per second
// ("<t> s (<n> <UnitName>/s)").
void PrintRateFigure(const std::string& what, double oursSecs, const std::string& how, double baselineSecs,
                     double Units, const std::string& UnitName);

// Interleaved whole runs of each side, Runs of each; the medians printed by PrintFigure as seconds
// and Units per second ("<t> s (<n> <UnitName>/s)").
void PrintRunsFigure(const std::string& what, const std::function<void()>& ours, const std::string& how,
                     const std::function<void()>& baseline, double Units, const std::string& UnitName,
                     int Runs = 5);

// One run of each side from the same start (reset() between them) that must leave the same summary():
// "<program>: both leave <summary>" and PrintRateFigure of the two times; false, said on stderr, when
// the summaries differ.
bool PrintOneRunFigure(const std::string& program, const std::string& what, const std::function<void()>& ours,
                       const std::function<void()>& reset, const std::string& how,
                       const std::function<void()>& baseline, const std::function<std::string()>& summary,
                       double Units, const std::string& UnitName);

}  // namespace qv::bench
