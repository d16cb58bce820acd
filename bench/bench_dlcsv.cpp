// A historic price file of 5,000 rows for one security fetched from a loopback server, split and turned
// into items by the CSV loader (DoHistoricPrices) and stored by the download callback (DataAvailable,
// a bound select and one transaction per row), beside a loop on the data layer inserting the same rows
// with one prepared statement, one transaction each. Both must leave the same rows.
//
// The loader and the store pause after each request and row; the figure is taken with a clock whose
// pauses return at once.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchCountingClock.h"
#include "BenchFacadeDb.h"
#include "BenchImport.h"
#include "BenchRatio.h"
#include "download/DSrvClBk.h"
#include "download/DSrvDecl.h"
#include "download/HttpCSVDL.h"
#include "foundation/QVUtils.h"
#include "platform/inifile/IniFile.h"
#include "platform/net/testsupport/TestHttpServer.h"
#include "platform/rtl/Format.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_SPHfields.h"

namespace {

constexpr int kRows = 5000;
// The table name, the prepared insert and the summary query all take the record type from this
// constant, so they address the same table.
constexpr std::uint8_t kSph = 23;
// Rows lie on consecutive calendar days, weekends included, so row i is dated kFirstDay + i and
// the last, row 4,999, falls on 10 September 2013.
const qv::TDateTime kFirstDay = qv::EncodeDate(2000, 1, 3);

struct Row {
    qv::TDateTime day;
    double open, high, low, close, volume;
};

std::vector<Row> Rows() {
    std::vector<Row> out;
    for (int i = 0; i < kRows; ++i) {
        // The close climbs from 20 by 0.25 and starts again after 400 rows, so it stays between 20
        // and 119.75. Row 5 closes at 21.25, with open 20.75, high 22.25 and low 20.25. Quarters
        // are exact in binary and in two decimals, so printing them to the CSV loses nothing.
        const double c = 20 + (i % 400) * 0.25;
        out.push_back({kFirstDay + i, c - 0.5, c + 1, c - 1, c, 1000.0 + i});
    }
    return out;
}

std::string Csv(const std::vector<Row>& rows) {
    std::string body = "Date,Open,High,Low,Close,Volume\r\n";
    char buf[160];
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {  // newest first, as price services list them
        // Row 0 becomes "2000-01-03,19.50,21.00,19.00,20.00,1000". The column order has to agree
        // with FieldMap1 in the service file written by main.
        std::snprintf(buf, sizeof buf, "%s,%.2f,%.2f,%.2f,%.2f,%.0f\r\n",
                      qv::FormatDateTime("yyyy-mm-dd", it->day, qv::FixedFormatSettings()).c_str(), it->open,
                      it->high, it->low, it->close, it->volume);
        body += buf;
    }
    return body;
}

void InsertRaw(qv::Connection& db, const std::vector<Row>& rows) {
    using namespace qv;
    // The ten fields listed here and the ten values built per row are matched by position, so any
    // change to one list needs the same change in the other.
    bench::PreparedInsert insert(db, kSph,
                                 {sphf::Symbol, sphf::Date, sphf::DataSource, sphf::Open, sphf::High, sphf::Low,
                                  sphf::Close, sphf::Close8, sphf::Volume, sphf::TempRecord});
    for (const Row& r : rows) {
        // The close is given twice, for Close and Close8. Data source BNCH and a false TempRecord
        // are what the filter in Sums selects.
        const Variant values[] = {Variant("ACME"), Variant::FromDate(r.day), Variant("BNCH"), Variant(r.open),
                                  Variant(r.high),  Variant(r.low),          Variant(r.close), Variant(r.close),
                                  Variant(r.volume), Variant(false)};
        insert.Row(values);
    }
}

std::string Sums(qv::Connection& db) {
    qv::Query q(&db);
    // For the generated rows the closes add up to 344,375.00, the opens, each 0.50 lower, to
    // 341,875.00, and the volumes to 17,497,500. The first and last date show that the whole range
    // arrived.
    q.SetSQL("SELECT COUNT(*) AS N, SUM(SPH_Open) AS O, SUM(SPH_Close) AS C, SUM(SPH_Close8) AS C8, "
             "SUM(SPH_Volume) AS V, MIN(SPH_Date) AS F, MAX(SPH_Date) AS L FROM " +
             std::string(qv::RecTypeTableName(kSph)) + " WHERE SPH_DataSource = 'BNCH' AND NOT SPH_TempRecord");
    q.Open();
    char buf[240];
    std::snprintf(buf, sizeof buf, "%d rows from %s to %s, opens %.2f, closes %.2f (%.2f), volume %.0f",
                  q.FieldByName("N").AsInteger(), q.FieldByName("F").AsString().c_str(),
                  q.FieldByName("L").AsString().c_str(), q.FieldByName("O").AsFloat(), q.FieldByName("C").AsFloat(),
                  q.FieldByName("C8").AsFloat(), q.FieldByName("V").AsFloat());
    return buf;
}

}  // namespace

int main(int, char**) try {
    using namespace qv;
    auto clock = std::make_shared<bench::CountingClock>();
    // The clock is installed before any service or loader exists, so their pauses are counted from
    // the start.
    SetClock(clock);
    SetDebugTraceSink([](const std::string&) {});  // a trace line per stored row is not what is measured
    // The names are kept in strings because the table list below takes plain character pointers
    // into them.
    const std::string fixed(RecTypeTableName(19)), prices(RecTypeTableName(kSph));
    // The fill callback is empty: both sides work from a price table without seeded rows.
    bench::BenchFacadeDb data("qv_bench_dlcsv", {fixed.c_str(), prices.c_str()}, [](Connection&) {});
    const std::vector<Row> rows = Rows();

    TestHttpServer server;
    server.AddBody("/hist/ACME.csv", Csv(rows));
    const std::string svcPath = data.folder_.Path("Bench.Svc");
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before IniFile opens it. The server must already exist, as its port goes into the URL.
    // SLF_Symbol in that URL has to become ACME to reach the path served above.
    std::ofstream(svcPath) << "[General]\nServiceId=2\nDatasource=BNCH\n[Historic]\nBaseURL=http://127.0.0.1:"
                           << server.Port()
                           << "/hist/SLF_Symbol.csv?a=frdate.mm&b=frdate.dd&c=frdate.yyyy\nDateFormat=YYYY-MM-DD\n"
                              "FieldMap1=SPH_Date=1,SPH_Open,SPH_High,SPH_Low,SPH_Close,SPH_Volume\n";
    IniFile ini(svcPath);
    TDataService service(nullptr, nullptr, nullptr, &data.db);
    if (!service.InitializeCallBack()) throw Exception("the download callback did not start");

    // Both ends count, hence the -1: 5,000 rows end 4,999 days after the first.
    const TDateTime lastDay = kFirstDay + kRows - 1;
    const auto empty = [&] { data.db.Execute("DELETE FROM " + prices); };
    // Plan and loader are built anew inside the call, so no state is carried from one call to
    // another.
    const auto ours = [&] {
        TBaseSvcDLoader::TDLspecList plan;
        // The specification takes the last day before the first, whereas InitializeSvc below takes
        // the first day before the last.
        plan.push_back(std::make_unique<TDLspecRec>(DownloadDataType::dl_Historic, lastDay, kFirstDay, "ACME",
                                                    "ACME", ""));
        THTTPCSVDL loader;
        DownloadDataTypeSet types;
        types.Include(DownloadDataType::dl_Historic);
        loader.InitializeSvc(data.ops.get(), &ini, &service, &plan, types, Now(), kFirstDay, lastDay);
        // The download type is set on the loader by hand, after InitializeSvc and before
        // ProcessScript runs.
        loader.FCurDLtype = DownloadDataType::dl_Historic;
        if (loader.ProcessScript() != 0) throw Exception("the historic download stored nothing");
    };
    const auto baseline = [&] { InsertRaw(data.db, rows); };

    // The counter is read here so that the difference printed at the end covers only pauses made
    // while the figure was taken.
    const std::int64_t sleptBefore = clock->SleptMs();
    const bool same = bench::PrintOneRunFigure(
        "bench_dlcsv", "DoHistoricPrices and DataAvailable, a 5,000-row historic CSV on loopback", ours, empty,
        "a prepared insert per row on the data layer, one transaction each", baseline, [&] { return Sums(data.db); },
        kRows, "rows");
    std::printf("bench_dlcsv: pauses left out of the download: %lld ms\n",
                static_cast<long long>(clock->SleptMs() - sleptBefore));
    if (!same) {
        // The clock is reset on each way out of main: here, on success and in the exception
        // handler.
        SetClock(nullptr);
        return 1;
    }
    SetClock(nullptr);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_dlcsv: %s\n", e.what());
    qv::SetClock(nullptr);
    return 1;
}
