// The generic import of a comma-delimited blotter file (100,000 lines of 200 accounts and 500 securities,
// or the count given as the first argument): read, split, stored into work records field by field and
// written by the work-record store, beside a loop on the data layer that splits the same lines and
// inserts their columns with one prepared statement, one transaction per row as the store writes them.
// Both must leave the same rows. One run of each.
//
// The engine gives the processor away for 1 ms after every line; the figure is taken with a clock whose
// pauses return at once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchCountingClock.h"
#include "BenchFacadeDb.h"
#include "BenchImport.h"
#include "BenchRatio.h"
#include "import/ImportStart.h"
#include "import/io_GDImpTemplates.h"
#include "import/io_GenImport.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ATBfields.h"

namespace {

constexpr int kAccounts = 200;
constexpr int kSymbols = 500;
constexpr std::uint8_t kAtb = 4;

std::string Numbered(const char* prefix, int n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%s%03d", prefix, n);
    return buf;
}

// account, symbol, date, code, quantity, price, description
void WriteFile(const std::string& path, int lines) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < lines; ++i) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s,%s,%02d/%02d/2024,%s,%d,%.2f,Order %d of the day\r\n",
                      Numbered("ACCT", i % kAccounts).c_str(), Numbered("SYM", i % kSymbols).c_str(), 1 + i % 12,
                      1 + i % 28, i % 3 ? "BUY" : "SLL", 10 + i % 90, 5 + (i % 400) * 0.25, i);
        out << buf;
    }
}

struct Column {
    const char* name;
    int col;
    const char* fmt;
};
const Column kColumns[] = {{"ATB_BrokerDealerAcctNo", 1, ""}, {"ATB_ClientAccountNumber", 1, ""},
                           {"ATB_Symbol", 2, ""},             {"ATB_ExecDate", 3, "mm/dd/yyyy"},
                           {"ATB_TAC", 4, ""},                {"ATB_Quantity", 5, ""},
                           {"ATB_Price", 6, ""},              {"ATB_Description", 7, "ALLOWSPACES"}};

// The same columns read from the split lines as the template types them.
void InsertRaw(qv::Connection& db, const std::string& path) {
    using namespace qv;
    std::vector<int> ids;
    for (const Column& c : kColumns) ids.push_back(FieldIdByName(kAtb, c.name));
    bench::PreparedInsert insert(db, kAtb, ids);
    std::ifstream in(path, std::ios::binary);
    std::string line;
    StringList cols;
    std::vector<Variant> values(ids.size());
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::size_t d = line.rfind(',');
        cols.SetCommaText(line.substr(0, d));
        cols.Add(line.substr(d + 1));
        const int m = std::atoi(cols[2].substr(0, 2).c_str()), day = std::atoi(cols[2].substr(3, 2).c_str());
        values[0] = Variant(cols[0]);
        values[1] = Variant(cols[0]);
        values[2] = Variant(cols[1]);
        values[3] = Variant::FromDate(EncodeDate(2024, m, day));
        values[4] = Variant(cols[3]);
        // the engine's sign rules: a sale lowers the shares
        values[5] = Variant(std::atof(cols[4].c_str()) * (cols[3] == "SLL" ? -1 : 1));
        values[6] = Variant(std::atof(cols[5].c_str()));
        values[7] = Variant(cols[6]);
        insert.Row(values);
    }
}

std::string Sums(qv::Connection& db) {
    qv::Query q(&db);
    q.SetSQL("SELECT COUNT(*) AS N, COUNT(DISTINCT ATB_Symbol) AS S, COUNT(DISTINCT ATB_BrokerDealerAcctNo) AS A, "
             "COUNT(DISTINCT ATB_ExecDate) AS D, COUNT(DISTINCT ATB_Description) AS T, SUM(ATB_Quantity) AS Q, "
             "SUM(ATB_Price) AS P FROM " +
             std::string(qv::RecTypeTableName(kAtb)));
    q.Open();
    char buf[240];
    std::snprintf(buf, sizeof buf, "%d rows, %d symbols, %d accounts, %d days, %d descriptions, quantity %.2f, "
                  "prices %.2f",
                  q.FieldByName("N").AsInteger(), q.FieldByName("S").AsInteger(), q.FieldByName("A").AsInteger(),
                  q.FieldByName("D").AsInteger(), q.FieldByName("T").AsInteger(), q.FieldByName("Q").AsFloat(),
                  q.FieldByName("P").AsFloat());
    return buf;
}

}  // namespace

int main(int argc, char** argv) try {
    using namespace qv;
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    auto clock = std::make_shared<bench::CountingClock>();
    SetClock(clock);
    InstallImport();
    const std::string blotter(RecTypeTableName(kAtb)), accounts(RecTypeTableName(3)), fixed(RecTypeTableName(19)),
        computed(RecTypeTableName(20));
    // The post-processing adds each traded security with its computed-data row.
    bench::BenchFacadeDb data("qv_bench_genimport", {blotter.c_str(), accounts.c_str(), fixed.c_str(), computed.c_str()},
                              [](Connection&) {});
    const std::string path = data.folder_.Path("blotter.csv");
    WriteFile(path, lines);

    TFieldImpSpecList specs;
    for (const Column& c : kColumns) {
        auto s = std::make_unique<TFieldImpSpec>();
        s->FieldName = c.name;
        s->SrcColNum = c.col;
        s->FormatStr = c.fmt;
        specs.Add(std::move(s));
    }
    StringList rules;
    TImpFilterList filters;
    bool answered = false;
    const auto ours = [&] {
        TGenericImport engine(kAtb, TImportTypes::imDelimited, TAltDateSources::asInRecord, "", ",", "", "", "", "",
                              rules, filters, specs, data.callback.get(), path, "bench");
        std::string error;
        answered = engine.ImportFile(error);
    };
    const auto reset = [&] { data.db.Execute("DELETE FROM " + blotter); };
    const auto baseline = [&] { InsertRaw(data.db, path); };
    const bool same = bench::PrintOneRunFigure(
        "bench_genimport", "TGenericImport.ImportFile, " + std::to_string(lines) + " comma-delimited blotter lines",
        ours, reset, "the same lines split and inserted with one prepared statement on the data layer, one "
                     "transaction each",
        baseline, [&] { return Sums(data.db); }, lines, "lines");
    std::printf("bench_genimport: the engine's pauses would have added %.1f s\n", clock->SleptMs() / 1000.0);
    SetClock(nullptr);
    return same && answered ? 0 : 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_genimport: %s\n", e.what());
    qv::SetClock(nullptr);
    return 1;
}
