// 50,000 blotter records of 200 accounts and 500 securities (buys and sales with quantity and price,
// the amounts left to the interpretation) interpreted by ImportTransactionRecord on a filled parse
// list and written by the work-record store as the pass writes a blotter file (MoveWrkRecsToDB,
// dcIgnore), beside a loop on the data layer inserting the same rows, their amounts computed by
// hand, with one prepared statement, one transaction per row as the store writes them. Both must
// leave the same rows. One run of each.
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
#include "schema/fsv_ATBfields.h"
#include "schema/io_Decl.h"

namespace {

constexpr int kAccounts = 200;
constexpr int kSymbols = 500;
constexpr int kRecords = 50000;
constexpr std::uint8_t kAtb = 4;
const qv::TDateTime kFirstDay = qv::EncodeDate(2024, 1, 1);

// One record as the reader leaves it.
struct Parsed {
    std::string account, symbol;
    qv::TDateTime day = 0;
    bool buy = true;
    double quantity = 0, price = 0;
};

std::string Numbered(const char* prefix, int n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%s%03d", prefix, n);
    return buf;
}

std::vector<Parsed> Records() {
    std::vector<Parsed> out;
    out.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i)
        out.push_back({Numbered("ACCT", i % kAccounts), Numbered("SYM", i % kSymbols), kFirstDay + i / kAccounts,
                       i % 3 != 0, 10.0 + i % 90, 5 + (i % 400) * 0.25});
    return out;
}

// The blotter fields of a record spec, in the order the record fills them.
const char* const kFields[] = {"ACCOUNT", "DATE", "TAC", "SYMBOL", "QUANTITY", "TR_PRICE"};

void Fill(qv::TparseList& list, const Parsed& r) {
    list.Spec(0).StrValue = r.account;
    list.Spec(1).DateValue = r.day;
    list.Spec(2).StrValue = r.buy ? "BUY" : "SLL";
    list.Spec(3).StrValue = r.symbol;
    list.Spec(4).NumValue = r.quantity;
    list.Spec(5).NumValue = r.price;
}

void InsertRaw(qv::Connection& db, const std::vector<Parsed>& rows) {
    using namespace qv;
    bench::PreparedInsert insert(db, kAtb,
                                 {atbf::RepID, atbf::BrokerDealerAcctNo, atbf::ClientAccountNumber, atbf::ExecDate,
                                  atbf::Symbol, atbf::TAC, atbf::Quantity, atbf::Price, atbf::PriceFactor,
                                  atbf::LocalAmt, atbf::XRate, atbf::Amount, atbf::ImportSource});
    for (const Parsed& r : rows) {
        const double quantity = r.buy ? r.quantity : -r.quantity;
        const Currency amount = Currency::FromDouble(r.quantity * r.price * (r.buy ? -1 : 1));
        const Variant values[] = {Variant("bench"),      Variant(r.account), Variant(r.account),
                                  Variant::FromDate(r.day), Variant(r.symbol), Variant(r.buy ? "BUY" : "SLL"),
                                  Variant(quantity),     Variant(r.price),   Variant(1.0),
                                  Variant(amount),       Variant(1.0),       Variant(amount),
                                  Variant("blotter")};
        insert.Row(values);
    }
}

std::string Sums(qv::Connection& db) {
    qv::Query q(&db);
    q.SetSQL("SELECT COUNT(*) AS N, COUNT(DISTINCT ATB_Symbol) AS S, COUNT(DISTINCT ATB_BrokerDealerAcctNo) AS A, "
             "SUM(ATB_Quantity) AS Q, SUM(ATB_Amount) AS M, SUM(ATB_LocalAmt) AS L FROM " +
             std::string(qv::RecTypeTableName(kAtb)));
    q.Open();
    char buf[240];
    std::snprintf(buf, sizeof buf, "%d rows, %d symbols, %d accounts, quantity %.2f, amounts %.2f, local %.2f",
                  q.FieldByName("N").AsInteger(), q.FieldByName("S").AsInteger(), q.FieldByName("A").AsInteger(),
                  q.FieldByName("Q").AsFloat(), q.FieldByName("M").AsFloat(), q.FieldByName("L").AsFloat());
    return buf;
}

}  // namespace

int main(int, char**) try {
    using namespace qv;
    auto clock = std::make_shared<bench::CountingClock>();
    SetClock(clock);
    InstallImport();
    const std::string fixed(RecTypeTableName(19)), blotter(RecTypeTableName(kAtb)), clients(RecTypeTableName(1)),
        accounts(RecTypeTableName(3)), subAccounts(RecTypeTableName(9)), computed(RecTypeTableName(20)),
        prices(RecTypeTableName(23)), holdings(RecTypeTableName(5));
    bench::BenchFacadeDb data("qv_bench_importblotter",
                              {fixed.c_str(), blotter.c_str(), clients.c_str(), accounts.c_str(), subAccounts.c_str(),
                               computed.c_str(), prices.c_str(), holdings.c_str()},
                              [](Connection& db) {
                                  bench::SeedSecurities(db, kSymbols, [](int s) { return Numbered("SYM", s); });
                              });
    bench::ImportSpec spec(data, kAtb, kFields);
    TBDimp& engine = spec.engine;
    TparseList& list = spec.list;
    TDatOps& store = *engine.FsvOps->DatOps();
    const std::vector<Parsed> rows = Records();
    const auto empty = [&] { data.db.Execute("DELETE FROM " + blotter); };

    double interpretSecs = 0;
    const auto ours = [&] {
        interpretSecs = bench::Seconds([&] {
            for (const Parsed& r : rows) {
                Fill(list, r);
                list.ImportRecord(kAtb, "blotter.csv");
            }
        });
        store.MoveWrkRecsToDB(kAtb, TDataConflictActionType::dcIgnore, false, 0);
    };
    const auto baseline = [&] { InsertRaw(data.db, rows); };

    const double oursSecs = bench::Seconds(ours);
    const std::string oursRows = Sums(data.db);
    empty();
    const double baseSecs = bench::Seconds(baseline);
    const std::string rawRows = Sums(data.db);
    if (oursRows != rawRows) {
        std::fprintf(stderr, "bench_importblotter: the import leaves %s, the raw loop %s\n", oursRows.c_str(),
                     rawRows.c_str());
        SetClock(nullptr);
        return 1;
    }
    std::printf("bench_importblotter: both leave %s\n", oursRows.c_str());
    std::printf("bench_importblotter: of the import's %.3f s the interpretation took %.3f s, the store's write the "
                "rest\n",
                oursSecs, interpretSecs);
    bench::PrintRateFigure(
        "ImportTransactionRecord and MoveWrkRecsToDB (dcIgnore), 50,000 blotter records of 200 accounts and 500 "
        "securities, one run",
        oursSecs, "a prepared insert per parsed row on the data layer, one transaction each", baseSecs, kRecords,
        "records");
    SetClock(nullptr);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_importblotter: %s\n", e.what());
    qv::SetClock(nullptr);
    return 1;
}
