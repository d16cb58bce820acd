// The facade's transaction query against the raw data layer, on an SQLite file of 200,000
// transactions (200 accounts, the table's own index on account and date): 1,000
// GetPTRRecsForDateRange calls for one account, a month each, beside the same SELECT prepared once on
// a Query and re-opened with new parameter values.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rtl/DateTime.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"

namespace {

constexpr int kRows = 200000;
constexpr int kAccounts = 200;
constexpr int kCalls = 1000;
constexpr int kMonths = 48;
const char* const kAccount = "A0007";
const qv::TDateTime kFirstDay = qv::EncodeDate(2020, 1, 1);

std::string AccountName(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "A%04d", i);
    return buf;
}

// The window of call i: one calendar month, after its first day up to and including its last.
void Window(int i, qv::TDateTime& start, qv::TDateTime& end) {
    const int m = i % kMonths;
    start = qv::IncMonth(kFirstDay, m) - 1;
    end = qv::IncMonth(kFirstDay, m + 1) - 1;
}

// 200,000 transactions of 200 accounts over four years.
void FillTransactions(qv::Connection& db) {
    qv::Query q(&db);
    q.SetSQL("SELECT * FROM Portfolio_Transactions WHERE 1 = 0");
    q.SetLockType(qv::ltBatchOptimistic);
    q.Open();
    const char* symbols[] = {"SYMA", "SYMB", "SYMC", "SYMD", "SYME", "SYMF", "SYMG"};
    const char* tacs[] = {"BUY", "SLL", "DV+", "IN+", "DPF"};
    const int perAccount = kRows / kAccounts;
    for (int i = 0; i < kRows; ++i) {
        q.Append();
        q.FieldByName("PTR_ClientAccountNumber").SetAsString(AccountName(i % kAccounts));
        // About 0.7 transactions a day for each account over four years.
        q.FieldByName("PTR_Date").SetAsDateTime(kFirstDay + (i / kAccounts) * (kMonths * 30.4 / perAccount));
        q.FieldByName("PTR_Symbol").SetAsString(symbols[i % 7]);
        q.FieldByName("PTR_TAC").SetAsString(tacs[i % 5]);
        q.FieldByName("PTR_Quantity").SetAsFloat(1 + i % 500);
        q.Post();
    }
    q.UpdateBatch();
}

using TransactionsDb = qv::bench::BenchFacadeDb;

// Rows and the sum of their sequence numbers over the calls, the same for both sides.
struct Tally {
    std::int64_t rows = 0;
    std::int64_t sequences = 0;
    std::string Text() const { return std::to_string(rows) + " rows, sequence sum " + std::to_string(sequences); }
};

Tally FacadeCalls(TransactionsDb& data) {
    static const int seq = qv::FieldIdByName(12, "PTR_Sequence");
    Tally t;
    for (int i = 0; i < kCalls; ++i) {
        qv::TDateTime start = 0, end = 0;
        Window(i, start, end);
        auto rec = data.ops->GetPTRRecsForDateRange(kAccount, "", qv::TacSet(), start, end, "*");
        for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next()) {
            ++t.rows;
            t.sequences += rec->TFldValue(seq).AsInt64();
        }
    }
    return t;
}

Tally RawCalls(TransactionsDb& data) {
    qv::Query q(&data.db);
    q.SetSQL(
        "Select * from Portfolio_Transactions where PTR_ClientAccountNumber = :Acct and PTR_Date >= :First and "
        "PTR_Date < :Past");
    q.SetLockType(qv::ltBatchOptimistic);
    Tally t;
    for (int i = 0; i < kCalls; ++i) {
        qv::TDateTime start = 0, end = 0;
        Window(i, start, end);
        q.Close();
        q.Parameters().ParamByName("Acct").SetAsString(kAccount);
        q.Parameters().ParamByName("First").SetAsDateTime(start + 1);
        q.Parameters().ParamByName("Past").SetAsDateTime(end + 1);
        q.Open();
        qv::Field& seq = q.FieldByName("PTR_Sequence");
        for (q.First(); !q.Eof(); q.Next()) {
            ++t.rows;
            t.sequences += seq.AsLargeInt();
        }
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) try {
    TransactionsDb data("qv_bench_dated", {"Portfolio_Transactions"}, FillTransactions);
    const Tally raw = RawCalls(data);
    const Tally ours = FacadeCalls(data);
    if (raw.rows == 0 || raw.Text() != ours.Text()) {
        std::fprintf(stderr, "bench_dated: the facade reads %s, the data layer %s\n", ours.Text().c_str(),
                     raw.Text().c_str());
        return 1;
    }
    qv::bench::AddFigure("1,000 GetPTRRecsForDateRange calls, one account of 200,000 transactions",
                         [&](benchmark::State& s) {
                             for (auto _ : s) benchmark::DoNotOptimize(FacadeCalls(data).rows);
                         })
        .Against("one prepared Query, parameters re-bound", [&](benchmark::State& s) {
            for (auto _ : s) benchmark::DoNotOptimize(RawCalls(data).rows);
        });
    return qv::bench::RunFigures(argc, argv);
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_dated: %s\n", e.what());
    return 1;
}
