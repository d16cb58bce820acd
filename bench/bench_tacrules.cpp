// The translation pass (TparseList::TranslateParseSpecs) over 100,000 assembled blotter records whose
// transaction code is translated by a 500-line TAC table without wildcards, beside a plain hash-map
// look-up of the same raw codes. Every record also carries a symbol, quantity, amount, quantity sign
// and description spec, as a blotter section does. The walk is the full one of a transaction code:
// after the first matching line every later line of the key is tried as an alternative, to the end of
// the table. Both sides must give the same codes.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "schema/io_Decl.h"

namespace {

constexpr int kRecords = 100'000;
constexpr int kTableLines = 500;
constexpr const char* kCodes[] = {"BUY", "SLL", "DV+", "IN+", "RCV", "DLV", "FEE", "WDF", "DPF", "TXW"};

std::string RawCode(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "C%03d", n);
    return buf;
}

// The raw codes of the records: a fixed pseudo-random draw over the table's keys.
std::vector<std::string> RecordCodes() {
    std::vector<std::string> codes;
    codes.reserve(kRecords);
    std::uint32_t x = 12345;
    for (int i = 0; i < kRecords; ++i) {
        x = x * 1103515245u + 12345u;
        codes.push_back(RawCode(static_cast<int>((x >> 8) % kTableLines)));
    }
    return codes;
}

qv::TParseSpec& AddSpec(qv::TparseList& list, int fldId, int decimal) {
    auto spec = std::make_unique<qv::TParseSpec>();
    spec->ParseRecType = 4;
    spec->FldId = static_cast<std::int16_t>(fldId);
    spec->Decimal = decimal;
    spec->StartPos = 1;
    qv::TParseSpec& added = *spec;
    list.Add(std::move(spec));
    return added;
}

}  // namespace

int main(int, char**) try {
    using namespace qv;
    bench::BenchFacadeDb data("qv_bench_tacrules", {}, [](Connection&) {});
    TBDIParamRec params;
    params.RepIDStr = "bench";
    TBDimp engine(params, data.callback.get());
    TparseList list(&engine, FieldNameListFor(4));

    TParseSpec& tac = AddSpec(list, 6, -2);
    TParseSpec& symbol = AddSpec(list, 9, -2);
    TParseSpec& qty = AddSpec(list, 11, 4);
    TParseSpec& amount = AddSpec(list, 19, 2);
    TParseSpec& qtySign = AddSpec(list, 23, -2);
    TParseSpec& desc = AddSpec(list, 20, -2);
    list.TacIndex = 0;
    list.SymIndex = 1;
    list.Qindex = 2;
    list.Aindex = 3;
    list.QsignIndex = 4;
    list.MemoIndex = 5;

    auto table = std::make_unique<TXlateTable>();
    table->Lines.Add("**TACS");
    std::unordered_map<std::string, std::string> plain;
    for (int i = 0; i < kTableLines; ++i) {
        const std::string code = kCodes[i % 10];
        table->Lines.Add(RawCode(i) + "=" + code);
        plain.emplace(RawCode(i), code);
    }
    tac.XlateTbls.AddObject("**TACS", table.release());

    const std::vector<std::string> codes = RecordCodes();
    std::vector<std::string> oursOut(kRecords), plainOut(kRecords);
    const auto ours = [&] {
        for (int r = 0; r < kRecords; ++r) {
            tac.StrValue = codes[static_cast<std::size_t>(r)];
            symbol.StrValue = "IBM";
            qty.NumValue = 100;
            amount.NumValue = -1250.5;
            qtySign.StrValue = "+";
            desc.StrValue = "Bought 100 IBM";
            list.TranslateParseSpecs("");
            oursOut[static_cast<std::size_t>(r)] = tac.StrValue;
        }
    };
    const auto baseline = [&] {
        for (int r = 0; r < kRecords; ++r) {
            const auto found = plain.find(codes[static_cast<std::size_t>(r)]);
            plainOut[static_cast<std::size_t>(r)] =
                found == plain.end() ? codes[static_cast<std::size_t>(r)] : found->second;
        }
    };

    ours();
    baseline();
    if (oursOut != plainOut) {
        std::fprintf(stderr, "bench_tacrules: the translation pass and the map give different codes\n");
        return 1;
    }

    bench::PrintRunsFigure("TranslateParseSpecs, 100,000 blotter records, 500-line TAC table without wildcards", ours,
                           "a hash-map look-up of the same raw codes", baseline, kRecords, "records");
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_tacrules: %s\n", e.what());
    return 1;
}
