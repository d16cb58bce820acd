// The record reader (TBDimp::ReadAndImportData) over a 100,000-line comma file of 10 fields, one
// record per line, each field cut out by its field spec and handed to a counting interpreter, beside
// a plain loop reading the same file by lines and splitting each at its commas. Both sides must see
// the same number of records and fields.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "import/io_BDimp.h"
#include "import/io_Idi.h"
#include "import/io_ParseSpecs.h"
#include "schema/io_Decl.h"

namespace {

constexpr int kLines = 100'000;
constexpr int kFields = 10;

// Records and filled field values the interpreter was handed.
struct Counted {
    static inline std::int64_t records = 0;
    static inline std::int64_t fields = 0;
    static void Note(qv::TparseList& list) {
        ++records;
        for (int i = 0; i < list.Count(); ++i)
            if (!list.Spec(i).StrValue.empty()) ++fields;
    }
};

std::string WriteData(const std::string& path) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(kLines) * 80);
    for (int n = 0; n < kLines; ++n) {
        bytes += "ACCT" + std::to_string(n % 997) + ",05/20/2024,BUY,IBM" + std::to_string(n % 50) + ",\"INTL, BUS\"," +
                 std::to_string(100 + n % 300) + ",123.45," + std::to_string(n) + ".50,USD,Bought shares\r\n";
    }
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The plain way: lines by std::getline, fields at every comma outside double quotes.
void PlainRead(const std::string& path, std::int64_t& records, std::int64_t& fields) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::vector<std::string> parts;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        parts.clear();
        std::string field;
        bool quoted = false;
        for (const char c : line) {
            if (c == '"') {
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                parts.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        parts.push_back(field);
        ++records;
        for (const auto& p : parts)
            if (!p.empty()) ++fields;
    }
}

}  // namespace

int main(int, char**) try {
    using namespace qv;
    bench::BenchFacadeDb data("qv_bench_readdata", {}, [](Connection&) {});
    const std::string path = WriteData(data.folder_.Path("trades.csv"));
    TBDIParamRec params;
    params.RepIDStr = "bench";
    TBDimp engine(params, data.callback.get());
    engine.CurRecType = 4;
    engine.DELIMIT_METHOD = 0;
    TRecSpecs spec(&engine, &IdiKeyTableFor(4));
    const TRecordInterpreters counting{nullptr, &Counted::Note};
    spec.ParseList->Interpreters = &counting;
    // Account, date, code, symbol, description, quantity, price, amount, currency, memo.
    const int ids[kFields] = {1, 4, 6, 9, 20, 11, 13, 19, 24, 39};
    const int decimals[kFields] = {kSpecText, kSpecDate, kSpecText, kSpecText, kSpecText, 4, 4, 2, kSpecText, kSpecText};
    for (int f = 0; f < kFields; ++f) {
        auto s = std::make_unique<TParseSpec>();
        s->ParseRecType = 4;
        s->FldId = static_cast<std::int16_t>(ids[f]);
        s->Decimal = decimals[f];
        s->StartPos = f + 1;
        spec.ParseList->Add(std::move(s));
    }
    engine.DATE_FORMAT = "MM/DD/YYYY";

    std::int64_t plainRecords = 0, plainFields = 0;
    const auto ours = [&] {
        Counted::records = Counted::fields = 0;
        TFileNameObj file;
        file.Filename = path;
        std::int32_t count = 0;
        engine.ReadAndImportData(file, spec, count);
    };
    const auto baseline = [&] {
        plainRecords = plainFields = 0;
        PlainRead(path, plainRecords, plainFields);
    };

    ours();
    baseline();
    if (Counted::records != plainRecords || Counted::fields != plainFields) {
        std::fprintf(stderr,
                     "bench_readdata: the reader saw %lld records and %lld fields, the plain loop %lld and %lld\n",
                     static_cast<long long>(Counted::records), static_cast<long long>(Counted::fields),
                     static_cast<long long>(plainRecords), static_cast<long long>(plainFields));
        return 1;
    }

    bench::PrintRunsFigure("ReadAndImportData, 100,000-line comma file of 10 fields, counting interpreter", ours,
                           "std::getline and a split at the commas", baseline, kLines, "lines");
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_readdata: %s\n", e.what());
    return 1;
}
