// Cost of reading "now" through the process clock, which every log line and status write pays.
#include <benchmark/benchmark.h>

#include "platform/rtl/Clock.h"

static void BM_ClockNow(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qv::TheClock().Now());
}
BENCHMARK(BM_ClockNow);

BENCHMARK_MAIN();
