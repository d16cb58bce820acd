// 50,000 price records of 500 securities (100 days each, a symbol's days apart, as a daily price file
// lists them) interpreted by ImportPriceRecord on a filled parse list and written by the work-record
// store as the pass writes a prices file (MoveWrkRecsToDB, dcOverWrite), beside a loop on the data
// layer inserting the same parsed rows with one prepared statement, one transaction per row as the
// store writes them. Both must leave the same rows.
//
// The store gives the processor away for 1 ms at fixed intervals; the figure is taken with a clock
// whose pauses return at once.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchCountingClock.h"
#include "BenchFacadeDb.h"
#include "BenchImport.h"
#include "BenchRatio.h"
#include "finops/TDatOps.h"
#include "import/ImportStart.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_SPHfields.h"
#include "schema/io_Decl.h"

namespace {

constexpr int kSymbols = 500;
constexpr int kDays = 100;
constexpr int kRecords = kSymbols * kDays;
constexpr std::uint8_t kSph = 23;
const qv::TDateTime kFirstDay = qv::EncodeDate(2024, 1, 1);

// One record as the reader leaves it.
struct Parsed {
    std::string symbol;
    qv::TDateTime day = 0;
    double close = 0, open = 0, high = 0, low = 0, volume = 0;
};

std::string SymbolOf(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "SYM%03d", n);
    return buf;
}

std::vector<Parsed> Records() {
    std::vector<Parsed> out;
    out.reserve(kRecords);
    for (int d = 0; d < kDays; ++d)
        for (int s = 0; s < kSymbols; ++s) {
            const double c = 10 + s * 0.25 + d * 0.01;
            out.push_back({SymbolOf(s), kFirstDay + d, c, c - 0.5, c + 1, c - 1, 1000.0 + s + d});
        }
    return out;
}

// The price fields of a record spec, in the order the record fills them.
const char* const kFields[] = {"SYMBOL", "DATE", "CLOSE", "OPEN", "HIGH", "LOW", "VOLUME"};

void Fill(qv::TparseList& list, const Parsed& r) {
    list.Spec(0).StrValue = r.symbol;
    list.Spec(1).DateValue = r.day;
    list.Spec(2).NumValue = r.close;
    list.Spec(3).NumValue = r.open;
    list.Spec(4).NumValue = r.high;
    list.Spec(5).NumValue = r.low;
    list.Spec(6).NumValue = r.volume;
}

void InsertRaw(qv::Connection& db, const std::vector<Parsed>& rows) {
    using namespace qv;
    bench::PreparedInsert insert(db, kSph,
                                 {sphf::Symbol, sphf::Date, sphf::Time, sphf::Close, sphf::Open, sphf::High,
                                  sphf::Low, sphf::Volume, sphf::TempRecord});
    const TDateTime endOfDay = EncodeTime(23, 59, 0, 0);
    for (const Parsed& r : rows) {
        const Variant values[] = {Variant(r.symbol),
                                  Variant::FromDate(r.day),
                                  Variant::FromDate(endOfDay),
                                  Variant(r.close),
                                  Variant(r.open),
                                  Variant(r.high),
                                  Variant(r.low),
                                  Variant(r.volume),
                                  Variant(false)};
        insert.Row(values);
    }
}

std::string Sums(qv::Connection& db) {
    qv::Query q(&db);
    q.SetSQL("SELECT COUNT(*) AS N, COUNT(DISTINCT SPH_Symbol) AS S, SUM(SPH_Close) AS C, SUM(SPH_High) AS H, "
             "SUM(SPH_Volume) AS V FROM " +
             std::string(qv::RecTypeTableName(kSph)));
    q.Open();
    char buf[200];
    std::snprintf(buf, sizeof buf, "%d rows, %d symbols, closes %.2f, highs %.2f, volume %.0f",
                  q.FieldByName("N").AsInteger(), q.FieldByName("S").AsInteger(), q.FieldByName("C").AsFloat(),
                  q.FieldByName("H").AsFloat(), q.FieldByName("V").AsFloat());
    return buf;
}

}  // namespace

int main(int, char**) try {
    using namespace qv;
    auto clock = std::make_shared<bench::CountingClock>();
    SetClock(clock);
    InstallImport();
    const std::string fixed(RecTypeTableName(19)), prices(RecTypeTableName(kSph));
    bench::BenchFacadeDb data("qv_bench_importprices", {fixed.c_str(), prices.c_str()},
                              [](Connection& db) { bench::SeedSecurities(db, kSymbols, SymbolOf); });
    bench::ImportSpec spec(data, kSph, kFields);
    TBDimp& engine = spec.engine;
    TparseList& list = spec.list;
    TDatOps& store = *engine.FsvOps->DatOps();
    const std::vector<Parsed> rows = Records();
    const auto empty = [&] { data.db.Execute("DELETE FROM " + prices); };

    const auto ours = [&] {
        for (const Parsed& r : rows) {
            Fill(list, r);
            list.ImportRecord(kSph, "prices.csv");
        }
        store.MoveWrkRecsToDB(kSph, TDataConflictActionType::dcOverWrite, false, 0);
    };
    const auto baseline = [&] { InsertRaw(data.db, rows); };

    double interpretSecs = 0;
    const double totalSecs = bench::Seconds([&] {
        interpretSecs = bench::Seconds([&] {
            for (const Parsed& r : rows) {
                Fill(list, r);
                list.ImportRecord(kSph, "prices.csv");
            }
        });
        store.MoveWrkRecsToDB(kSph, TDataConflictActionType::dcOverWrite, false, 0);
    });
    const std::string oursRows = Sums(data.db);
    empty();
    baseline();
    const std::string rawRows = Sums(data.db);
    if (oursRows != rawRows) {
        std::fprintf(stderr, "bench_importprices: the import leaves %s, the raw loop %s\n", oursRows.c_str(),
                     rawRows.c_str());
        SetClock(nullptr);
        return 1;
    }
    std::printf("bench_importprices: both leave %s\n", oursRows.c_str());
    std::printf("bench_importprices: of a first run's %.3f s the interpretation took %.3f s, the store's write the rest\n",
                totalSecs, interpretSecs);

    bench::PrintRunsFigure(
        "ImportPriceRecord and MoveWrkRecsToDB (dcOverWrite), 50,000 price records of 500 securities",
        [&] {
            empty();
            ours();
        },
        "a prepared insert per parsed row on the data layer, one transaction each",
        [&] {
            empty();
            baseline();
        },
        kRecords, "records", 3);
    SetClock(nullptr);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_importprices: %s\n", e.what());
    qv::SetClock(nullptr);
    return 1;
}
