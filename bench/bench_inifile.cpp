// Throughput of a per-job status file of 200 keys: a job writes one detail line per progress step
// (each write replaces the file atomically) while other objects read it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/inifile/IniFile.h"
#include "platform/inifile/MemIniFile.h"

namespace {

struct StatusFile {
    StatusFile() {
        char tmpl[] = "/tmp/qv_bench_ini_XXXXXX";
        dir = ::mkdtemp(tmpl);
        path = dir + "/user_16.ini";
        qv::IniFile ini(path);
        ini.WriteString("Global", "TaskName", "Batch valuation");
        ini.WriteString("Global", "TaskStatus", "Active");
        for (int i = 0; i < 195; ++i)
            ini.WriteString("Details", "Line" + std::to_string(i), "Valued account " + std::to_string(i) + " of 195");
    }
    ~StatusFile() { std::filesystem::remove_all(dir); }
    std::string dir, path;
};

void BM_StatusWrite(benchmark::State& state) {
    StatusFile f;
    qv::IniFile ini(f.path);
    int n = 0;
    for (auto _ : state) ini.WriteInteger("Global", "PercentDone", n++ % 100);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusWrite);

void BM_StatusReadUnchanged(benchmark::State& state) {
    StatusFile f;
    qv::IniFile ini(f.path);
    ::usleep(50'000);  // past the window in which a fresh file is re-read to be safe
    for (auto _ : state) benchmark::DoNotOptimize(ini.ReadString("Details", "Line150", ""));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusReadUnchanged);

void BM_StatusReadAfterWrite(benchmark::State& state) {
    StatusFile f;
    qv::IniFile writer(f.path), reader(f.path);
    int n = 0;
    for (auto _ : state) {
        writer.WriteInteger("Global", "PercentDone", n++ % 100);
        benchmark::DoNotOptimize(reader.ReadString("Global", "PercentDone", ""));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusReadAfterWrite);

void BM_MemIniLoad(benchmark::State& state) {
    StatusFile f;
    for (auto _ : state) {
        qv::MemIniFile mem(f.path);
        benchmark::DoNotOptimize(mem.ReadString("Details", "Line150", ""));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemIniLoad);

}  // namespace

BENCHMARK_MAIN();
