// Writing 10,000 staged custodian position rows (Account_Reconcile) into an empty table through the
// import library's work-record store (MoveWrkRecsToDB with dcOverWrite: each row looked up by its
// match key, then inserted, one transaction per row, through the job's callback), beside a loop on
// the data layer that does the same with two prepared statements over the same values: a SELECT on
// the match-key columns and an INSERT of the written columns. Staging the work records is not timed.
// Both must leave the same rows.
//
// The store gives the processor away for 1 ms at every 10th record; the figure is taken with a
// clock whose pauses return at once, and the time those pauses add on a real clock is printed.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchFacadeDb.h"
#include "BenchCountingClock.h"
#include "BenchRatio.h"
#include "finops/TDatOps.h"
#include "import/ImportStart.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ARCfields.h"
#include "schema/io_Decl.h"

namespace {

constexpr int kRows = 10'000;
constexpr std::uint8_t kArc = 5;
const qv::TDateTime kDay = qv::EncodeDate(2024, 3, 15);

using qv::bench::CountingClock;

using StoreDb = qv::bench::BenchFacadeDb;

std::string Text(const char* prefix, int n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%s%04d", prefix, n);
    return buf;
}

// The rows as an import stages them: 50 custodian accounts of 200 positions each.
void Stage(qv::TDatOps& store) {
    using namespace qv;
    TWrkRec w(store, kArc);
    for (int i = 0; i < kRows; ++i) {
        const double qty = 10 + i % 300, price = 5 + (i % 50) * 1.25;
        w.Append();
        w.SetFld(arcf::RepId, Variant("R1"), false);
        w.SetFld(arcf::BrokerDealerAcctNo, Variant(Text("N-", i % 50)), false);
        w.SetFld(arcf::ClientAccountNumber, Variant(Text("A-", i % 50)), false);
        w.SetFld(arcf::Symbol, Variant(Text("SYM", i / 50)), false);
        w.SetFld(arcf::ReconDate, Variant::FromDate(kDay), false);
        w.SetFld(arcf::ReconQty, Variant(qty), false);
        w.SetFld(arcf::ReconPrice, Variant(price), false);
        w.SetFld(arcf::ReconXRate, Variant(1.0), false);
        w.SetFld(arcf::ReconValue, Variant(Currency::FromDouble(qty * price)), false);
    }
}

// What the callback writes of each staged record: the fields set, the preset identifying ones among them.
struct RawRows {
    std::vector<int> keyIds, columnIds;
    std::vector<std::vector<qv::Variant>> values;  // by columnIds
};

RawRows Written(qv::TDatOps& store) {
    using namespace qv;
    RawRows raw;
    const TFieldIdList keys = MatchKeyFieldList(kArc);
    for (const std::uint8_t id : keys) raw.keyIds.push_back(id);
    const TRecList& list = store.RecList(kArc);
    const auto& first = *list.ItemAs<TDatRec>(0);
    for (int id = 1; id <= first.FldList.Count(); ++id)
        if (first.Datum(id).DataErrorCode == 0) raw.columnIds.push_back(id);
    for (int r = 0; r < list.Count(); ++r) {
        const auto& rec = *list.ItemAs<TDatRec>(r);
        std::vector<Variant> row;
        for (const int id : raw.columnIds) row.push_back(rec.Datum(id).ItemValue);
        raw.values.push_back(std::move(row));
    }
    return raw;
}

void InsertRaw(qv::Connection& db, const RawRows& raw) {
    using namespace qv;
    std::string select = "SELECT ARC_Sequence FROM Account_Reconcile WHERE ";
    for (std::size_t k = 0; k < raw.keyIds.size(); ++k)
        select += (k ? " AND " : "") + std::string(FieldNameById(kArc, raw.keyIds[k])) + " = :K" + std::to_string(k);
    std::string names, marks;
    for (std::size_t c = 0; c < raw.columnIds.size(); ++c) {
        names += (c ? ", " : "") + std::string(FieldNameById(kArc, raw.columnIds[c]));
        marks += (c ? ", :C" : ":C") + std::to_string(c);
    }
    Query look(&db);
    look.SetSQL(select);
    Query insert(&db);
    insert.SetSQL("INSERT INTO Account_Reconcile (" + names + ") VALUES (" + marks + ")");
    std::vector<int> keyAt;
    for (const int id : raw.keyIds)
        keyAt.push_back(static_cast<int>(std::find(raw.columnIds.begin(), raw.columnIds.end(), id) - raw.columnIds.begin()));
    for (const auto& row : raw.values) {
        for (std::size_t k = 0; k < keyAt.size(); ++k) {
            Param& p = look.Parameters().ParamByName("K" + std::to_string(k));
            p.SetDataType(FieldTypeById(kArc, raw.keyIds[k]));
            p.SetValue(row[static_cast<std::size_t>(keyAt[k])]);
        }
        look.Open();
        const bool found = !look.IsEmpty();
        look.Close();
        if (found) continue;
        for (std::size_t c = 0; c < row.size(); ++c) {
            Param& p = insert.Parameters().ParamByName("C" + std::to_string(c));
            p.SetDataType(FieldTypeById(kArc, raw.columnIds[c]));
            p.SetValue(row[c]);
        }
        db.Atomically([&] { insert.ExecSQL(); });
    }
}

std::string Sums(qv::Connection& db) {
    qv::Query q(&db);
    q.SetSQL(
        "SELECT COUNT(*) AS N, COUNT(DISTINCT ARC_Symbol) AS S, SUM(ARC_ReconQty) AS Q, SUM(ARC_ReconValue) AS V "
        "FROM Account_Reconcile");
    q.Open();
    char buf[160];
    std::snprintf(buf, sizeof buf, "%d rows, %d symbols, quantity %.0f, value %.2f", q.FieldByName("N").AsInteger(),
                  q.FieldByName("S").AsInteger(), q.FieldByName("Q").AsFloat(), q.FieldByName("V").AsFloat());
    return buf;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int, char**) try {
    auto clock = std::make_shared<CountingClock>();
    qv::SetClock(clock);
    qv::InstallImport();
    StoreDb data("qv_bench_wrkstore", {"Account_Reconcile"}, [](qv::Connection&) {});
    qv::TDatOps& store = *data.ops->DatOps();
    const auto empty = [&data] { data.db.Execute("DELETE FROM Account_Reconcile"); };

    Stage(store);
    const RawRows raw = Written(store);
    const std::int64_t sleptBefore = clock->SleptMs();
    store.MoveWrkRecsToDB(kArc, qv::TDataConflictActionType::dcOverWrite, true, 100);
    const std::int64_t pausesMs = clock->SleptMs() - sleptBefore;
    const std::string ours = Sums(data.db);
    empty();
    InsertRaw(data.db, raw);
    const std::string baseline = Sums(data.db);
    if (ours != baseline) {
        std::fprintf(stderr, "bench_wrkstore: the store leaves %s, the raw loop %s\n", ours.c_str(), baseline.c_str());
        qv::SetClock(nullptr);
        return 1;
    }
    std::printf("bench_wrkstore: both leave %s\n", ours.c_str());
    std::printf("bench_wrkstore: the store's 1 ms pauses add %lld ms a run on a real clock (not timed below)\n",
                static_cast<long long>(pausesMs));

    // Interleaved runs, each side from an empty table; the median of each.
    std::vector<double> oursSecs, rawSecs;
    for (int run = 0; run < 5; ++run) {
        empty();
        Stage(store);
        oursSecs.push_back(qv::bench::Seconds(
            [&] { store.MoveWrkRecsToDB(kArc, qv::TDataConflictActionType::dcOverWrite, true, 100); }));
        empty();
        rawSecs.push_back(qv::bench::Seconds([&] { InsertRaw(data.db, raw); }));
    }
    const double o = Median(oursSecs), b = Median(rawSecs);
    qv::bench::PrintRateFigure(
        "MoveWrkRecsToDB, 10,000 staged reconciliation rows, dcOverWrite, empty table", o,
        "a prepared look-up then a prepared insert per row on the data layer, one transaction each", b, kRows, "rows");
    qv::SetClock(nullptr);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_wrkstore: %s\n", e.what());
    qv::SetClock(nullptr);
    return 1;
}
