// The record set over one table against the raw data layer, on SQLite: 200,000 transactions of one
// account loaded through TADOrec, ten fields of each read by field id, one changed in every row and
// written with UpdateBatch; beside the same work through a Query with fields by index (no clone, no
// sort, no field ids).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchRatio.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/TGlobalBL.h"
#include "schema/TableScripts.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/io_ClBk.h"
#include "schema/testsupport/FakeFsvOps.h"

namespace {

// The rows stored for kAccount. The constructor adds a twentieth more, 10,000, under another
// account, so both loops have to select by account number.
constexpr int kRows = 200000;
// The same number goes to TADOrec::Create and to FieldIdByName. They have to agree, because the
// field ids are looked up for this table and then used on that record set.
constexpr std::uint8_t kTransactions = 12;
const char* const kAccount = "A0001";

// The ten columns read, in both loops.
const char* const kReadColumns[10] = {"PTR_Date",   "PTR_Symbol", "PTR_TAC",   "PTR_Lot",   "PTR_Quantity",
                                      "PTR_TradePrc", "PTR_Commission", "PTR_Amount", "PTR_XRate", "PTR_ProgCtrlBits"};
// It is not one of the ten columns read, so the sum stays the same whatever number a pass writes,
// and one expected value serves every pass.
const char* const kChangedColumn = "PTR_CashBalance";

// Whole hundredths, so that both loops add exactly the same.
std::int64_t Hundredths(double v) { return std::llround(v * 100.0); }

// A database of one account's transactions (and a few of another's) with the job's callback on it.
class TransactionsDb {
public:
    TransactionsDb() {
        qv::cDebugLevel = 0;
        qv::SetRegistryFileName(folder_.Path("registry.ini"));
        qv::CreateGlobalBL();
        qv::ConnectionParams p;
        p.Path = folder_.Path("bench.db");
        p.CreateIfMissing = true;
        db.Open(p);
        db.SetFieldInfoSource(&qv::CatalogueFieldInfo());
        db.ExecuteScript(qv::TableScriptText("Portfolio_Transactions", qv::DbBackend::SQLite));
        qv::Query q(&db);
        // The condition is never true, so the query opens with the table's columns and no rows,
        // ready for appending.
        q.SetSQL("SELECT * FROM Portfolio_Transactions WHERE 1 = 0");
        q.SetLockType(qv::ltBatchOptimistic);
        q.Open();
        const char* symbols[] = {"IBM", "MSFT", "T", "XOM", "CVX", "AAPL", "GOOG"};
        const char* tacs[] = {"BUY", "SEL", "DIV", "INT", "DEP"};
        // i runs to 209,999: the first 200,000 rows belong to kAccount and the remaining 10,000 to
        // B0002.
        for (int i = 0; i < kRows + kRows / 20; ++i) {
            q.Append();
            q.FieldByName("PTR_ClientAccountNumber").SetAsString(i < kRows ? kAccount : "B0002");
            // Integer division puts 40 rows on each day and leaves no time of day: rows 0 to 39
            // fall on 1 January 2000, and row 199,999 falls 4,999 days later.
            q.FieldByName("PTR_Date").SetAsDateTime(qv::EncodeDate(2000, 1, 1) + i / 40);
            q.FieldByName("PTR_Symbol").SetAsString(symbols[i % 7]);
            q.FieldByName("PTR_TAC").SetAsString(tacs[i % 5]);
            q.FieldByName("PTR_Lot").SetAsInteger(i % 13);
            q.FieldByName("PTR_Quantity").SetAsFloat(1 + i % 500);
            q.FieldByName("PTR_TradePrc").SetAsFloat(10 + (i % 997) * 0.25);
            q.FieldByName("PTR_Commission").SetAsCurrency(qv::Currency::FromRaw((i % 100) * 100));
            q.FieldByName("PTR_Amount").SetAsCurrency(qv::Currency::FromRaw(static_cast<std::int64_t>(i) * 1234));
            // Every third row, starting with row 0, gets 1.25 and the others 1.0, so no stored
            // rate is zero.
            q.FieldByName("PTR_XRate").SetAsFloat(i % 3 ? 1.0 : 1.25);
            q.FieldByName("PTR_ProgCtrlBits").SetAsInteger(i % 64);
            q.Post();
        }
        q.UpdateBatch();
        callback = std::make_unique<qv::TIOCallBackType>(nullptr, nullptr, nullptr, &db);
        ops.SetCallback(callback.get());
    }
    // The callback was built on the address of db, so it goes before the connection is closed. The
    // global object and the registry file name set in the constructor are undone last.
    ~TransactionsDb() {
        callback.reset();
        db.Close();
        qv::FreeGlobalBL();
        qv::SetRegistryFileName("");
    }

    // Declared first and therefore destroyed last, after the connection whose database file lies
    // in this folder.
    qv::test::TempFolder folder_{"qv_bench_adorec"};
    qv::Connection db;
    std::unique_ptr<qv::TIOCallBackType> callback;
    qv::test::FakeFsvOps ops{"bench"};
};

// One pass through the record set; the sum of the values read.
std::int64_t RecordSetPass(TransactionsDb& data, int pass) {
    qv::TObjectList where;
    where.Add(std::make_unique<qv::TWhereFldListObj>("PTR_ClientAccountNumber", qv::ftString, "=", kAccount));
    auto rec = qv::TADOrec::Create(&data.ops, kTransactions, &where);
    int ids[10];
    // The names are turned into ids once, ahead of the loop, so the loop itself reads by number
    // only.
    for (int i = 0; i < 10; ++i) ids[i] = qv::FieldIdByName(kTransactions, kReadColumns[i]);
    const int changed = qv::FieldIdByName(kTransactions, kChangedColumn);
    std::int64_t sum = 0;
    for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next()) {
        sum += Hundredths(rec->TFldValue(ids[0]).AsDate());
        // Text adds its length to the sum. The string still has to be fetched, and both loops can
        // add the same whole number.
        sum += static_cast<std::int64_t>(rec->TFldValue(ids[1]).AsString().size());
        sum += static_cast<std::int64_t>(rec->TFldValue(ids[2]).AsString().size());
        // Lot and control bits are integers but are read as doubles here. A lot of 12 adds 1200,
        // the same as the integer times 100 in RawPass.
        for (int i = 3; i < 10; ++i) sum += Hundredths(rec->TFldValue(ids[i]).AsDouble());
        rec->SeTFld(changed, qv::Currency(pass));
    }
    rec->UpdateBatch();
    return sum;
}

// The same through a Query, fields by index.
std::int64_t RawPass(TransactionsDb& data, int pass) {
    qv::Query q(&data.db);
    q.SetSQL(std::string("Select * from Portfolio_Transactions where PTR_ClientAccountNumber = '") + kAccount + "';");
    q.SetLockType(qv::ltBatchOptimistic);
    q.Open();
    qv::Field* f[10];
    // The pointers are looked up once and reused for every row, so they may only be used while q
    // is alive and open. The indices follow kReadColumns, and the loop below relies on that order.
    for (int i = 0; i < 10; ++i) f[i] = &q.FieldByName(kReadColumns[i]);
    qv::Field& changed = q.FieldByName(kChangedColumn);
    std::int64_t sum = 0;
    for (q.First(); !q.Eof(); q.Next()) {
        sum += Hundredths(f[0]->AsDateTime());
        sum += static_cast<std::int64_t>(f[1]->AsString().size());
        sum += static_cast<std::int64_t>(f[2]->AsString().size());
        sum += f[3]->AsInteger() * 100;
        // Indices 4 to 7 are quantity, trade price, commission and amount. The rate at 8 and the
        // control bits at 9 are handled separately below.
        for (int i = 4; i < 8; ++i) sum += Hundredths(f[i]->AsFloat());
        const double rate = f[8]->AsFloat();
        // A zero rate would count as 1.0. The stored rates are 1.0 and 1.25, so the substitution
        // changes nothing in the sum here, but the test is part of the work done per row.
        sum += Hundredths(rate == 0.0 ? 1.0 : rate);
        sum += f[9]->AsInteger() * 100;
        q.Edit();
        changed.SetAsCurrency(qv::Currency(pass));
        q.Post();
    }
    q.UpdateBatch();
    return sum;
}

// Every pass writes a value no pass wrote before, so every UpdateBatch writes every row.
int NextPassNumber() {
    static int n = 0;
    // The first call returns 1. Number 0 is left to the two checking passes in main.
    return ++n;
}

// The sum starts at the expected value, so a run without iterations does not report a mismatch.
// After the loop the sum of the last pass is compared, outside the measured iterations, and a
// difference marks the run as failed.
template <class Pass>
void Run(benchmark::State& state, TransactionsDb& data, Pass pass, std::int64_t expected) {
    std::int64_t sum = expected;
    for (auto _ : state) {
        sum = pass(data, NextPassNumber());
        benchmark::DoNotOptimize(sum);
    }
    if (sum != expected) state.SkipWithError("the values read differ from the stored ones");
}

}  // namespace

int main(int argc, char** argv) try {
    TransactionsDb data;
    // The raw pass supplies the reference sum, and the record set must reach it before anything is
    // timed. Both passes write 0 to the changed column.
    const std::int64_t expected = RawPass(data, 0);
    if (RecordSetPass(data, 0) != expected) {
        std::fprintf(stderr, "bench_adorec: the record set reads other values than the data layer\n");
        return 1;
    }
    // The lambdas hold data and expected by reference, so the figures have to run while main's
    // locals are alive, as they do in the call below.
    qv::bench::AddFigure("200,000 transactions: load, read 10 fields, change 1, UpdateBatch",
                         [&](benchmark::State& s) { Run(s, data, RecordSetPass, expected); })
        .Against("Query, fields by index", [&](benchmark::State& s) { Run(s, data, RawPass, expected); });
    return qv::bench::RunFigures(argc, argv);
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_adorec: %s\n", e.what());
    return 1;
}
