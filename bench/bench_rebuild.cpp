// The positions and daily valuations of one account rebuilt from scratch on an SQLite file: about 1,900
// purchases and sales of five securities over eight years, a valuation on every weekday, each date
// rebuilt for all holdings on the rows the previous date handed on, prices taken from the written price
// history (nothing downloaded). The baseline reads the same transactions once through the data layer
// and writes as many position rows as the rebuild leaves, in one transaction.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchEightYearAccount.h"
#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "engine/fsv_PFXcalcs.h"
#include "finops/TFsvOps.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PVLrec.h"

namespace {

using namespace qv::bench::eightyears;
using qv::bench::EmptyTable;

using RebuildDb = qv::bench::BenchFacadeDb;

// Empties the table before a run, so that the rows counted afterwards come from that run alone.
// The valuations and the transactions stay as they are.
void ClearPositions(RebuildDb& data) { data.db.Execute("DELETE FROM Portfolio_Positions"); }

std::int64_t PositionRows(RebuildDb& data) {
    qv::Query q(&data.db);
    q.SetSQL("SELECT COUNT(*) FROM Portfolio_Positions");
    q.Open();
    return q.Fields(0).AsLargeInt();
}

// The whole account, date after date, each on the rows the previous one handed on.
void Ours(RebuildDb& data, const std::vector<qv::TDateTime>& days) {
    // RecalcPPOrecsForAcctAndDate is called on the concrete engine class, so the calculator the
    // ops object hands out is cast down to it first.
    auto* engine = dynamic_cast<qv::TEnginePFXcalcs*>(data.ops->PFXcalcs());
    // Both records live outside the loop because each call takes them over from the date before.
    // They start null, so the first date has nothing to build on. Declaring them inside the loop
    // would cut that chain.
    std::unique_ptr<qv::TPPOrec> positions;
    std::unique_ptr<qv::TPVLrec> valuation;
    qv::TDnloadType dl = qv::TDnloadType::DontDnload;
    for (const qv::TDateTime d : days)
        engine->RecalcPPOrecsForAcctAndDate(kAccount, true, d, positions, valuation, dl, "*", true, true);
}

std::int64_t ReadTransactions(RebuildDb& data) {
    qv::Query q(&data.db);
    q.SetSQL("SELECT * FROM Portfolio_Transactions WHERE PTR_ClientAccountNumber = :Acct ORDER BY PTR_Date, "
             "PTR_Sequence");
    q.Parameters().ParamByName("Acct").SetAsString(kAccount);
    q.Open();
    std::int64_t n = 0;
    // Adds one for each row whose first column is not zero. The test makes the loop read a field
    // from every row instead of only stepping the cursor.
    for (q.First(); !q.Eof(); q.Next()) n += q.Fields(0).AsLargeInt() != 0;
    return n;
}

void WriteRows(RebuildDb& data, const std::vector<qv::TDateTime>& days, std::int64_t rows) {
    auto ppo = EmptyTable(data.db, "Portfolio_Positions");
    // Rows per date, rounded down, with a floor of 1 so that the division by perDay below stays
    // valid when there are fewer rows than dates. With 10,000 rows and 2,000 dates it is 5. The
    // list of dates must not be empty, as its size is the divisor.
    const std::int64_t perDay = std::max<std::int64_t>(1, rows / static_cast<std::int64_t>(days.size()));
    for (std::int64_t r = 0; r < rows; ++r) {
        // Rounding down leaves rows over, and the cap puts them on the last date. With 11 rows and
        // 4 dates perDay is 2, so row 10 would ask for date index 5 and gets 3.
        const auto day = static_cast<std::size_t>(std::min<std::int64_t>(r / perDay, std::ssize(days) - 1));
        ppo->Append();
        ppo->FieldByName("PPO_ClientAccountNumber").SetAsString(kAccount);
        ppo->FieldByName("PPO_Date").SetAsDateTime(days[day]);
        // The symbols start again at the first one on each date, and repeat within a date once
        // perDay exceeds their number.
        ppo->FieldByName("PPO_Symbol").SetAsString(kSymbols[r % perDay % std::ssize(kSymbols)]);
        ppo->FieldByName("PPO_RType").SetAsInteger(20);
        ppo->FieldByName("PPO_Position").SetAsFloat(10);
        ppo->FieldByName("PPO_MktPrice").SetAsFloat(20);
        // Agrees with the fields above: 10 units at a price of 20.
        ppo->FieldByName("PPO_Value").SetAsCurrency(qv::Currency::FromDouble(200));
        ppo->FieldByName("PPO_ProgCtrlBits").SetAsInteger(0);
        ppo->Post();
    }
    // The rows posted in the loop are written together here.
    ppo->UpdateBatch();
}

}  // namespace

int main(int argc, char** argv) try {
    // The fixed pauses are counted, not slept; the time stands after the last valuation date.
    auto clock = std::make_shared<qv::FakeClock>(kFirstDay + 365.25 * kYears + 30);
    // Installed before the engine and the database are set up. main keeps its own pointer to the
    // clock so that it can read the slept total later.
    qv::SetClock(clock);
    qv::InstallEngine();
    RebuildDb data("qv_bench_rebuild",
                   {"Client_Details", "Account_Details", "Account_TaxRates", "Portfolio_Transactions",
                    "SecList_FixedData", "SecList_ComputedData", "SecList_DividendHistory", "SecList_PriceHistory",
                    "Portfolio_Valuations", "Portfolio_Positions"},
                   Fill);
    const std::vector<qv::TDateTime> days = Weekdays();

    // Taken after the set-up, so that pauses made while filling the database are not charged to
    // the rebuild.
    const std::int64_t sleptBefore = clock->TotalSleptMs();
    double bestSeconds = 0;
    for (int run = 0; run < 3; ++run) {
        // Done before the clock starts, so the deletion is not part of the measured time.
        ClearPositions(data);
        const auto start = std::chrono::steady_clock::now();
        Ours(data, days);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The first run is taken as it is, because the minimum with the initial 0 would stay 0.
        bestSeconds = run == 0 ? s : std::min(bestSeconds, s);
    }
    const std::int64_t pausesMs = (clock->TotalSleptMs() - sleptBefore) / 3;
    // Counts what the last of the three runs left. It has to happen before the figures below clear
    // the table again, and it also sets how many rows the baseline writes.
    const std::int64_t rows = PositionRows(data);
    if (rows == 0) {
        std::fprintf(stderr, "bench_rebuild: the rebuild left no position rows\n");
        qv::SetClock(nullptr);
        return 1;
    }
    std::printf("bench_rebuild: %zu valuation dates, %lld position rows rebuilt from %lld transactions\n",
                days.size(), static_cast<long long>(rows), static_cast<long long>(ReadTransactions(data)));
    // Each row is one holding on one date, so rows divided by seconds is already positions times
    // dates: 10,000 rows in 2 s give 5,000.
    std::printf("bench_rebuild: best of 3 runs %.3f s for the whole account, %.0f positions x dates a second\n",
                bestSeconds, static_cast<double>(rows) / bestSeconds);
    std::printf("bench_rebuild: the rebuild's 1 ms yields add %lld ms a run on a real clock (not timed)\n",
                static_cast<long long>(pausesMs));

    // The lambdas hold data, days and rows by reference, so these must outlive RunFigures. Each
    // side clears the table first and so writes into an empty one.
    qv::bench::AddFigure("rebuild of one account's positions and daily valuations over eight years",
                         qv::bench::AfterReset([&] { ClearPositions(data); }, [&] { Ours(data, days); }))
        .Against("its transactions read once through the data layer and as many position rows written in one "
                 "transaction",
                 qv::bench::AfterReset([&] { ClearPositions(data); },
                                       [&] {
                                           benchmark::DoNotOptimize(ReadTransactions(data));
                                           WriteRows(data, days, rows);
                                       }));
    const int result = qv::bench::RunFigures(argc, argv);
    // The clock is process-wide, so each way out of main, the handler included, takes the fake one
    // off again.
    qv::SetClock(nullptr);
    return result;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_rebuild: %s\n", e.what());
    qv::SetClock(nullptr);
    return 1;
}
