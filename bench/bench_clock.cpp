// Cost of reading "now" through the process clock, which every log line and status write pays, beside
// the same reading written inline, and beside the bare system time without the local zone.
#include <time.h>

#include <chrono>

#include "BenchRatio.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"

namespace {

using namespace std::chrono;

constexpr double kMsPerDay = 86400000.0;

std::int64_t UnixMs() { return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(); }

// Local time as a TDateTime: the system time, the zone's offset at that moment, arithmetic.
qv::TDateTime LocalNowInline() {
    const std::int64_t ms = UnixMs();
    const time_t secs = static_cast<time_t>(ms / 1000);
    tm lt{};
    localtime_r(&secs, &lt);
    return qv::kUnixDateDelta + (static_cast<double>(ms) + static_cast<double>(lt.tm_gmtoff) * 1000.0) / kMsPerDay;
}

void ClockNow(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qv::TheClock().Now());
}

void LocalInline(benchmark::State& state) {
    // Both read the same moment to the millisecond (or straddle one tick).
    const double apart_ms = (LocalNowInline() - qv::TheClock().Now()) * kMsPerDay;
    if (apart_ms < -1.5 || apart_ms > 1.5) state.SkipWithError("it reads another time than the process clock");
    for (auto _ : state) benchmark::DoNotOptimize(LocalNowInline());
}

void UtcInline(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qv::kUnixDateDelta + static_cast<double>(UnixMs()) / kMsPerDay);
}

}  // namespace

int main(int argc, char** argv) {
    qv::bench::AddFigure("Clock Now", ClockNow)
        .Against("system_clock, localtime_r for the zone offset, arithmetic", LocalInline)
        .Against("system_clock and arithmetic in UTC, no zone offset", UtcInline);
    return qv::bench::RunFigures(argc, argv);
}
