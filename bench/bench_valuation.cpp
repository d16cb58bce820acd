// One edited transaction against a whole account's valuations, on an SQLite file: the eight-year
// account of the rebuild benchmark (about 1,900 transactions, a valuation on every weekday) is valued
// once by a forced rebuild of every valuation; then a purchase of its last month is edited through the
// computed-change entry (the marks and the propagation pass) and the valuation pass recomputes what
// the marks make due. Prices come from the written history (nothing downloaded).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchEightYearAccount.h"
#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "engine/fsv_PFXcalcs.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "schema/TableScripts.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"

namespace {

using namespace qv::bench::eightyears;

qv::Currency LastValue(qv::TFsvOps& ops, qv::TDateTime lastDay) {
    auto rows = ops.GetPVLrecsForDateRange(kAccount, lastDay, lastDay, "PVL_Date,PVL_Value");
    return rows->TFldValue(qv::pvlf::Value).AsCurrency();
}

// The first purchase of the last month gets Qty units: written through the computed-change entry,
// which marks what the edit makes stale and runs the propagation pass; then the valuation pass.
void EditAndRevalue(qv::TEnginePFXcalcs& engine, qv::TFsvOps& ops, qv::TDateTime from, qv::TDateTime to, double qty) {
    const qv::TacSet buys{qv::TacFromCode("BUY")};
    auto old = ops.GetPTRRecsForDateRange(kAccount, "*", buys, from, to, "*");
    auto now = ops.GetPTRRecsForDateRange(kAccount, "*", buys, from, to, "*");
    if (!old->IsOnRecord() || !now->IsOnRecord()) throw qv::Exception("no purchase in the account's last month");
    const double price = -now->TFldValue(qv::ptrf::Amount).AsDouble() / now->TFldValue(qv::ptrf::Quantity).AsDouble();
    const qv::TDateTime day = qv::DateOf(now->TFldValue(qv::ptrf::Date).AsDate());
    now->FsEdit();
    now->TFld(qv::ptrf::Quantity).SetAsFloat(qty);
    now->TFld(qv::ptrf::Amount).SetAsVariant(qv::Variant(qv::Currency::FromDouble(-qty * price)));
    now->FsPost();
    engine.UpdateDBforComputedPTRchanges(old.get(), now.get(), qv::ukModify, false);
    engine.RecalcPVLrecsForAcctFromDate(kAccount, day, false, qv::TDnloadType::DontDnload, true, false);
}

}  // namespace

int main(int, char**) try {
    // The fixed pauses are counted, not slept; the time stands after the last valuation date.
    auto clock = std::make_shared<qv::FakeClock>(kFirstDay + 365.25 * kYears + 30);
    qv::SetClock(clock);
    qv::InstallEngine();
    // Every business table: the propagation pass reads lots, local securities and custodian links too.
    qv::bench::BenchFacadeDb data("qv_bench_valuation", {}, [](qv::Connection& db) {
        for (int rt = 1; rt <= 30; ++rt)
            db.ExecuteScript(qv::TableScriptText(qv::TableNames[static_cast<std::size_t>(rt)], qv::DbBackend::SQLite));
        Fill(db);
    });
    auto* engine = dynamic_cast<qv::TEnginePFXcalcs*>(data.ops->PFXcalcs());
    if (!engine) throw qv::Exception("the facade's valuation object is not the engine");
    const std::vector<qv::TDateTime> days = Weekdays();
    const qv::TDateTime lastDay = days.back();

    const double forced = qv::bench::Seconds([&] {
        engine->RecalcPVLrecsForAcctFromDate(kAccount, kFirstDay, true, qv::TDnloadType::DontDnload, true, false);
    });
    const qv::Currency valued = LastValue(*data.ops, lastDay);

    // Best of three edits, each changing the purchase again so that every one has work to do.
    double edited = 0;
    const double quantities[] = {11, 10, 12};
    for (int run = 0; run < 3; ++run) {
        const double s =
            qv::bench::Seconds([&] { EditAndRevalue(*engine, *data.ops, lastDay - 30, lastDay, quantities[run]); });
        edited = run == 0 ? s : std::min(edited, s);
    }
    if (LastValue(*data.ops, lastDay) == valued) {
        std::fprintf(stderr, "bench_valuation: the edit did not reach the last valuation\n");
        qv::SetClock(nullptr);
        return 1;
    }

    char ours[64], baseline[64];
    std::snprintf(ours, sizeof ours, "%.3f s", edited);
    std::snprintf(baseline, sizeof baseline, "%.3f s", forced);
    std::printf("bench_valuation: %zu valuation dates; one edit of the last month revalued in %.3f s (best of 3), "
                "every valuation rebuilt in %.3f s\n",
                days.size(), edited, forced);
    qv::bench::PrintFigure("one edited transaction of the last month: marks, propagation and valuation passes", ours,
                           "a forced rebuild of every valuation of the account", baseline, edited / forced);
    qv::SetClock(nullptr);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_valuation: %s\n", e.what());
    qv::SetClock(nullptr);
    return 1;
}
