// Reconciling one account of 2,000 custodian position rows against its 2,000 positions of the day
// (UpdateARCrecsVsPPOrecs: account look-ups, the custodian rows, the valuation and its positions,
// each position matched to its row by symbol and day, both passes and the batch update), on an SQLite
// file that also holds the positions of the day before, beside a loop on the raw data layer that
// reads the same custodian rows and positions with one SELECT each, joins them by symbol in a hash
// map and writes the same portfolio columns and differences back in one batch. Before each run the
// portfolio columns are cleared, so that both sides write every row. Both must arrive at the same
// sums.
//
// The reconciliation gives the processor away for 1 ms after every 10th row of each pass; the
// figure is taken with a clock whose pauses return at once, and the time those pauses add on a real
// clock is printed beside it.
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "BenchFacadeDb.h"
#include "BenchCountingClock.h"
#include "BenchRatio.h"
#include "finops/TFsvOps.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"

namespace {

// One number for the securities, the positions of each day, the custodian rows and the space
// reserved in the raw loop's map. Row i has the same symbol in each table, so every custodian row
// finds a position.
constexpr int kRows = 2000;
const char* const kAccount = "A-1";
// A past business day: the valuation of the reconciliation date.
const qv::TDateTime kDay = qv::EncodeDate(2024, 3, 15);

// Gives the key that joins securities, positions and custodian rows: 0 becomes SYM0000 and 1999
// becomes SYM1999. Even the longest int, 11 characters with its sign, fits the buffer: 3 + 11 + 1
// for the terminator is 15 of 16.
std::string SymbolName(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "SYM%04d", i);
    return buf;
}

using qv::bench::CountingClock;
using qv::bench::EmptyTable;

// Runs from 10 to 309 and then repeats, so no position is empty.
double Qty(int i) { return 10 + i % 300; }
// Runs from 5 to 66.25 in steps of 1.25. These are quarters, which a double holds exactly, so
// quantity times price carries no rounding error.
double Price(int i) { return 5 + (i % 50) * 1.25; }

// Builds one client with one account, the securities, two days of valuations and positions, and
// the custodian's rows for the later day. Rows are posted one by one and written by one
// UpdateBatch per table. The portfolio columns of the custodian rows are not set here; the two
// sides being compared fill them.
void FillTables(qv::Connection& db) {
    auto cdt = EmptyTable(db, "Client_Details");
    cdt->Append();
    cdt->FieldByName("CDT_TaxIdentifier").SetAsString("C-1");
    cdt->FieldByName("CDT_RepId").SetAsString("R1");
    cdt->Post();
    cdt->UpdateBatch();

    auto adt = EmptyTable(db, "Account_Details");
    adt->Append();
    adt->FieldByName("ADT_ClientAccountNumber").SetAsString(kAccount);
    // The same identifier as in the client row above, which ties the account to its client. That
    // client's R1 appears again in the custodian rows.
    adt->FieldByName("ADT_TaxIdentifier").SetAsString("C-1");
    // ReconcileRaw writes this name as a literal instead of looking it up, so a change here has to
    // be made there too.
    adt->FieldByName("ADT_ShortAccountName").SetAsString("Northgate A");
    adt->FieldByName("ADT_ProgCtrlFlags").SetAsInteger(0);
    adt->Post();
    adt->UpdateBatch();

    auto slf = EmptyTable(db, "SecList_FixedData");
    for (int i = 0; i < kRows; ++i) {
        slf->Append();
        slf->FieldByName("SLF_Symbol").SetAsString(SymbolName(i));
        slf->FieldByName("SLF_Currency").SetAsString("USD");
        slf->FieldByName("SLF_PriceFactor").SetAsFloat(1.0);
        slf->Post();
    }
    slf->UpdateBatch();

    auto pvl = EmptyTable(db, "Portfolio_Valuations");
    auto ppo = EmptyTable(db, "Portfolio_Positions");
    // The day before gets the same 2,000 positions, so the table holds 4,000 and a reconciliation
    // must select by date as well as by account.
    for (qv::TDateTime day : {kDay - 1, kDay}) {
        pvl->Append();
        pvl->FieldByName("PVL_ClientAccountNumber").SetAsString(kAccount);
        pvl->FieldByName("PVL_Date").SetAsDateTime(day);
        pvl->FieldByName("PVL_Perturbed").SetAsBoolean(false);
        pvl->Post();
        for (int i = 0; i < kRows; ++i) {
            const double qty = Qty(i), price = Price(i);
            ppo->Append();
            ppo->FieldByName("PPO_ClientAccountNumber").SetAsString(kAccount);
            ppo->FieldByName("PPO_Date").SetAsDateTime(day);
            ppo->FieldByName("PPO_Symbol").SetAsString(SymbolName(i));
            ppo->FieldByName("PPO_SortType").SetAsString("~");
            ppo->FieldByName("PPO_RType").SetAsInteger(20);
            ppo->FieldByName("PPO_AcctID").SetAsString("");
            ppo->FieldByName("PPO_Position").SetAsFloat(qty);
            ppo->FieldByName("PPO_MktPrice").SetAsFloat(price);
            ppo->FieldByName("PPO_PriceFactor").SetAsFloat(1.0);
            ppo->FieldByName("PPO_XRate").SetAsFloat(1.0);
            ppo->FieldByName("PPO_Accrued").SetAsCurrency(qv::Currency());
            ppo->FieldByName("PPO_Value").SetAsCurrency(qv::Currency::FromDouble(qty * price));
            // Cost is 0.9 of the value here and 0.8 of the custodian's own value in its rows, so
            // every row has a cost difference. For row 0 the value is 10 * 5 = 50 and the cost 45.
            ppo->FieldByName("PPO_Cost").SetAsCurrency(qv::Currency::FromDouble(qty * price * 0.9));
            ppo->FieldByName("PPO_ProgCtrlBits").SetAsInteger(0);
            ppo->Post();
        }
    }
    pvl->UpdateBatch();
    ppo->UpdateBatch();

    // The custodian's rows of the day: every 7th quantity differs from the program's.
    auto arc = EmptyTable(db, "Account_Reconcile");
    for (int i = 0; i < kRows; ++i) {
        // Rows 0, 7, 14 and so on, 286 of them, hold one unit more than the program's position.
        // Row 0 has 11 instead of 10 at a price of 5, so its value is 55 instead of 50 and its
        // cost 44 instead of 45.
        const double qty = Qty(i) + (i % 7 == 0 ? 1 : 0), price = Price(i);
        arc->Append();
        arc->FieldByName("ARC_RepId").SetAsString("R1");
        arc->FieldByName("ARC_BrokerDealerAcctNo").SetAsString("N-1");
        arc->FieldByName("ARC_ClientAccountNumber").SetAsString(kAccount);
        arc->FieldByName("ARC_Symbol").SetAsString(SymbolName(i));
        arc->FieldByName("ARC_ReconDate").SetAsDateTime(kDay);
        arc->FieldByName("ARC_ReconQty").SetAsFloat(qty);
        arc->FieldByName("ARC_ReconPrice").SetAsFloat(price);
        arc->FieldByName("ARC_ReconXRate").SetAsFloat(1.0);
        arc->FieldByName("ARC_ReconAccrued").SetAsCurrency(qv::Currency());
        arc->FieldByName("ARC_ReconValue").SetAsCurrency(qv::Currency::FromDouble(qty * price));
        arc->FieldByName("ARC_ReconCost").SetAsCurrency(qv::Currency::FromDouble(qty * price * 0.8));
        arc->FieldByName("ARC_IsFrozen").SetAsBoolean(false);
        arc->Post();
    }
    arc->UpdateBatch();
}

using ReconDb = qv::bench::BenchFacadeDb;

// Both sides start from custodian rows without portfolio figures.
void ClearPortfolioColumns(ReconDb& data) {
    // The short name has to go back to NULL with the figures: Sums counts only rows that have one,
    // so a name left from an earlier run would make an unwritten row look reconciled.
    data.db.Execute(
        "UPDATE Account_Reconcile SET ARC_PortfolioDate = NULL, ARC_PFQty = 0, ARC_PFPrice = 0, ARC_PFAccrued = 0, "
        "ARC_PFXRate = 0, ARC_PFValue = 0, ARC_QtyDiff = 0, ARC_ValDiff = 0, ARC_PFCostBasis = 0, "
        "ARC_PFCostDate = NULL, ARC_CostDiff = 0, ARC_AccountShortName = NULL");
}

// What the rows hold afterwards.
std::string Sums(ReconDb& data) {
    // Only rows with a short name are summed, so a row that a side failed to reach lowers the
    // count as well as the totals.
    qv::Query q(&data.db);
    q.SetSQL(
        "SELECT COUNT(*) AS N, SUM(ARC_PFQty) AS Q, SUM(ARC_QtyDiff) AS QD, SUM(ARC_PFValue) AS V, "
        "SUM(ARC_ValDiff) AS VD, SUM(ARC_CostDiff) AS CD FROM Account_Reconcile WHERE ARC_AccountShortName IS NOT NULL");
    q.Open();
    char buf[200];
    // main compares this text. Quantities are rounded to whole units and money to two decimals, so
    // differences too small to change those digits do not count.
    std::snprintf(buf, sizeof buf, "%d rows, quantity %.0f (difference %.0f), value %.2f (difference %.2f), cost difference %.2f",
                  q.FieldByName("N").AsInteger(), q.FieldByName("Q").AsFloat(), q.FieldByName("QD").AsFloat(),
                  q.FieldByName("V").AsFloat(), q.FieldByName("VD").AsFloat(), q.FieldByName("CD").AsFloat());
    return buf;
}

// The outcome is judged from the table through Sums, just as for the raw loop.
void ReconcileOurs(ReconDb& data) { data.ops->UpdateARCrecsVsPPOrecs(kAccount); }

// Holds the figures by value, so they stay usable after the positions query has moved on to other
// rows.
struct RawPosition {
    double qty, price, xrate;
    qv::Currency accrued, value, cost;
    qv::TDateTime date;
};

// Works in two steps: the day's positions go into a map by symbol, then each custodian row is
// looked up in it and filled. Nothing is matched by date in the second step, because the first
// query has already narrowed the positions to kDay.
void ReconcileRaw(ReconDb& data) {
    qv::Query ppo(&data.db);
    ppo.SetSQL(
        "SELECT PPO_Date, PPO_Symbol, PPO_Position, PPO_MktPrice, PPO_XRate, PPO_Accrued, PPO_Value, PPO_Cost "
        "FROM Portfolio_Positions WHERE PPO_ClientAccountNumber = :Acct AND PPO_Date >= :First AND PPO_Date < :Past");
    ppo.Parameters().ParamByName("Acct").SetAsString(kAccount);
    // The range includes its start and excludes its end, so a position with any time of day on 15
    // March 2024 is taken, while the one from the day before is not.
    ppo.Parameters().ParamByName("First").SetAsDateTime(kDay);
    ppo.Parameters().ParamByName("Past").SetAsDateTime(kDay + 1);
    ppo.Open();
    std::unordered_map<std::string, RawPosition> held;
    held.reserve(kRows);
    // Assigning through the key means a repeated symbol would replace the earlier entry. The test
    // data has one position per symbol and day, so each entry comes from one row.
    for (ppo.First(); !ppo.Eof(); ppo.Next())
        held[ppo.FieldByName("PPO_Symbol").AsString()] = {
            ppo.FieldByName("PPO_Position").AsFloat(), ppo.FieldByName("PPO_MktPrice").AsFloat(),
            ppo.FieldByName("PPO_XRate").AsFloat(),    ppo.FieldByName("PPO_Accrued").AsCurrency(),
            ppo.FieldByName("PPO_Value").AsCurrency(), ppo.FieldByName("PPO_Cost").AsCurrency(),
            ppo.FieldByName("PPO_Date").AsDateTime()};

    qv::Query arc(&data.db);
    arc.SetSQL("SELECT * FROM Account_Reconcile WHERE ARC_ClientAccountNumber = :Acct");
    arc.Parameters().ParamByName("Acct").SetAsString(kAccount);
    arc.SetLockType(qv::ltBatchOptimistic);
    arc.Open();
    // The four fields read in the loop are looked up once; the references give the values of
    // whichever row the query stands on.
    qv::Field& symbol = arc.FieldByName("ARC_Symbol");
    qv::Field& reconQty = arc.FieldByName("ARC_ReconQty");
    qv::Field& reconValue = arc.FieldByName("ARC_ReconValue");
    qv::Field& reconCost = arc.FieldByName("ARC_ReconCost");
    for (arc.First(); !arc.Eof(); arc.Next()) {
        const auto it = held.find(symbol.AsString());
        // A custodian row without a position is left as it was. Its short name stays NULL, so Sums
        // would leave it out. The loop still moves on, since the step to the next row is in the
        // for statement.
        if (it == held.end()) continue;
        const RawPosition& p = it->second;
        arc.Edit();
        arc.FieldByName("ARC_PortfolioDate").SetAsDateTime(p.date);
        arc.FieldByName("ARC_PFQty").SetAsFloat(p.qty);
        arc.FieldByName("ARC_PFPrice").SetAsFloat(p.price);
        arc.FieldByName("ARC_PFAccrued").SetAsCurrency(p.accrued);
        arc.FieldByName("ARC_PFXRate").SetAsFloat(p.xrate);
        arc.FieldByName("ARC_PFValue").SetAsCurrency(p.value);
        arc.FieldByName("ARC_PFCostBasis").SetAsCurrency(p.cost);
        arc.FieldByName("ARC_PFCostDate").SetAsDateTime(p.date);
        arc.FieldByName("ARC_AccountShortName").SetAsString("Northgate A");
        // Differences are the program's figure minus the custodian's. For row 0 that is 10 - 11 =
        // -1 in quantity, 50 - 55 = -5 in value and 45 - 44 = 1 in cost.
        arc.FieldByName("ARC_QtyDiff").SetAsFloat(p.qty - reconQty.AsFloat());
        arc.FieldByName("ARC_ValDiff").SetAsCurrency(p.value - reconValue.AsCurrency());
        arc.FieldByName("ARC_CostDiff").SetAsCurrency(p.cost - reconCost.AsCurrency());
        arc.Post();
    }
    arc.UpdateBatch();
}

}  // namespace

int main(int argc, char** argv) try {
    auto clock = std::make_shared<CountingClock>();
    // main keeps its own pointer to the clock so that it can read the time slept later. Each way
    // out after this point, errors included, puts the clock back with a null pointer.
    qv::SetClock(clock);
    // FillTables puts rows in six of these nine tables. Account_SubAccounts, Custodian_OpenLots
    // and SecList_PriceHistory get none from it.
    ReconDb data("qv_bench_arcrecon",
                 {"Client_Details", "Account_Details", "Account_SubAccounts", "Account_Reconcile",
                  "Custodian_OpenLots", "Portfolio_Valuations", "Portfolio_Positions", "SecList_FixedData",
                  "SecList_PriceHistory"},
                 FillTables);
    ClearPortfolioColumns(data);
    // The clock keeps a running total, so the difference around the one call gives the pauses of
    // that reconciliation alone.
    const std::int64_t sleptBefore = clock->SleptMs();
    ReconcileOurs(data);
    const std::int64_t pausesMs = clock->SleptMs() - sleptBefore;
    const std::string ours = Sums(data);
    // Without clearing again, the raw side would start from the rows the reconciliation has just
    // filled, and rows it missed could still pass the comparison.
    ClearPortfolioColumns(data);
    ReconcileRaw(data);
    const std::string raw = Sums(data);
    if (ours != raw) {
        std::fprintf(stderr, "bench_arcrecon: the reconciliation leaves %s, the raw loop %s\n", ours.c_str(), raw.c_str());
        qv::SetClock(nullptr);
        return 1;
    }
    std::printf("bench_arcrecon: both leave %s\n", ours.c_str());
    std::printf("bench_arcrecon: the reconciliation's 1 ms pauses add %lld ms a run on a real clock (not timed below)\n",
                static_cast<long long>(pausesMs));
    // Both figures get the same reset, so neither side starts a run on rows that already hold its
    // results.
    const auto clear = [&data] { ClearPortfolioColumns(data); };
    qv::bench::AddFigure("UpdateARCrecsVsPPOrecs, one account of 2,000 custodian rows and 2,000 positions",
                         qv::bench::AfterReset(clear, [&data] { ReconcileOurs(data); }))
        .Against("one SELECT each on the data layer, joined by symbol in a hash map, one batch update",
                 qv::bench::AfterReset(clear, [&data] { ReconcileRaw(data); }));
    // The result is kept in a variable because the clock has to be put back after the figures have
    // run and before main returns.
    const int result = qv::bench::RunFigures(argc, argv);
    qv::SetClock(nullptr);
    return result;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_arcrecon: %s\n", e.what());
    qv::SetClock(nullptr);
    return 1;
}
