// Hot run-time primitives: comma text (preference and symbol lists), FormatDateTime (every log
// line), Currency from text (imported amounts) and FormatFloat (report and status values).
#include <benchmark/benchmark.h>

#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"

static void BM_CommaTextParse(benchmark::State& state) {
    const std::string text = "IBM,MSFT,\"BRK B\",AAPL,\"say \"\"hi\"\"\",GOOG,,T,VZ,\"a,b\",XOM,CVX";
    qv::StringList list;
    for (auto _ : state) {
        list.SetCommaText(text);
        benchmark::DoNotOptimize(list.Count());
    }
}
BENCHMARK(BM_CommaTextParse);

static void BM_CommaTextWrite(benchmark::State& state) {
    qv::StringList list;
    list.SetCommaText("IBM,MSFT,\"BRK B\",AAPL,\"say \"\"hi\"\"\",GOOG,,T,VZ,\"a,b\",XOM,CVX");
    for (auto _ : state) benchmark::DoNotOptimize(list.CommaText());
}
BENCHMARK(BM_CommaTextWrite);

static void BM_FormatDateTimeLogStamp(benchmark::State& state) {
    const qv::TDateTime dt = qv::EncodeDateTime(2024, 2, 3, 19, 50, 7, 45);
    for (auto _ : state) benchmark::DoNotOptimize(qv::FormatDateTime("mm/dd/yyyy hh:nn:ss.zzz AMPM", dt));
}
BENCHMARK(BM_FormatDateTimeLogStamp);

static void BM_CurrencyFromText(benchmark::State& state) {
    qv::Currency c;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::Currency::TryFromString("-1234567.12345", c));
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_CurrencyFromText);

static void BM_FormatFloatMask(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qv::FormatFloat("#,##0.00", 1234567.891));
}
BENCHMARK(BM_FormatFloatMask);

BENCHMARK_MAIN();
