// The facade's market price with a warm close-price cache: 1,000,000 GetPHMktPrice calls over 500
// symbols x 250 business days, in a scattered order, beside a plain ordered map of the same prices
// answering the same look-ups. The cache is warmed from an SQLite file of the 125,000 prices first.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "finops/TFsvOps.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

namespace {

// Both sides replay one shared call list from the PriceGrid that Grid() builds on first use.
// FillPrices writes the grid's prices to the database, WarmCache asks the facade for each of them,
// and MakePlainMap puts the same doubles in a map. main then runs FacadeCalls and MapCalls once
// untimed and registers the figures if their sums agree exactly. The warming has to come before
// the timed calls, and the grid has to outlive the map, whose keys view its strings.
constexpr int kSymbols = 500;
constexpr int kDays = 250;
constexpr int kCalls = 1000000;

struct PriceGrid {
    std::vector<std::string> symbols;
    std::vector<qv::TDateTime> days;  // business days from 3 January 2023
    // The call order: symbol and day indexes, scattered by a fixed generator.
    std::vector<std::pair<int, int>> calls;

    PriceGrid() {
        char buf[16];
        for (int s = 0; s < kSymbols; ++s) {
            std::snprintf(buf, sizeof buf, "SYM%03d", s);
            symbols.emplace_back(buf);
        }
        // Walks calendar days and keeps a day when PrevBusinessDay gives back the day itself,
        // until 250 are kept. The last date therefore depends on the business calendar.
        for (qv::TDateTime d = qv::EncodeDate(2023, 1, 3); static_cast<int>(days.size()) < kDays; d += 1)
            if (qv::PrevBusinessDay(d) == d) days.push_back(d);
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        calls.reserve(kCalls);
        for (int i = 0; i < kCalls; ++i) {
            // Unsigned 64-bit arithmetic wraps by definition, so the same sequence comes out on
            // each run and platform.
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            // The low bits of such a generator repeat after short periods, so they are shifted out
            // before the remainders are taken.
            calls.emplace_back(static_cast<int>((x >> 33) % kSymbols), static_cast<int>((x >> 13) % kDays));
        }
    }
    // For example, symbol 3 on day 20 costs 10 + 3 + 0.02 = 13.02. The day part stays below 0.25,
    // so no two pairs share a price, and none is zero.
    static double PriceOf(int s, int d) { return 10.0 + s + d / 1000.0; }
};

const PriceGrid& Grid() {
    static const PriceGrid g;
    return g;
}

void FillPrices(qv::Connection& db) {
    const PriceGrid& g = Grid();
    qv::Query slf(&db);
    // The false condition returns no rows but still gives the query the table's columns to append
    // to.
    slf.SetSQL("SELECT * FROM SecList_FixedData WHERE 1 = 0");
    slf.SetLockType(qv::ltBatchOptimistic);
    slf.Open();
    for (const std::string& s : g.symbols) {
        slf.Append();
        slf.FieldByName("SLF_Symbol").SetAsString(s);
        slf.FieldByName("SLF_Currency").SetAsString("$");
        slf.Post();
    }
    slf.UpdateBatch();
    qv::Query sph(&db);
    sph.SetSQL("SELECT * FROM SecList_PriceHistory WHERE 1 = 0");
    sph.SetLockType(qv::ltBatchOptimistic);
    sph.Open();
    for (int s = 0; s < kSymbols; ++s)
        for (int d = 0; d < kDays; ++d) {
            sph.Append();
            sph.FieldByName("SPH_Symbol").SetAsString(g.symbols[static_cast<std::size_t>(s)]);
            sph.FieldByName("SPH_Date").SetAsDateTime(g.days[static_cast<std::size_t>(d)]);
            sph.FieldByName("SPH_DataSource").SetAsString("Y");
            // main compares the sums with no tolerance, so the price must come back from this
            // column as the same double.
            sph.FieldByName("SPH_Close").SetAsFloat(PriceGrid::PriceOf(s, d));
            sph.Post();
        }
    sph.UpdateBatch();
}

using PricesDb = qv::bench::BenchFacadeDb;

// Fixes the arguments that do not vary between look-ups. The source and when variables belong to
// the caller, so one string serves a whole loop of calls.
double Ask(qv::TFsvOps& ops, const std::string& symbol, qv::TDateTime day, const qv::Variant& orig,
           std::string& source, qv::TDateTime& when) {
    qv::TDnloadType dnload = qv::TDnloadType::DontDnload;
    bool intraday = false;
    return ops.GetPHMktPrice(day, symbol, orig, false, source, when, dnload, intraday, 0, false, "");
}

// Every symbol and day once, from the price history.
void WarmCache(qv::TFsvOps& ops) {
    const PriceGrid& g = Grid();
    const qv::Variant orig(0.0);
    std::string source;
    qv::TDateTime when = 0;
    // The prices returned are dropped; what counts is the state the calls leave in ops. The
    // 1,000,000 later calls fall on these 125,000 pairs, about eight to a pair.
    for (const std::string& s : g.symbols)
        for (qv::TDateTime d : g.days) Ask(ops, s, d, orig, source, when);
}

// Adds in the order of the call list, as MapCalls does. Floating-point sums depend on order, so
// changing one loop alone could break the equality check.
double FacadeCalls(qv::TFsvOps& ops) {
    const PriceGrid& g = Grid();
    const qv::Variant orig(0.0);
    std::string source;
    qv::TDateTime when = 0;
    double sum = 0;
    for (const auto& [s, d] : g.calls)
        sum += Ask(ops, g.symbols[static_cast<std::size_t>(s)], g.days[static_cast<std::size_t>(d)], orig, source,
                   when);
    return sum;
}

using PlainMap = std::map<std::pair<std::string_view, qv::TDateTime>, double>;

// The keys hold views, not copies, of the symbols in Grid(). That is sound because the grid is a
// static that is not changed after it is built.
PlainMap MakePlainMap() {
    const PriceGrid& g = Grid();
    PlainMap m;
    for (int s = 0; s < kSymbols; ++s)
        for (int d = 0; d < kDays; ++d)
            m.emplace(std::pair{std::string_view(g.symbols[static_cast<std::size_t>(s)]),
                                g.days[static_cast<std::size_t>(d)]},
                      PriceGrid::PriceOf(s, d));
    return m;
}

double MapCalls(const PlainMap& m) {
    const PriceGrid& g = Grid();
    double sum = 0;
    for (const auto& [s, d] : g.calls) {
        const auto it = m.find({g.symbols[static_cast<std::size_t>(s)], g.days[static_cast<std::size_t>(d)]});
        // A pair that is not found adds nothing, so it shows up as a lower sum.
        if (it != m.end()) sum += it->second;
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv) try {
    PricesDb data("qv_bench_prices", {"SecList_FixedData", "SecList_PriceHistory"}, FillPrices);
    WarmCache(*data.ops);
    const PlainMap plain = MakePlainMap();
    const double ours = FacadeCalls(*data.ops);
    const double baseline = MapCalls(plain);
    // The zero test stops two empty sides from passing as equal. With prices of at least 10, a
    // full run sums to 10,000,000 or more.
    if (baseline == 0 || ours != baseline) {
        std::fprintf(stderr, "bench_prices: the facade's prices sum to %.6f, the map's to %.6f\n", ours, baseline);
        return 1;
    }
    qv::bench::AddFigure("1,000,000 GetPHMktPrice calls, warm cache of 500 symbols x 250 days",
                         [&](benchmark::State& s) {
                             for (auto _ : s) benchmark::DoNotOptimize(FacadeCalls(*data.ops));
                         })
        .Against("std::map of the same prices", [&](benchmark::State& s) {
            for (auto _ : s) benchmark::DoNotOptimize(MapCalls(plain));
        });
    return qv::bench::RunFigures(argc, argv);
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_prices: %s\n", e.what());
    return 1;
}
