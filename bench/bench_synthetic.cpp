// The synthetic price series of a blend of three indices over ten years of business-day prices, beside
// reading the three price histories alone (the same adjusted reads the series makes). The blend is
// defined by one security note; the SQLite file holds the 3 x 2,600 prices.
#include <cstdio>
#include <string>
#include <vector>

#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "finops/TFsvOps.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rtl/DateTime.h"
#include "schema/fsv_ADOrec.h"

namespace {

// The blend note written in Fill spells out these same symbols, so a change here must be made
// there too.
const char* const kComponents[] = {"IDXA", "IDXB", "IDXC"};
const qv::TDateTime kStart = qv::EncodeDate(2014, 1, 2);
const qv::TDateTime kEnd = qv::EncodeDate(2023, 12, 29);

// Prices begin 100 days before kStart, so the reads that reach back to kStart - 94 stay inside the
// stored range.
void Fill(qv::Connection& db) {
    auto sph = qv::bench::EmptyTable(db, "SecList_PriceHistory");
    for (int c = 0; c < 3; ++c)
        for (qv::TDateTime d = kStart - 100; d <= kEnd + 1; d += 1) {
            // A date that is not its own previous business day is skipped, leaving rows for
            // business days only.
            if (qv::PrevBusinessDay(d) != d) continue;
            sph->Append();
            sph->FieldByName("SPH_Symbol").SetAsString(kComponents[c]);
            sph->FieldByName("SPH_Date").SetAsDateTime(d);
            sph->FieldByName("SPH_DataSource").SetAsString("Y");
            // Components start 10 apart and rise 0.02 per calendar day: IDXB is 110 at kStart and
            // 111 fifty days later.
            sph->FieldByName("SPH_Close").SetAsFloat(100.0 + c * 10 + (d - kStart) / 50.0);
            sph->Post();
        }
    sph->UpdateBatch();
    auto snh = qv::bench::EmptyTable(db, "SecList_NotesHistory");
    snh->Append();
    snh->FieldByName("SNH_Symbol").SetAsString("BLEND");
    // Dated before kStart so that the blend definition already exists on the first day of the
    // series.
    snh->FieldByName("SNH_Date").SetAsDateTime(kStart - 30);
    snh->FieldByName("SNH_NoteType").SetAsInteger(2);
    // The weights add up to 100%.
    snh->FieldByName("SNH_Note").SetAsString("Blend=50% IDXA, 30% IDXB, 20% IDXC");
    snh->Post();
    snh->UpdateBatch();
}

int Synthetic(qv::TFsvOps& ops) { return ops.GetSyntheticSPHrecs("BLEND", kStart, kEnd, false)->RecordCount(); }

// Returns the row total so that the reads have a result the timing loop can consume.
int HistoriesAlone(qv::TFsvOps& ops) {
    int rows = 0;
    for (const char* c : kComponents)
        rows += ops.GetSPHrecsForDateRange(c, kStart - 94, kEnd + 1, "SPH_Date,SPH_Close", false, true)->RecordCount();
    return rows;
}

}  // namespace

int main(int argc, char** argv) try {
    qv::bench::BenchFacadeDb data("qv_bench_synthetic",
                                  {"SecList_PriceHistory", "SecList_NotesHistory", "SecList_DividendHistory"}, Fill);
    qv::TFsvOps& ops = *data.ops;
    const int days = Synthetic(ops);
    // The series must have one row per calendar day with both ends included, although prices exist
    // only for business days: 3648 days apart plus 1 makes 3649.
    if (days != static_cast<int>(kEnd - kStart) + 1) {
        std::fprintf(stderr, "bench_synthetic: the series has %d days, not %d\n", days,
                     static_cast<int>(kEnd - kStart) + 1);
        return 1;
    }
    // The lambdas hold ops by reference and run only inside RunFigures, so data must stay alive
    // until that call returns.
    qv::bench::AddFigure("GetSyntheticSPHrecs, three components over ten years of business-day prices",
                         [&ops](benchmark::State& s) {
                             for (auto _ : s) benchmark::DoNotOptimize(Synthetic(ops));
                         })
        .Against("the three adjusted price histories read alone", [&ops](benchmark::State& s) {
            for (auto _ : s) benchmark::DoNotOptimize(HistoriesAlone(ops));
        });
    return qv::bench::RunFigures(argc, argv);
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_synthetic: %s\n", e.what());
    return 1;
}
